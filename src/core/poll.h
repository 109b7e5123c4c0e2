// The keyboard poll while the program computes.
//
// Keys, and above all the cancel keys, must be noticed within a tenth of a
// second even in the longest loop. Loops tick (poll_tick): a countdown in a
// register-cheap global; when it runs out, poll_due() looks at the clock and,
// when enough time has passed or a break signal has arrived, calls the
// console's poll hook, which moves pending keys into the type-ahead buffer and
// acts on the cancel keys (it may throw RunEnd).
//
// Signal handlers only set g_break_signal; the hook takes it up here, on the
// program's own thread.
#pragma once

#include <csignal>

namespace tavix {

extern int g_poll_countdown;
extern volatile std::sig_atomic_t g_break_signal;

using PollHook = void (*)();
// The console installs its poll; nullptr removes it.
void set_poll_hook(PollHook h);

// Out of line: checks the clock and the break flag, calls the hook when due.
void poll_due();

// One unit of work done; cheap enough for every record of every loop.
inline void poll_tick() {
  if (--g_poll_countdown <= 0) poll_due();
}

// Polls now (used before a blocking wait and by the hook's users).
void poll_now();

}  // namespace tavix
