// The error alert: its lines and geometry, the box, the keys and the mouse.
#include "console/alert.h"

#include <algorithm>
#include <cstddef>

#include "console/backend.h"
#include "console/cancel.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/callstack.h"
#include "core/error.h"
#include "core/poll.h"

namespace tavix {
namespace {

// Code page 437 single-line frame.
constexpr unsigned char kTopLeft = 218;
constexpr unsigned char kHorizontal = 196;
constexpr unsigned char kTopRight = 191;
constexpr unsigned char kVertical = 179;
constexpr unsigned char kBottomRight = 217;
constexpr unsigned char kBottomLeft = 192;

// No key can come any more.
constexpr int kInputEnded = -1000;

int preferred_width(int cols) {
  return std::max(1, (3 * cols - 12) / 4);
}
// At least 1, so that breaking always moves on, also on the smallest screens.
int maximum_width(int cols) {
  return std::max(1, cols - 4);
}

void break_line(std::string_view s, std::size_t p, std::size_t m, std::vector<std::string>& out) {
  while (s.size() > p) {
    std::size_t cut = s.rfind(' ', p);  // the last blank with at most P characters before it
    if (cut == std::string_view::npos) {
      if (s.size() <= m) break;
      cut = s.find(' ');
      if (cut == std::string_view::npos || cut > m) {
        out.emplace_back(s.substr(0, m));
        s.remove_prefix(m);
        continue;
      }
    }
    out.emplace_back(s.substr(0, cut));
    s.remove_prefix(cut + 1);
  }
  out.emplace_back(s);
}

// The next key or mouse press, waiting as long as it takes; kInputEnded when
// none can come any more. Unlike INKEY it pushes no frame of its own (the
// alert's frame stands for the wait) and it hands mouse presses over.
int next_event() {
  for (;;) {
    poll_now();
    if (!typeahead().empty()) return typeahead().pop();
    Backend* b = screen().backend();
    if (b == nullptr || b->input_ended()) return kInputEnded;
    b->wait_keys();
  }
}

int upper(int ch) {
  return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

// The number (from 1) of the first choice that begins with the character
// `ch`, compared in upper case; 0 when none does.
int choice_by_letter(const std::vector<std::string>& choices, int ch) {
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (!choices[i].empty() && upper(static_cast<unsigned char>(choices[i][0])) == upper(ch))
      return static_cast<int>(i) + 1;
  return 0;
}

// What an alert opened by a caller inside a batch of screen output would
// otherwise never show: the alert's steps go out at once whatever is open.
class BatchesSuspended {
 public:
  BatchesSuspended() : depth_(screen().batch_depth) { screen().batch_depth = 0; }
  ~BatchesSuspended() { screen().batch_depth = depth_; }
  BatchesSuspended(const BatchesSuspended&) = delete;
  BatchesSuspended& operator=(const BatchesSuspended&) = delete;

 private:
  int depth_;
};

// Alerts shown at this moment (an error raised while one is shown opens
// another over it); mouse reports are on while there is at least one.
int g_alerts_shown = 0;

// The box on the screen: drawn when made; restore() gives back the screen
// under it and the cursor once a choice is made. A cancel key ends the run
// from inside the wait, and then the box stays: the screen keeps its last
// content. The mouse mode is given back however the alert is left.
class Box {
 public:
  Box(const AlertLayout& lay, const std::vector<std::string>& choices)
      : lay_(lay), choices_(choices) {
    Screen& s = screen();
    cursor_row_ = s.cursor_row;
    cursor_col_ = s.cursor_col;
    cursor_shape_ = s.cursor_shape;
    for (int r = lay_.top; r <= lay_.bottom; ++r)
      for (int c = lay_.left; c <= lay_.right; ++c) saved_.push_back(s.at(r, c));

    ScreenBatch batch;
    if (g_alerts_shown++ == 0 && s.backend() != nullptr) s.backend()->mouse_reporting(true);
    s.cursor_shape = 0;
    draw_frame();
    for (std::size_t i = 0; i < lay_.lines.size(); ++i)
      s.put_text(lay_.top + 1 + static_cast<int>(i), lay_.line_cols[i], lay_.lines[i], kAlertColor);
    draw_choices(0);
    transcribe();
  }

  ~Box() {
    Screen& s = screen();
    if (--g_alerts_shown == 0 && s.backend() != nullptr) s.backend()->mouse_reporting(false);
  }

  void restore() {
    Screen& s = screen();
    ScreenBatch batch;
    std::size_t at = 0;
    for (int r = lay_.top; r <= lay_.bottom; ++r)
      for (int c = lay_.left; c <= lay_.right; ++c) s.put(r, c, saved_[at++]);
    s.cursor_row = cursor_row_;
    s.cursor_col = cursor_col_;
    s.cursor_shape = cursor_shape_;
  }

  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  void draw_choices(int current) {
    ScreenBatch batch;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      unsigned char attr = static_cast<int>(i) == current ? kAlertCurrentColor : kAlertColor;
      screen().put_text(lay_.choices_row, lay_.choice_cols[i], " " + choices_[i] + " ", attr);
    }
  }

  // The choice (from 1) whose text lies under a mouse press, 0 for none.
  int choice_at(int row, int col) const {
    if (row != lay_.choices_row) return 0;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      int first = lay_.choice_cols[i] + 1;
      if (col >= first && col < first + static_cast<int>(choices_[i].size()))
        return static_cast<int>(i) + 1;
    }
    return 0;
  }

