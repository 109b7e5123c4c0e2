// Starting and handing back the console.
#include "console/console.h"

#include <unistd.h>

#include <csignal>

#include "console/backend.h"
#include "console/cancel.h"
#include "console/getfield.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/term_plain.h"
#include "console/term_tty.h"
#include "core/poll.h"

namespace tavix {
namespace {

std::unique_ptr<Backend> g_backend;

}  // namespace

void console_start(std::unique_ptr<Backend> backend) {
  console_hand_back();
  g_backend = std::move(backend);
  reset_screen(g_backend->rows(), g_backend->cols(), g_backend.get());
  Screen& s = screen();
  g_backend->start_cursor(s.cursor_row, s.cursor_col);
  s.cursor_shape = 1;
  typeahead().clear();
  getlist().clear();
  reset_insert_mode();
  set_poll_hook(&poll_keyboard);
}

void console_start() {
  // A reader that went away must not kill the run with SIGPIPE: writes to it
  // fail and are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  install_break_signals();
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (auto tty = make_tty_backend()) {
      console_start(std::move(tty));
      return;
    }
  }
  console_start(make_plain_backend());
}

void console_hand_back() {
  if (!g_backend) return;
  set_poll_hook(nullptr);
  g_backend->hand_back();
  screen().set_backend(nullptr);
  g_backend.reset();
}

Backend* console_backend() {
  return g_backend.get();
}

}  // namespace tavix
