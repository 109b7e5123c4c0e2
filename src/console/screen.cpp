// The screen model, its damage record, and the screen operations.
#include "console/screen.h"

#include <algorithm>
#include <memory>

#include "console/backend.h"

namespace tavix {

// Sizes below 1 become 1, so there is at least one cell. The three arrays are sized from rows_ and
// cols_, which therefore have to be declared before them in the class.
Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)),
      lo_(static_cast<std::size_t>(rows_), 0),
      hi_(static_cast<std::size_t>(rows_), 0) {}

// Damage is kept per physical row as a half-open column range, where lo >= hi means clean. A row
// enters dirty_ only on its first change; later changes widen the range, so [2,5) and [10,12)
// become [2,12).
void Screen::touch(int r, int lo, int hi) {
  int p = phys(r);
  if (lo_[p] >= hi_[p]) {
    lo_[p] = lo;
    hi_[p] = hi;
    dirty_.push_back(p);
    return;
  }
  lo_[p] = std::min(lo_[p], lo);
  hi_[p] = std::max(hi_[p], hi);
}

void Screen::put(int r, int c, Cell cell) {
  if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return;
  cells_[phys(r) * cols_ + c] = cell;
  touch(r, c, c + 1);
}

void Screen::put_text(int r, int c, std::string_view text, unsigned char attr) {
  if (r < 0 || r >= rows_) return;
  // Clips on both sides, in long so that the sum cannot overflow an int. "hello" at column -2
  // gives lo 0 and hi 3, and x - c starts at 2, so "llo" lands in columns 0 to 2.
  long lo = std::max<long>(c, 0);
  long hi = std::min<long>(static_cast<long>(c) + static_cast<long>(text.size()), cols_);
  if (lo >= hi) return;
  Cell* line = &cells_[phys(r) * cols_];
  for (long x = lo; x < hi; ++x)
    line[x] = Cell{static_cast<unsigned char>(text[static_cast<std::size_t>(x - c)]), attr};
  touch(r, static_cast<int>(lo), static_cast<int>(hi));
}

// All four bounds are inclusive and, unlike in put, not clipped: the caller must pass cells that
// are on the screen.
void Screen::fill(int top, int left, int bottom, int right, Cell cell) {
  for (int r = top; r <= bottom; ++r) {
    Cell* line = &cells_[phys(r) * cols_];
    std::fill(line + left, line + right + 1, cell);
    touch(r, left, right + 1);
  }
}

void Screen::scroll_up(int n) {
  if (n <= 0) return;
  if (n >= rows_) {
    fill(0, 0, rows_ - 1, cols_ - 1, Cell{});
    scrolled_ = rows_;
    return;
  }
  // No surviving row is copied: moving base_ makes the old row n the new row 0. With 25 rows and n
  // = 2, rows 23 and 24 are then blanked, and phys must already use the new base_ to find them.
  base_ = phys(n);
  scrolled_ = std::min(scrolled_ + n, rows_);
  // The freed rows are the physical rows that held the top rows before.
  for (int r = rows_ - n; r < rows_; ++r) {
    int p = phys(r);
    std::fill(&cells_[p * cols_], &cells_[p * cols_] + cols_, Cell{});
    // Tested before the range is overwritten, since a row that already has damage is in dirty_ and
    // must not be added twice.
    if (lo_[p] >= hi_[p]) dirty_.push_back(p);
    lo_[p] = 0;
    hi_[p] = cols_;
  }
}

std::string Screen::row_text(int r) const {
  std::string s;
  s.reserve(static_cast<std::size_t>(cols_));
  for (int c = 0; c < cols_; ++c) s.push_back(static_cast<char>(at(r, c).ch));
  return s;
}

void Screen::clear_damage() {
  // Only rows listed in dirty_ have a non-empty range, so resetting these cleans the whole record.
  for (int p : dirty_) lo_[p] = hi_[p] = 0;
  dirty_.clear();
  scrolled_ = 0;
}

void Screen::mark_all() {
  for (int r = 0; r < rows_; ++r) touch(r, 0, cols_);
}

