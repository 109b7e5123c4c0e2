// The real-terminal back end: raw mode, rendering, keys, suspend and restore.
#include "console/term_tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keydecode.h"
#include "console/screen.h"
#include "core/poll.h"

namespace tavix {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kEscapeWait = std::chrono::milliseconds(50);
// While the program computes, the terminal gets at most a frame per
// sixtieth of a second: the screen model keeps what changed meanwhile, and
// the next frame shows it all (lines scrolled by the terminal itself).
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr int kCursorReportWaitMs = 300;
constexpr int kMaxRewrite = 6;  // unchanged cells rewritten rather than jumped over

// ---- restoring: kept where signal handlers and atexit can reach it ---------

struct termios g_orig;
volatile std::sig_atomic_t g_raw = 0;
volatile std::sig_atomic_t g_suspend = 0;  // SIGTSTP arrived
volatile std::sig_atomic_t g_resumed = 0;  // SIGCONT arrived
volatile std::sig_atomic_t g_mouse = 0;    // the terminal sends mouse reports
bool g_atexit_done = false;

// Cursor visible in the terminal's own shape, autowrap on, colours reset.
constexpr char kRestoreSeq[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";
// Mouse reports: button presses and releases (1000) in the SGR form (1006),
// which has no limit on the coordinates and cannot be mistaken for typing.
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pf{fd, POLLOUT, 0};
      ::poll(&pf, 1, 100);
      continue;
    }
    if (w <= 0) return;  // the terminal is gone
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe: only write and tcsetattr.
void restore_terminal_now() {
  if (g_raw == 0) return;
  if (g_mouse != 0) write_all(STDOUT_FILENO, kMouseOff, sizeof kMouseOff - 1);
  g_mouse = 0;
  write_all(STDOUT_FILENO, kRestoreSeq, sizeof kRestoreSeq - 1);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_orig);
  g_raw = 0;
}

extern "C" void on_tstp(int) {
  g_suspend = 1;
}
extern "C" void on_cont(int) {
  g_resumed = 1;
}
extern "C" void on_fatal(int sig) {
  restore_terminal_now();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}
extern "C" void restore_at_exit() {
  restore_terminal_now();
}

void install_handler(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

// ---- colours ------------------------------------------------------------------

// Attribute colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_sgr(std::string& o, unsigned char attr) {
  int fg = kAnsi[attr & 7] + ((attr & 8) ? 90 : 30);
  int bg = kAnsi[(attr >> 4) & 7] + ((attr & 128) ? 100 : 40);
  o += "\x1b[0;";
  o += std::to_string(fg);
  o += ';';
  o += std::to_string(bg);
  o += 'm';
}

struct Shown {
  Cell cell;
  bool known = false;
};

class TtyBackend : public Backend {
 public:
  bool start();

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void start_cursor(int& row, int& col) override {
    row = start_row_;
    col = start_col_;
  }
  void present(Screen& s) override;
  // Draws a frame now, owed or not.
  void paint(Screen& s);
  void paint_owed() {
    if (owed_) paint(screen());
  }
  void bell() override {
    out_ += '\a';
    flush();
  }
  void mouse_reporting(bool on) override {
    if (on == mouse_) return;
    mouse_ = on;
    send_mouse_mode();
  }
  void read_keys(std::vector<int>& out, int room) override;
  void wait_keys() override;
  bool input_ended() const override { return eof_; }
  void hand_back() override;

 private:
  bool enter_raw();
  void take_signals();
  void suspend();
  void redraw_all();
  void move_to(int r, int c);
  void draw_span(const Screen& s, int r, int lo, int hi);
  Shown& shown(int r, int c) {
    int p = sbase_ + r;
    if (p >= rows_) p -= rows_;
    return shown_[static_cast<std::size_t>(p * cols_ + c)];
  }
  void read_available(std::vector<int>& out);
  void send_mouse_mode() {
    out_ += mouse_ ? kMouseOn : kMouseOff;
    g_mouse = mouse_ ? 1 : 0;
  }
  void leave_mouse_mode() {
    if (g_mouse != 0) out_ += kMouseOff;
    g_mouse = 0;
  }
  void flush() {
    write_all(STDOUT_FILENO, out_.data(), out_.size());
    out_.clear();
  }

  int rows_ = 24;
  int cols_ = 80;
  int start_row_ = 0;
  int start_col_ = 0;
  struct termios raw_ {};
  std::vector<Shown> shown_;
  int sbase_ = 0;
  // What the terminal is known to have: cursor position (-1: unknown),
  // colour (-1: unknown), cursor visibility and shape sent.
  int term_row_ = -1;
  int term_col_ = -1;
  int term_attr_ = -1;
  int term_visible_ = -1;
  bool shape_sent_ = false;
  bool mouse_ = false;  // mouse reports wanted (the alert is shown)
  std::string out_;
  KeyDecoder dec_;
  std::string early_;  // bytes typed before the cursor report came
  Clock::time_point last_byte_{};
  Clock::time_point last_frame_{};
  bool owed_ = false;  // the model changed since the last frame
  bool eof_ = false;
};

