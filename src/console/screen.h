// The screen model and its operations (floor 2, console).
//
// One grid of cells (a byte and a colour attribute each), a cursor that may
// stand outside the grid, and a cursor shape. Every operation changes the
// model and then has the back end show the result before it returns; the
// model records what changed (a whole-screen scroll count and a changed
// column range per row), so that showing costs what was written, not the
// size of the screen. Rows are kept in a ring: scrolling the whole screen
// moves no cells.
//
// The operations carry the names the procedures use: scroll(), setpos(),
// devpos(), devout(), row(), col(), maxrow(), maxcol(), setcursor(),
// setcolor(), and screen_text(), the path of line output to the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix {

class Backend;

struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 7;
  bool operator==(const Cell&) const = default;
};

// Colour attributes of the system.
constexpr unsigned char kStandardColor = 7;    // W/N
constexpr unsigned char kEnhancedColor = 112;  // N/W

class Screen {
 public:
  Screen(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // The cell at (r, c); both must lie on the screen.
  const Cell& at(int r, int c) const { return cells_[phys(r) * cols_ + c]; }
  // Writes a cell; writes outside the screen are dropped.
  void put(int r, int c, Cell cell);
  // Writes `text` from (r, c) in `attr`, dropping what falls outside.
  void put_text(int r, int c, std::string_view text, unsigned char attr);
  // Fills the rectangle (clamped by the caller) with `cell`.
  void fill(int top, int left, int bottom, int right, Cell cell);
  // Scrolls the whole screen up by n rows; the freed rows are blank in W/N.
  void scroll_up(int n);

  // The text of row r (the bytes only), for tests and transcripts.
  std::string row_text(int r) const;

  int cursor_row = 0;
  int cursor_col = 0;
  int cursor_shape = 1;  // 0 hidden, 1 normal

  // ---- damage since the last present (read by the back ends) ------------
  // Whole-screen scroll-up rows (at most rows()).
  int scrolled() const { return scrolled_; }
  // Calls f(row, lo, hi) for every row with changed cells [lo, hi).
  template <class F>
  void for_each_dirty(F f) const {
    for (int p : dirty_) f(model_row(p), lo_[p], hi_[p]);
  }
  void clear_damage();
  // Marks every cell as changed (after the terminal lost its content).
  void mark_all();

  // ---- presenting ---------------------------------------------------------
  // Shows the damage through the back end now, unless a batch is open.
  void show();
  void set_backend(Backend* b) { backend_ = b; }
  Backend* backend() const { return backend_; }
  int batch_depth = 0;

 private:
  int phys(int r) const {
    int p = base_ + r;
    return p >= rows_ ? p - rows_ : p;
  }
  int model_row(int p) const {
    int r = p - base_;
    return r < 0 ? r + rows_ : r;
  }
  void touch(int r, int lo, int hi);

  int rows_;
  int cols_;
  int base_ = 0;  // physical index of model row 0
  std::vector<Cell> cells_;
  int scrolled_ = 0;
  std::vector<int> lo_, hi_;  // per physical row; lo >= hi: clean
  std::vector<int> dirty_;    // physical rows with changes
  Backend* backend_ = nullptr;
};

// The screen of the run (a 25 x 80 model without back end until the console
// starts).
Screen& screen();
// Replaces the screen (the console's start does this with the back end's size).
void reset_screen(int rows, int cols, Backend* backend);

// Holds back showing until the outermost batch ends; one operation made of
// several drawing steps (QOUT's two emits, a box) is then one write.
class ScreenBatch {
 public:
  ScreenBatch() { ++screen().batch_depth; }
  ~ScreenBatch();
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;
};

// ---- the operations ---------------------------------------------------------

// SCROLL(top, left, bottom, right, rows, columns): clears (rows and columns 0)
// or moves the rectangle; missing values as documented for the operation.
void scroll(std::optional<int> top = {}, std::optional<int> left = {},
            std::optional<int> bottom = {}, std::optional<int> right = {}, int rows = 0,
            int columns = 0);
// SETPOS: moves the cursor, without any limit check; returns `r`.
int setpos(int r, int c);
// DEVPOS: the device is the screen, so the same as SETPOS.
void devpos(int r, int c);
// DEVOUT: writes the bytes at the cursor in the standard colour, cut at the
// right edge; the cursor moves by the text's length, also past the edge.
void devout(std::string_view text);
int row();
int col();
int maxrow();
int maxcol();
// SETCURSOR: returns the previous shape; a value sets the shape.
int setcursor(std::optional<int> shape = {});
// SETCOLOR(): the colour string.
const std::string& setcolor();
// The attribute of a colour pair such as "W+/R", or -1 when it is not one.
int color_pair(std::string_view pair);
// Entry n (from 0) of a colour string, "" when missing.
std::string color_entry(std::string_view colors, int n);

// Screen text output: the bytes line output hands over (bell, backspace, LF,
// CR, CR LF, wrapping, scrolling).
void screen_text(std::string_view bytes);

// Draws text at (r, c) in `attr` without moving the cursor (entry fields,
// the insert indicator, boxes); shown at once unless in a batch.
void draw_text(int r, int c, std::string_view text, unsigned char attr);

}  // namespace tavix