void Screen::show() {
  if (batch_depth > 0) return;
  if (backend_ != nullptr) {
    backend_->present(*this);
  } else {
    // With no back end to present to, the damage is dropped instead of piling up.
    clear_damage();
  }
}

namespace {

std::unique_ptr<Screen>& screen_ptr() {
  static std::unique_ptr<Screen> s = std::make_unique<Screen>(25, 80);
  return s;
}

const std::string kStartColors = "W/N,N/W,N/N,N/N,N/W";

}  // namespace

Screen& screen() {
  return *screen_ptr();
}

// The old Screen is destroyed here, so a reference obtained from screen() earlier must not be used
// afterwards.
void reset_screen(int rows, int cols, Backend* backend) {
  screen_ptr() = std::make_unique<Screen>(rows, cols);
  screen_ptr()->set_backend(backend);
}

ScreenBatch::~ScreenBatch() {
  Screen& s = screen();
  // Batches nest: show() does nothing while the depth is above 0, and the outermost batch to end
  // presents all the collected changes at once.
  if (--s.batch_depth == 0) s.show();
}

// ---- operations ---------------------------------------------------------------

namespace {

// Moves the rectangle's content by (dr, dc) cells (positive: up / left) and
// blanks what is freed.
void move_rect(Screen& s, int top, int left, int bottom, int right, int dr, int dc) {
  int h = bottom - top + 1;
  int w = right - left + 1;
  // Source and target overlap, so the content is copied first; otherwise some moves would read
  // cells already overwritten. With dr = 1, row 0 takes row 1 and the last row turns blank.
  std::vector<Cell> copy(static_cast<std::size_t>(h) * static_cast<std::size_t>(w));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) copy[r * w + c] = s.at(top + r, left + c);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      int sr = r + dr;
      int sc = c + dc;
      Cell cell = (sr >= 0 && sr < h && sc >= 0 && sc < w) ? copy[sr * w + sc] : Cell{};
      s.put(top + r, left + c, cell);
    }
  }
}

}  // namespace

void scroll(std::optional<int> top, std::optional<int> left, std::optional<int> bottom,
            std::optional<int> right, int rows, int columns) {
  Screen& s = screen();
  const int mr = s.rows() - 1;
  const int mc = s.cols() - 1;
  int t = std::clamp(top.value_or(0), 0, mr);
  int l = std::clamp(left.value_or(0), 0, mc);
  int b = std::clamp(bottom.value_or(mr), 0, mr);
  int r = std::clamp(right.value_or(mc), 0, mc);
  // A reversed rectangle, such as top 10 and bottom 5, changes no cell, but damage from earlier
  // calls is still shown.
  if (t > b || l > r) {
    s.show();
    return;
  }
  // Zero for both distances means clear the rectangle, not leave it alone.
  if (rows == 0 && columns == 0) {
    s.fill(t, l, b, r, Cell{});
  } else if (t == 0 && l == 0 && b == mr && r == mc && columns == 0 && rows > 0) {
    s.scroll_up(rows);  // the whole screen up: the terminal can scroll itself
  } else {
    move_rect(s, t, l, b, r, rows, columns);
  }
  s.show();
}

// The position is stored unclamped and may lie off the screen; put_text clips what is written
// there, and screen_text pulls the cursor back from beyond the last row or column.
int setpos(int r, int c) {
  Screen& s = screen();
  s.cursor_row = r;
  s.cursor_col = c;
  s.show();
  return r;
}

void devpos(int r, int c) {
  setpos(r, c);
}

void devout(std::string_view text) {
  Screen& s = screen();
  int r = s.cursor_row;
  int c = s.cursor_col;
  s.put_text(r, c, text, kStandardColor);
  long end = static_cast<long>(c) + static_cast<long>(text.size());
  // The cursor advances by the full text length, even past the right edge where the text was
  // clipped; the cap keeps the sum within an int.
  s.cursor_col = static_cast<int>(std::min<long>(end, 1L << 30));
  if (s.backend() != nullptr) s.backend()->note(r, c, text);
  s.show();
}

int row() {
  return screen().cursor_row;
}
int col() {
  return screen().cursor_col;
}
int maxrow() {
  return screen().rows() - 1;
}
int maxcol() {
  return screen().cols() - 1;
}