 private:
  void draw_frame() {
    Screen& s = screen();
    s.fill(lay_.top, lay_.left, lay_.bottom, lay_.right, Cell{' ', kAlertColor});
    for (int c = lay_.left + 1; c < lay_.right; ++c) {
      s.put(lay_.top, c, Cell{kHorizontal, kAlertColor});
      s.put(lay_.bottom, c, Cell{kHorizontal, kAlertColor});
    }
    for (int r = lay_.top + 1; r < lay_.bottom; ++r) {
      s.put(r, lay_.left, Cell{kVertical, kAlertColor});
      s.put(r, lay_.right, Cell{kVertical, kAlertColor});
    }
    s.put(lay_.top, lay_.left, Cell{kTopLeft, kAlertColor});
    s.put(lay_.top, lay_.right, Cell{kTopRight, kAlertColor});
    s.put(lay_.bottom, lay_.right, Cell{kBottomRight, kAlertColor});
    s.put(lay_.bottom, lay_.left, Cell{kBottomLeft, kAlertColor});
  }

  // A console without a screen to look at (the plain back end) keeps a
  // transcript: the message lines and the row of choices as lines of text.
  void transcribe() const {
    Backend* b = screen().backend();
    if (b == nullptr) return;
    for (std::size_t i = 0; i < lay_.lines.size(); ++i)
      b->note(lay_.top + 1 + static_cast<int>(i), lay_.line_cols[i], lay_.lines[i]);
    if (choices_.empty()) return;
    const int first = lay_.choice_cols.front() + 1;
    std::string row;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      std::size_t at = static_cast<std::size_t>(lay_.choice_cols[i] + 1 - first);
      if (row.size() < at) row.resize(at, ' ');
      row += choices_[i];
    }
    b->note(lay_.choices_row, first, row);
  }

  const AlertLayout& lay_;
  const std::vector<std::string>& choices_;
  std::vector<Cell> saved_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  int cursor_shape_ = 1;
};

int choose(Box& box, const std::vector<std::string>& choices) {
  const int n = static_cast<int>(choices.size());
  int current = 0;
  for (;;) {
    const int k = next_event();
    if (k == kInputEnded) return n > 0 ? 1 : 0;
    if (k == key::kEsc) return 0;
    if (k == key::kEnter || k == ' ') return n > 0 ? current + 1 : 0;
    int moved = current;
    if (k == key::kRight || k == key::kTab) {
      moved = n > 0 ? (current + 1) % n : 0;
    } else if (k == key::kLeft || k == key::kShiftTab) {
      moved = n > 0 ? (current + n - 1) % n : 0;
    } else if (key::is_mouse(k)) {
      int hit = box.choice_at(key::mouse_row(k), key::mouse_col(k));
      if (hit != 0) return hit;
    } else if (k >= 33 && k <= 255) {
      int hit = choice_by_letter(choices, k);
      if (hit != 0) return hit;
    }
    if (moved != current) {
      current = moved;
      box.draw_choices(current);
    }
  }
}

