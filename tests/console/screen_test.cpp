// The screen model and its operations: screen text output, DEVOUT, SCROLL,
// the cursor, and the damage the back ends are shown.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "support/case_names.h"

namespace tavix {
namespace {

using testing::ConsoleTest;

// Screen text output on a 5 x 10 screen.
struct TextCase {
  const char* name;
  int row, col;  // cursor before
  std::string bytes;
  std::vector<std::string> rows;  // expected rows 0-4, trailing blanks cut
  int end_row, end_col;
};
// gtest finds this overload through the argument's namespace and prints a failing case by name
// instead of as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

// Serves both the table (TEST_P) and the plain bell test (TEST_F). The latter must not call
// GetParam(), which is valid only in a parameterised test.
class ScreenText : public ConsoleTest, public ::testing::WithParamInterface<TextCase> {
 protected:
  // Replaces the default 25 x 80 screen, so a few bytes are enough to reach the wrap and scroll
  // edges.
  void SetUp() override { start(5, 10); }
};

TEST_P(ScreenText, WritesAndMoves) {
  const TextCase& c = GetParam();
  // A letter in column 0 marks each row, so a scroll or an overwrite shows up in the expected
  // rows.
  for (int r = 0; r < 5; ++r) draw_text(r, 0, std::string(1, static_cast<char>('A' + r)), 7);
  // Set after the drawing, so that the case decides where the text starts. The position may lie
  // off the screen: 9, 30 is accepted here, and screen_text brings it to 4, 9 before writing.
  setpos(c.row, c.col);
  screen_text(c.bytes);
  std::vector<std::string> rows;
  for (int r = 0; r < 5; ++r) rows.push_back(text(r));
  EXPECT_EQ(rows, c.rows) << c.name;
  EXPECT_EQ(cursor(), std::make_pair(c.end_row, c.end_col)) << c.name;
}

// The wrap happens as soon as the last column is filled, not at the next character. With "xyz"
// from 4, 8, x and y take columns 8 and 9, the screen scrolls at once, and z lands at 4, 0. For
// the same reason ten characters from 0, 0 leave the cursor at 1, 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenText,
    ::testing::Values(
        TextCase{"plain text", 1, 2, "xy", {"A", "B xy", "C", "D", "E"}, 1, 4},
        TextCase{"cr lf moves to the next row", 1, 5, "\r\nz", {"A", "B", "z", "D", "E"}, 2, 1},
        TextCase{"lf alone also goes to column 0", 1, 5, "\nz", {"A", "B", "z", "D", "E"}, 2, 1},
        TextCase{"cr alone returns", 1, 5, "\rz", {"A", "z", "C", "D", "E"}, 1, 1},
        TextCase{"cr lf on the last row scrolls", 4, 3, "\r\n", {"B", "C", "D", "E", ""}, 4, 0},
        TextCase{"two line ends at the bottom scroll twice",
                 4,
                 0,
                 "\r\n\r\nq",
                 {"C", "D", "E", "", "q"},
                 4,
                 1},
        TextCase{"long text wraps, last column kept",
                 1,
                 0,
                 "0123456789ab",
                 {"A", "0123456789", "ab", "D", "E"},
                 2,
                 2},
        TextCase{
            "wrap on the last row scrolls", 4, 8, "xyz", {"B", "C", "D", "E       xy", "z"}, 4, 1},
        TextCase{"exactly full row wraps to next",
                 0,
                 0,
                 "0123456789",
                 {"0123456789", "B", "C", "D", "E"},
                 1,
                 0},
        TextCase{"backspace blanks the cell left", 1, 0, "xy\bz", {"A", "xz", "C", "D", "E"}, 1, 2},
        TextCase{"backspace at column 0 goes up", 2, 0, "\b", {"A", "B", "C", "D", "E"}, 1, 9},
        TextCase{"backspace at the top left stays", 0, 0, "\bq", {"q", "B", "C", "D", "E"}, 0, 1},
        TextCase{"cursor beyond the screen is clamped",
                 9,
                 30,
                 "w",
                 {"B", "C", "D", "E        w", ""},
                 4,
                 0},
        TextCase{"every other byte is a character",
                 0,
                 0,
                 std::string("\x01\x1a", 2),
                 {"\x01\x1a", "B", "C", "D", "E"},
                 0,
                 2}),
    testing::CaseName());

// The bell byte takes no cell and is passed to the back end as a sound, unlike the control bytes
// of the table's last case.
TEST_F(ScreenText, BellSoundsOnceTheTextIsShown) {
  screen_text("ab\a");
  EXPECT_EQ(backend->bells, 1);
  EXPECT_EQ(text(0), "ab");
}

TEST_F(ConsoleTest, ScrollAndSetposGiveABlankScreenInStandardColour) {
  draw_text(3, 3, "xyz", 112);
  scroll();
  setpos(0, 0);
  // Compares whole cells, so the attribute 112 drawn above must have gone back to 7 as well.
  // ASSERT stops at the first wrong cell instead of reporting up to 2000.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(screen().at(r, c), (Cell{' ', 7}));
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

struct ScrollCase {
  // An empty optional stands for an omitted argument. An omitted bottom or right reaches the last
  // row or column.
  std::optional<int> top, left, bottom, right;
  // Both ends are inclusive, so r1 below r0 describes an empty rectangle.
  int r0, c0, r1, c1;  // the rectangle that must be blank
};
// "top 22 left 3 bottom 22 right none"
std::string scroll_name(const ScrollCase& k) {
  auto edge = [](const char* name, std::optional<int> v) {
    // Test names in gtest may hold letters, digits and underscores, so the sign is spelled out: -4
    // gives "minus 4". The empty check must come first, because *v needs a value.
    std::string n = !v ? "none" : *v < 0 ? "minus " + std::to_string(-*v) : std::to_string(*v);
    return std::string(name) + " " + n;
  };
  return edge("top", k.top) + " " + edge("left", k.left) + " " + edge("bottom", k.bottom) + " " +
         edge("right", k.right);
}
void PrintTo(const ScrollCase& k, std::ostream* os) {
  *os << scroll_name(k);
}

class ScrollClamps : public ConsoleTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollClamps, BlanksExactlyTheClampedRectangle) {
  const ScrollCase& k = GetParam();
  // Fills the whole screen, so a cell blanked outside the rectangle shows as well as one missed
  // inside it.
  for (int r = 0; r < 25; ++r) draw_text(r, 0, std::string(80, 'x'), 7);
  setpos(5, 5);
  scroll(k.top, k.left, k.bottom, k.right);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      // For top 3 and bottom -1 the expected rows run from 3 to 2, so no cell is inside and the
      // screen must stay full of x.
      bool inside = r >= k.r0 && r <= k.r1 && c >= k.c0 && c <= k.c1;
      ASSERT_EQ(screen().at(r, c).ch, inside ? ' ' : 'x') << r << "," << c;
    }
  EXPECT_EQ(cursor(), std::make_pair(5, 5));  // the cursor does not move
}