// Without a shape this only reports the current one and presents nothing.
int setcursor(std::optional<int> shape) {
  Screen& s = screen();
  int old = s.cursor_shape;
  if (shape) {
    s.cursor_shape = *shape;
    s.show();
  }
  return old;
}

const std::string& setcolor() {
  return kStartColors;
}

int color_pair(std::string_view pair) {
  // "fg/bg", each a colour letter code with "+" (bright foreground) or "*"
  // (bright background) anywhere in it.
  auto slash = pair.find('/');
  if (slash == std::string_view::npos) return -1;
  auto colour = [](std::string_view part, bool& plus, bool& star) -> int {
    std::string letters;
    for (char ch : part) {
      if (ch == '+') {
        plus = true;
      } else if (ch == '*') {
        star = true;
      } else if (ch != ' ') {
        letters.push_back(static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch));
      }
    }
    // An empty half counts as colour 0, so "/" alone gives 0, not -1.
    if (letters.empty()) return 0;
    static constexpr const char* kNames[] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
    for (int i = 0; i < 8; ++i)
      if (letters == kNames[i]) return i;
    if (letters == "GB") return 3;
    if (letters == "BR") return 5;
    if (letters == "RG") return 6;
    return -1;
  };
  bool fplus = false, fstar = false, bplus = false, bstar = false;
  int fg = colour(pair.substr(0, slash), fplus, fstar);
  int bg = colour(pair.substr(slash + 1), bplus, bstar);
  if (fg < 0 || bg < 0) return -1;
  // A "+" or "*" counts in whichever half it stands. "GR+/B*" gives 6 | 8 | 16 | 128 = 158.
  return fg | ((fplus || bplus) ? 8 : 0) | (bg << 4) | ((fstar || bstar) ? 128 : 0);
}

// Entries count from 0: entry 1 of "W/N,N/W" is "N/W". A list that is too short gives an empty
// string.
std::string color_entry(std::string_view colors, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    auto comma = colors.find(',', start);
    if (comma == std::string_view::npos) return "";
    start = comma + 1;
  }
  auto end = colors.find(',', start);
  return std::string(colors.substr(start, end == std::string_view::npos ? end : end - start));
}

void screen_text(std::string_view bytes) {
  Screen& s = screen();
  const int mr = s.rows() - 1;
  const int mc = s.cols() - 1;
  int r = std::min(s.cursor_row, mr);
  int c = std::min(s.cursor_col, mc);
  const std::size_t n = bytes.size();
  // Bytes are written as they are collected; only the bell needs what was
  // written so far to be shown first.
  auto line_end = [&]() {
    c = 0;
    ++r;
    if (r > mr) {
      s.scroll_up(r - mr);
      r = mr;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case 7:
        // The local position is stored first, so that the screen shown before the bell has the
        // cursor where the text has got to.
        s.cursor_row = r;
        s.cursor_col = c;
        s.show();
        if (s.backend() != nullptr) s.backend()->bell();
        break;
      case 8:
        // At column 0 the erase goes on to the last column of the row above; in the top left
        // corner nothing is erased.
        if (c > 0) {
          --c;
        } else if (r > 0) {
          --r;
          c = mc;
        } else {
          break;
        }
        s.put(r, c, Cell{});
        break;
      case 10:
        line_end();
        break;
      case 13:
        c = 0;
        // CR LF is taken as one line end; a lone CR only returns to column 0, and what follows
        // overwrites the row.
        if (i + 1 < n && bytes[i + 1] == 10) {
          ++i;
          line_end();
        }
        break;
      default:
        s.put(r, c, Cell{b, kStandardColor});
        // The wrap happens as soon as the last column is filled, so on 80 columns an LF right
        // after the 80th byte moves down a second row.
        if (++c > mc) line_end();
        break;
    }
  }
  s.cursor_row = r;
  s.cursor_col = c;
  if (s.backend() != nullptr) s.backend()->line_text(bytes, r, c);
  s.show();
}

void draw_text(int r, int c, std::string_view text, unsigned char attr) {
  Screen& s = screen();
  s.put_text(r, c, text, attr);
  s.show();
}

}  // namespace tavix