int boxed_alert(const AlertLayout& lay, const std::vector<std::string>& choices) {
  Box box(lay, choices);
  int chosen = 0;
  try {
    chosen = choose(box, choices);
  } catch (const RunEnd& end) {
    // A cancel key is no choice: the run ends at once, the box on the
    // screen. Quit in an alert opened over this one ends the run as a
    // choice: both boxes go.
    if (end.status != kCancelStatus) box.restore();
    throw;
  } catch (...) {
    box.restore();
    throw;
  }
  box.restore();
  return chosen;
}

// No room for a box: the lines and the choices as text at the cursor.
int text_alert(std::string_view text, const std::vector<std::string>& choices, int cols) {
  std::string out;
  const std::vector<std::string> lines = alert_lines(text, cols);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  out += " (";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += ", ";
    out += choices[i];
  }
  out += ") ";
  screen_text(out);
  for (;;) {
    const int k = next_event();
    if (k == kInputEnded) return choices.empty() ? 0 : 1;
    if (k == key::kEsc) return 0;
    if (k < 32 || k > 255) continue;
    int hit = choice_by_letter(choices, k);
    if (hit == 0) continue;
    screen_text(std::string(1, static_cast<char>(k)));
    return hit;
  }
}

}  // namespace

std::vector<std::string> alert_lines(std::string_view text, int cols) {
  const auto p = static_cast<std::size_t>(preferred_width(cols));
  const auto m = static_cast<std::size_t>(maximum_width(cols));
  std::vector<std::string> out;
  for (;;) {
    std::size_t semi = text.find(';');
    break_line(text.substr(0, semi), p, m, out);
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

AlertLayout alert_layout(std::string_view text, const std::vector<std::string>& choices, int rows,
                         int cols) {
  AlertLayout lay;
  lay.lines = alert_lines(text, cols);
  const int p = preferred_width(cols);
  const int m = maximum_width(cols);

  std::size_t longest = 0;
  for (const std::string& line : lay.lines) longest = std::max(longest, line.size());
  int w = static_cast<int>(std::min<std::size_t>(longest, static_cast<std::size_t>(m)));
  if (lay.lines.size() == 1 && longest < static_cast<std::size_t>(p)) w = std::min(w + 4, p);
  std::size_t c = 0;
  for (const std::string& choice : choices) c += choice.size() + 4;
  lay.choices_width = static_cast<int>(std::min(c, static_cast<std::size_t>(m)));
  w = std::max(w, lay.choices_width);
  lay.width = w;

  const int max_lines = std::max(0, rows - 4);
  if (lay.lines.size() > static_cast<std::size_t>(max_lines))
    lay.lines.resize(static_cast<std::size_t>(max_lines));
  const int l = static_cast<int>(lay.lines.size());

  lay.top = (rows - l - 4) / 2;
  lay.left = (cols - w - 4) / 2;
  lay.bottom = lay.top + l + 3;
  lay.right = lay.left + w + 3;
  lay.choices_row = lay.bottom - 1;
  for (const std::string& line : lay.lines)
    lay.line_cols.push_back(lay.left + 2 + (w + 1 - static_cast<int>(line.size())) / 2);
  // Choices wider than the screen are cut at its edge; their columns stay
  // within int however long the texts are.
  std::size_t x = static_cast<std::size_t>(lay.left + (w - lay.choices_width) / 2 + 3);
  for (const std::string& choice : choices) {
    lay.choice_cols.push_back(static_cast<int>(std::min<std::size_t>(x, 1U << 30)));
    x = std::min<std::size_t>(x + choice.size() + 4, 1U << 30);
  }
  return lay;
}

int alert(std::string_view text, const std::vector<std::string>& choices, const char* frame_name) {
  Builtin frame(frame_name);
  BatchesSuspended unbatched;
  Screen& s = screen();
  if (s.rows() <= 4 || s.cols() <= 4) return text_alert(text, choices, s.cols());
  const AlertLayout lay = alert_layout(text, choices, s.rows(), s.cols());
  return boxed_alert(lay, choices);
}

}  // namespace tavix
