// The keyboard poll: countdown, clock and break flag.
#include "core/poll.h"

#include <chrono>

namespace tavix {
namespace {

constexpr int kTicksPerClockCheck = 2048;
constexpr auto kPollInterval = std::chrono::milliseconds(30);

PollHook g_hook = nullptr;
std::chrono::steady_clock::time_point g_last_poll{};

}  // namespace

int g_poll_countdown = kTicksPerClockCheck;
volatile std::sig_atomic_t g_break_signal = 0;

void set_poll_hook(PollHook h) {
  g_hook = h;
}

// Ignores the interval, and restarts it so that poll_due() does not repeat the poll at once.
void poll_now() {
  g_poll_countdown = kTicksPerClockCheck;
  g_last_poll = std::chrono::steady_clock::now();
  if (g_hook != nullptr) g_hook();
}

void poll_due() {
  // Refilled even without a hook: left at 0, every later tick would end up here.
  g_poll_countdown = kTicksPerClockCheck;
  if (g_hook == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  // A break signal skips the 30 ms wait, but not the countdown of up to 2048 ticks before it.
  if (g_break_signal != 0 || now - g_last_poll >= kPollInterval) {
    g_last_poll = now;
    g_hook();
  }
}

}  // namespace tavix
