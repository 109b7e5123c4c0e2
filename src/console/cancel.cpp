// The cancel report and the break signals.
#include "console/cancel.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/callstack.h"
#include "core/error.h"
#include "core/poll.h"

namespace tavix {
namespace {

// Sets the flag and nothing more, since a signal handler must not allocate, throw or unwind the
// stack; the report and the RunEnd are left to cancel_run().
extern "C" void on_break_signal(int) {
  g_break_signal = 1;
}

}  // namespace

std::string cancel_report() {
  std::string out = "\r\nCancelled at: ";
  const CallStack& s = callstack();
  // Level 0 follows the heading on its own line, as in "Cancelled at: NAME (12)"; deeper levels
  // get lines of their own.
  for (int n = 0; n < s.depth(); ++n) {
    const Frame& f = s.level(n);
    out += frame_name(f) + " (" + std::to_string(f.line) + ")\r\n";
  }
  return out;
}

void cancel_run() {
  // Cleared before the throw, so this break is not still pending while the run closes down.
  g_break_signal = 0;
  write_stderr(cancel_report());
  throw RunEnd{kCancelStatus};
}

void install_break_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_break_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait for a key must wake up
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

void write_stderr(const std::string& bytes) {
  write_stderr(bytes.data(), bytes.size());
}

void write_stderr(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(STDERR_FILENO, bytes + done, size - done);
    // The break handlers are installed without SA_RESTART, so a signal can interrupt this write
    // before a byte is out; it is then tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

}  // namespace tavix