bool TtyBackend::enter_raw() {
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_) != 0) return false;
  g_raw = 1;
  out_ += "\x1b[?7l";  // no autowrap: the last column of the last row is a cell like any
  term_row_ = term_col_ = term_attr_ = term_visible_ = -1;
  shape_sent_ = false;
  if (mouse_) send_mouse_mode();  // back from a suspend while the alert is shown
  return true;
}

bool TtyBackend::start() {
  if (tcgetattr(STDIN_FILENO, &g_orig) != 0) return false;
  raw_ = g_orig;
  // Raw keys, but ISIG stays on: Ctrl+C raises SIGINT (the break key), Ctrl+backslash
  // SIGQUIT, Ctrl+Z SIGTSTP. IXON off, so Ctrl+S and Ctrl+Q arrive as keys;
  // IEXTEN off, so Ctrl+V and Ctrl+O do.
  raw_.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw_.c_lflag |= ISIG;
  raw_.c_cflag |= CS8;
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;

  unsigned char erase = g_orig.c_cc[VERASE];
  if (erase == 0 || erase == _POSIX_VDISABLE) erase = 0x7F;
  dec_ = KeyDecoder(KeyDecoder::Options{true, erase, true});

  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  shown_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), Shown{});

  if (!g_atexit_done) {
    std::atexit(restore_at_exit);
    g_atexit_done = true;
  }
  if (!enter_raw()) return false;
  install_handler(SIGTSTP, on_tstp);
  install_handler(SIGCONT, on_cont);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) install_handler(sig, on_fatal);

  // Where is the cursor? Ask, and keep whatever else arrives as typed keys.
  out_ += "\x1b[6n";
  flush();
  auto deadline = Clock::now() + std::chrono::milliseconds(kCursorReportWaitMs);
  std::string got;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    // ESC [ row ; col R
    auto esc = got.rfind("\x1b[");
    if (esc != std::string::npos) {
      std::size_t i = esc + 2;
      int nums[2] = {0, 0};
      int k = 0;
      bool ok = true;
      for (; i < got.size() && got[i] != 'R'; ++i) {
        if (got[i] >= '0' && got[i] <= '9') {
          nums[k] = nums[k] * 10 + (got[i] - '0');
        } else if (got[i] == ';' && k == 0) {
          k = 1;
        } else {
          ok = false;
          break;
        }
      }
      if (ok && i < got.size() && k == 1) {
        start_row_ = std::max(0, std::min(nums[0] - 1, rows_ - 1));
        start_col_ = std::max(0, std::min(nums[1] - 1, cols_ - 1));
        early_ = got.substr(0, esc) + got.substr(i + 1);
        return true;
      }
    }
  }
  early_ = got;  // no report: keep the bytes as keys, the cursor at the top left
  return true;
}

void TtyBackend::move_to(int r, int c) {
  if (term_row_ == r && term_col_ == c) return;
  out_ += "\x1b[";
  out_ += std::to_string(r + 1);
  out_ += ';';
  out_ += std::to_string(c + 1);
  out_ += 'H';
  term_row_ = r;
  term_col_ = c;
}

void TtyBackend::draw_span(const Screen& s, int r, int lo, int hi) {
  // Where a row ends in blanks of one colour, erase-to-end-of-line does it.
  int tail = cols_;
  if (hi == cols_) {
    const Cell last = s.at(r, cols_ - 1);
    if (last.ch == ' ') {
      tail = cols_ - 1;
      while (tail > lo && s.at(r, tail - 1) == last) --tail;
    }
  }
  for (int c = lo; c < hi; ++c) {
    Shown& sh = shown(r, c);
    const Cell cell = s.at(r, c);
    if (sh.known && sh.cell == cell) {
      // A short run of unchanged cells right at the terminal's cursor is
      // cheaper written again than skipped with a cursor move.
      if (term_row_ != r || term_col_ != c) continue;
      int next = c + 1;
      while (next < hi && next - c <= kMaxRewrite && shown(r, next).known &&
             shown(r, next).cell == s.at(r, next))
        ++next;
      if (next >= hi || next - c > kMaxRewrite) continue;
    }
    if (c >= tail && cols_ - c > 3) {
      move_to(r, c);
      if (term_attr_ != cell.attr) {
        append_sgr(out_, cell.attr);
        term_attr_ = cell.attr;
      }
      out_ += "\x1b[K";
      for (int x = c; x < cols_; ++x) shown(r, x) = Shown{cell, true};
      return;
    }
    move_to(r, c);
    if (term_attr_ != cell.attr) {
      append_sgr(out_, cell.attr);
      term_attr_ = cell.attr;
    }
    append_cp437_utf8(out_, cell.ch);
    sh = Shown{cell, true};
    if (++term_col_ >= cols_) term_row_ = term_col_ = -1;  // the cursor sticks at the edge
  }
}