// A start beyond the screen is pulled back to its edge: 30, 100 with no bottom or right blanks the
// single cell 24, 79.
INSTANTIATE_TEST_SUITE_P(Table, ScrollClamps,
                         ::testing::Values(ScrollCase{22, 3, 22, {}, 22, 3, 22, 79},
                                           ScrollCase{-4, -9, 2, 2, 0, 0, 2, 2},
                                           ScrollCase{30, 100, {}, {}, 24, 79, 24, 79},
                                           ScrollCase{3, 3, -1, 200, 3, 3, 2, 79},
                                           ScrollCase{10, 10, 99, 99, 10, 10, 24, 79}),
                         [](const auto& tc) { return testing::case_name(scroll_name(tc.param)); });

TEST_F(ConsoleTest, ScrollMovesTheRectangleWhenAsked) {
  start(4, 4);
  for (int r = 0; r < 4; ++r) draw_text(r, 0, std::string(4, static_cast<char>('a' + r)), 7);
  // A positive row count moves the contents up. In columns 1-2 the "cc" of row 2 replaces the "bb"
  // of row 1 and leaves blanks behind; columns 0 and 3 lie outside and stay.
  scroll(1, 1, 2, 2, 1);
  EXPECT_EQ(text(1), "bccb");
  EXPECT_EQ(text(2), "c  c");
  scroll({}, {}, {}, {}, 0, -1);  // the whole screen one column right
  EXPECT_EQ(text(0), " aaa");
}

TEST_F(ConsoleTest, DevoutCutsAtTheEdgeButTheCursorGoesOn) {
  start(25, 40);
  devpos(15, 1);
  devout("How many years included in the moving interval?");
  EXPECT_EQ(text(15), " How many years included in the moving i");
  // The text has 47 characters: from column 1 the cursor ends at 48, although only 39 of them fit.
  EXPECT_EQ(cursor(), std::make_pair(15, 48));
  // Relative positioning builds on the column past the edge, so clamping the cursor in devout
  // would break it.
  setpos(row(), col() + 1);
  EXPECT_EQ(col(), 49);
}