void TtyBackend::present(Screen& s) {
  // A frame owed is drawn at the next look at the keys, and before every
  // wait and the hand-back.
  if (Clock::now() - last_frame_ < kFrame) {
    owed_ = true;
    return;
  }
  paint(s);
}

void TtyBackend::paint(Screen& s) {
  last_frame_ = Clock::now();
  owed_ = false;
  const int k = s.scrolled();
  if (k >= rows_) {
    append_sgr(out_, kStandardColor);
    term_attr_ = kStandardColor;
    out_ += "\x1b[2J";
    for (auto& sh : shown_) sh = Shown{Cell{}, true};
  } else if (k > 0) {
    // The terminal scrolls its own content: line feeds on the bottom row,
    // with the standard colour set so the new rows come blank in it.
    if (term_attr_ != kStandardColor) {
      append_sgr(out_, kStandardColor);
      term_attr_ = kStandardColor;
    }
    term_row_ = -1;
    move_to(rows_ - 1, 0);
    out_.append(static_cast<std::size_t>(k), '\n');
    sbase_ = (sbase_ + k) % rows_;
    for (int r = rows_ - k; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c) shown(r, c) = Shown{Cell{}, true};
  }
  s.for_each_dirty([&](int r, int lo, int hi) { draw_span(s, r, lo, hi); });
  s.clear_damage();

  const bool inside =
      s.cursor_row >= 0 && s.cursor_row < rows_ && s.cursor_col >= 0 && s.cursor_col < cols_;
  const int visible = (inside && s.cursor_shape != 0) ? 1 : 0;
  // Also a hidden cursor is kept at the model's position (onto the screen):
  // whatever the terminal writes after the run goes there.
  move_to(std::max(0, std::min(s.cursor_row, rows_ - 1)),
          std::max(0, std::min(s.cursor_col, cols_ - 1)));
  if (visible) {
    if (!shape_sent_) {
      out_ += "\x1b[3 q";  // the normal shape: a thin (blinking) line at the bottom
      shape_sent_ = true;
    }
  }
  if (visible != term_visible_) {
    out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
    term_visible_ = visible;
  }
  flush();
}

void TtyBackend::redraw_all() {
  for (auto& sh : shown_) sh.known = false;
  Screen& s = screen();
  s.mark_all();
  paint(s);
}

void TtyBackend::suspend() {
  g_suspend = 0;
  leave_mouse_mode();
  out_ += kRestoreSeq;
  term_row_ = -1;
  flush();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_orig);
  g_raw = 0;
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);  // stops here until the shell continues us
  install_handler(SIGTSTP, on_tstp);
  g_resumed = 0;
  if (enter_raw()) redraw_all();
}

void TtyBackend::take_signals() {
  if (g_suspend != 0) suspend();
  if (g_resumed != 0) {
    // Stopped and continued from outside: the shell may have reset the modes.
    g_resumed = 0;
    if (enter_raw()) redraw_all();
  }
}

void TtyBackend::read_available(std::vector<int>& out) {
  if (!early_.empty()) {
    dec_.feed(early_, out);
    early_.clear();
    last_byte_ = Clock::now();
  }
  char buf[512];
  for (int rounds = 0; rounds < 16; ++rounds) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r <= 0) break;
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      // The terminal is gone (end of file, EIO, ENXIO): a hang-up, also
      // when no hang-up signal reached us. No one is there to type keys,
      // so the run must not go on as if the default answers were given.
      eof_ = true;
      g_break_signal = 1;
      break;
    }
    dec_.feed(std::string_view(buf, static_cast<std::size_t>(n)), out);
    last_byte_ = Clock::now();
  }
  if (dec_.pending() && (eof_ || Clock::now() - last_byte_ >= kEscapeWait)) dec_.flush(out);
}

void TtyBackend::read_keys(std::vector<int>& out, int /*room*/) {
  take_signals();
  paint_owed();
  read_available(out);
}

void TtyBackend::wait_keys() {
  take_signals();
  paint_owed();
  if (eof_ || !early_.empty()) return;
  int timeout = -1;
  if (dec_.pending()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kEscapeWait -
                                                                      (Clock::now() - last_byte_));
    timeout = std::max(1, static_cast<int>(left.count()) + 1);
  }
  pollfd p{STDIN_FILENO, POLLIN, 0};
  ::poll(&p, 1, timeout);  // EINTR: a signal came; the next poll looks at it
}

void TtyBackend::hand_back() {
  // The screen keeps its content; the cursor stays where the last operation
  // left it (reports on standard error may have moved it on since), visible,
  // in the terminal's own shape.
  paint_owed();
  mouse_ = false;
  leave_mouse_mode();
  out_ += kRestoreSeq;
  flush();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_orig);
  g_raw = 0;
  std::signal(SIGTSTP, SIG_DFL);
  std::signal(SIGCONT, SIG_DFL);
}

}  // namespace

std::unique_ptr<Backend> make_tty_backend() {
  auto b = std::make_unique<TtyBackend>();
  if (!b->start()) return nullptr;
  return b;
}

}  // namespace tavix