TEST_F(ConsoleTest, DevoutWritesControlBytesAsCharactersAndNoWrap) {
  setpos(2, 78);
  devout("a\r\nb");
  EXPECT_EQ(screen().at(2, 78).ch, 'a');
  EXPECT_EQ(screen().at(2, 79).ch, '\r');
  EXPECT_EQ(text(3), "");
  // Four bytes from column 78 give 82; the last two are cut but still counted.
  EXPECT_EQ(cursor(), std::make_pair(2, 82));
}

TEST_F(ConsoleTest, PositionsOutsideTheScreenAreNoErrors) {
  // The requested row comes back unclamped, and the cursor keeps both values, so "zz" moves it
  // from 500 to 502.
  EXPECT_EQ(setpos(-3, 500), -3);
  devout("zz");
  EXPECT_EQ(cursor(), std::make_pair(-3, 502));
  draw_text(99, 0, "q", 7);
  EXPECT_EQ(maxrow(), 24);
  EXPECT_EQ(maxcol(), 79);
}

TEST_F(ConsoleTest, SetcursorReturnsThePreviousShape) {
  // Without an argument the shape is only queried; with one, the old shape is returned and the new
  // one takes effect.
  EXPECT_EQ(setcursor(), 1);
  EXPECT_EQ(setcursor(0), 1);
  EXPECT_EQ(setcursor(), 0);
  EXPECT_EQ(setcursor(1), 0);
}

TEST_F(ConsoleTest, ColourStringAndPairs) {
  EXPECT_EQ(setcolor(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(color_pair("W/N"), 7);
  EXPECT_EQ(color_pair("N/W"), 112);
  EXPECT_EQ(color_pair("W+/N"), 15);
  // A pair is the foreground plus 16 times the background, and "+" adds 8 to the foreground: 7 + 8
  // + 16 * 4 = 79. An unknown letter or a missing background gives -1.
  EXPECT_EQ(color_pair("W+/R"), 79);
  EXPECT_EQ(color_pair("W+/B"), 31);
  EXPECT_EQ(color_pair("Q/N"), -1);
  EXPECT_EQ(color_pair("W"), -1);
  // Entries count from 0, so 4 is the fifth; an index past the last gives an empty string.
  EXPECT_EQ(color_entry(setcolor(), 4), "N/W");
  EXPECT_EQ(color_entry(setcolor(), 7), "");
}

TEST_F(ConsoleTest, StartTakesTheConsolesCursor) {
  start(30, 100, 7, 12);
  EXPECT_EQ(cursor(), std::make_pair(7, 12));
  EXPECT_EQ(maxrow(), 29);
  EXPECT_EQ(maxcol(), 99);
}

// The damage the back end is shown: a whole-screen scroll as a count, and
// only the rows that changed.
TEST(ScreenDamage, ScrollIsACountAndOnlyChangedRowsAreDirty) {
  Screen s(5, 10);
  s.put_text(1, 2, "ab", 7);
  // Drops the damage of the setup, so that what follows reports just the scroll and the later
  // write.
  s.clear_damage();
  s.scroll_up(1);
  s.put_text(4, 0, "z", 7);
  EXPECT_EQ(s.scrolled(), 1);
  std::vector<std::pair<int, int>> dirty;
  // Row 4 is dirty over its full 10 columns, not just under the "z", because the scroll brought in
  // a fresh blank row. Row 0 now holds "ab" but is not listed: the scroll count accounts for it.
  s.for_each_dirty([&](int r, int lo, int hi) { dirty.push_back({r, hi - lo}); });
  EXPECT_EQ(dirty, (std::vector<std::pair<int, int>>{{4, 10}}));
  EXPECT_EQ(s.row_text(0).substr(2, 2), "ab");
  s.clear_damage();
  // Scrolling by more than the height is capped at the 5 rows there are and leaves the screen
  // blank.
  s.scroll_up(7);
  EXPECT_EQ(s.scrolled(), 5);
  EXPECT_EQ(s.row_text(0), std::string(10, ' '));
}

TEST_F(ConsoleTest, QoutIsShownOnceAndBatchesHoldBack) {
  // Taken as a baseline, since the fixture may already have presented.
  int before = backend->presents;
  qout("line");
  EXPECT_EQ(backend->presents, before + 1);
  {
    // While the batch lives, drawing is not presented; its end at the closing brace presents both
    // rows at once. The last check must therefore stand outside the block.
    ScreenBatch b;
    draw_text(0, 0, "x", 7);
    draw_text(1, 0, "y", 7);
    EXPECT_EQ(backend->presents, before + 1);
  }
  EXPECT_EQ(backend->presents, before + 2);
}

}  // namespace
}  // namespace tavix
