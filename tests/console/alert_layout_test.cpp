// The alert's line breaking and geometry, and its form on small screens.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/alert.h"
#include "console/alert_fixture.h"
#include "console/keys.h"

namespace tavix {
namespace {

using testing::AlertTest;
using testing::hand_over;
using testing::snapshot;

// Checks the alert's layout in two stages: first alert_layout() as a pure calculation, then
// alert() itself on screens at or below the smallest size for a box. The Layout table feeds
// LinesAndGeometry and needs no console. The other tests restart the AlertTest console at a small
// size, queue keys and compare what was drawn or written as text. Since start() replaces the back
// end, keys and hooks have to be set after it. The one-letter helpers build runs of known length,
// so a case can place a blank exactly on or just past a width limit.
std::string a(int n) {
  return std::string(static_cast<std::size_t>(n), 'a');
}
std::string b(int n) {
  return std::string(static_cast<std::size_t>(n), 'b');
}
std::string x(int n) {
  return std::string(static_cast<std::size_t>(n), 'x');
}

// The order fixes the results of alert(): 1, 2 and 3. With a blank on both sides the texts take 6,
// 7 and 9 columns, and with two columns between neighbours 26 in all, which makes the box 28 wide
// inside when the message is shorter.
const std::vector<std::string> kQRD = {"Quit", "Retry", "Default"};

struct LayoutCase {
  const char* name;
  std::string text;
  std::vector<std::string> choices;
  int rows, cols;
  std::vector<std::string> lines;
  // Columns for the text, without frame and margins: the box spans width + 4 columns. For
  // ti_open_error 37 gives 41 columns, and (80 - 41) / 2 = 19 is the left edge.
  int width;
  // Cells of the frame itself, so both ends count. The height is the number of lines + 4: two
  // lines make 6 rows, and (25 - 6) / 2 = 9 gives rows 9 to 14.
  int top, left, bottom, right;
  // Column of the first character of each line, centred within width. An odd remainder puts the
  // extra blank on the left: "x" in 28 columns starting at 26 stands at 26 + 14 = 40.
  std::vector<int> line_cols;
  // Column of the blank before each choice, not of its first letter. Here an odd remainder is
  // rounded down: 26 columns of choices in 37 start at 21 + 5 = 26.
  std::vector<int> choice_cols;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

// Derives from TestWithParam and not from AlertTest, because the layout depends on its arguments
// alone and no console has to be running.
class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, LinesAndGeometry) {
  const LayoutCase& c = GetParam();
  AlertLayout lay = alert_layout(c.text, c.choices, c.rows, c.cols);
  EXPECT_EQ(lay.lines, c.lines);
  EXPECT_EQ(lay.width, c.width);
  EXPECT_EQ(lay.top, c.top);
  EXPECT_EQ(lay.left, c.left);
  EXPECT_EQ(lay.bottom, c.bottom);
  EXPECT_EQ(lay.right, c.right);
  // The table has no field for this row because it follows from the box: the choices stand
  // directly above the bottom frame, as on row 13 for bottom 14.
  EXPECT_EQ(lay.choices_row, c.bottom - 1);
  EXPECT_EQ(lay.line_cols, c.line_cols);
  EXPECT_EQ(lay.choice_cols, c.choice_cols);
}

// On 80 columns the preferred width P is 57 and the maximum M is 76. A blank with 57 characters
// before it still breaks the line; with 58 before it, a text of 64 stays whole because it fits in
// M. A text of 87 is beyond M and breaks at its first blank, after 60, while 170 characters
// without a blank split into 76, 76 and 18. Ten choices need more than M: the width stops at 76,
// but their columns run on in steps of 10, from 3 to 93, past the screen's edge.
INSTANTIATE_TEST_SUITE_P(
    Table, Layout,
    ::testing::Values(
        LayoutCase{"ti_open_error",
                   "Error DBFNTX/1001  Open error: ti.dbf;(DOS Error 2)",
                   kQRD,
                   25,
                   80,
                   {"Error DBFNTX/1001  Open error: ti.dbf", "(DOS Error 2)"},
                   37,
                   9,
                   19,
                   14,
                   59,
                   {21, 33},
                   {26, 34, 43}},
        LayoutCase{
            "short_single_line", "Hello", {"Ok"}, 25, 80, {"Hello"}, 9, 10, 33, 14, 45, {37}, {37}},
        LayoutCase{"single_line_widened_at_most_to_P",
                   a(55),
                   {"Ok"},
                   25,
                   80,
                   {a(55)},
                   57,
                   10,
                   9,
                   14,
                   69,
                   {12},
                   {37}},
        LayoutCase{"single_line_of_P_not_widened",
                   a(57),
                   {"Ok"},
                   25,
                   80,
                   {a(57)},
                   57,
                   10,
                   9,
                   14,
                   69,
                   {11},
                   {37}},
        LayoutCase{"broken_at_the_last_blank_within_P",
                   a(50) + " " + b(10),
                   {"Quit"},
                   25,
                   80,
                   {a(50), b(10)},
                   50,
                   9,
                   13,
                   14,
                   66,
                   {15, 35},
                   {37}},
        LayoutCase{"blank_with_P_characters_before_it",
                   a(57) + " " + b(5),
                   {"Quit"},
                   25,
                   80,
                   {a(57), b(5)},
                   57,
                   9,
                   9,
                   14,
                   69,
                   {11, 37},
                   {36}},
        LayoutCase{"no_blank_within_P_and_not_beyond_M",
                   a(58) + " " + b(5),
                   {"Quit"},
                   25,
                   80,
                   {a(58) + " " + b(5)},
                   64,
                   10,
                   6,
                   14,
                   73,
                   {8},
                   {37}},
        LayoutCase{"beyond_M_broken_at_its_first_blank",
                   a(60) + " " + b(5) + " " + x(20),
                   {"Quit"},
                   25,
                   80,
                   {a(60), b(5) + " " + x(20)},
                   60,
                   9,
                   8,
                   14,
                   71,
                   {10, 27},
                   {37}},
        LayoutCase{"no_blank_broken_after_M",
                   x(170),
                   {"Quit"},
                   25,
                   80,
                   {x(76), x(76), x(18)},
                   76,
                   9,
                   0,
                   15,
                   79,
                   {2, 2, 31},
                   {37}},
        LayoutCase{"rest_broken_the_same_way",
                   a(50) + " " + b(50) + " " + x(10),
                   {"Quit"},
                   25,
                   80,
                   {a(50), b(50), x(10)},
                   50,
                   9,
                   13,
                   15,
                   66,
                   {15, 15, 35},
                   {37}},
        LayoutCase{"semicolons_break_lines",
                   "one;two;;three",
                   {"Ok"},
                   25,
                   80,
                   {"one", "two", "", "three"},
                   6,
                   8,
                   35,
                   15,
                   44,
                   {39, 39, 40, 38},
                   {38}},
        LayoutCase{"lines_beyond_rows_minus_4_not_shown",
                   "1;2;3;4;5;6;7;8",
                   {"Quit"},
                   10,
                   80,
                   {"1", "2", "3", "4", "5", "6"},
                   8,
                   0,
                   34,
                   9,
                   45,
                   {40, 40, 40, 40, 40, 40},
                   {37}},
        LayoutCase{"choices_wider_than_the_message",
                   "x",
                   kQRD,
                   25,
                   80,
                   {"x"},
                   28,
                   10,
                   24,
                   14,
                   55,
                   {40},
                   {27, 35, 44}},
        LayoutCase{"choices_at_most_M_wide",
                   "Pick",
                   std::vector<std::string>(10, "Choice"),
                   25,
                   80,
                   {"Pick"},
                   76,
                   10,
                   0,
                   14,
                   79,
                   {38},
                   {3, 13, 23, 33, 43, 53, 63, 73, 83, 93}},
        LayoutCase{"forty_columns",
                   a(20) + " " + b(20),
                   {"Quit"},
                   25,
                   40,
                   {a(20), b(20)},
                   20,
                   9,
                   8,
                   14,
                   31,
                   {10, 10},
                   {17}},
        LayoutCase{"five_rows_one_line",
                   "Error X;(DOS Error 2)",
                   kQRD,
                   5,
                   80,
                   {"Error X"},
                   28,
                   0,
                   24,
                   4,
                   55,
                   {37},
                   {27, 35, 44}},
        LayoutCase{"five_columns",
                   "ab c",
                   {"Ok"},
                   25,
                   5,
                   {"a", "b", "c"},
                   1,
                   9,
                   0,
                   15,
                   4,
                   {2, 2, 2},
                   {3}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A 5 x 80 screen still has room for a box of one line.
TEST_F(AlertTest, FiveRowsStillGetABox) {
  // Frame, empty row and choices take four rows, so five leave one for the message and "(DOS Error
  // 2)" is dropped.
  start(5, 80);
  record_waits();
  backend->press_when_waiting('d');
  EXPECT_EQ(alert("Error X;(DOS Error 2)", kQRD), 3);
  // The shot was taken while the box was up; by now alert() has returned. ASSERT stops here if
  // there is none, before shots[0] is read.
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].at(0, 24).ch, 218);
  EXPECT_EQ(shots[0].at(4, 55).ch, 217);
  EXPECT_EQ(shots[0].text(1, 37, 7), "Error X");
  // Row 3 is bottom - 1, and the text begins with the blank that choice_cols points to.
  EXPECT_EQ(shots[0].text(3, 27, 6), " Quit ");
}

struct SmallCase {
  const char* name;
  int rows, cols;
  // Arrive one per wait. An empty list stands for input that has ended.
  std::vector<int> keys;
  // Number of the choice from 1, or 0 for Esc. Ended input gives 1, the first choice.
  int result;
  std::string written;  // what went through screen text output
};
void PrintTo(const SmallCase& c, std::ostream* os) {
  *os << c.name;
}

// AlertTest is already a ::testing::Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SmallScreen : public AlertTest, public ::testing::WithParamInterface<SmallCase> {};

TEST_P(SmallScreen, TextInsteadOfABox) {
  const SmallCase& c = GetParam();
  // SetUp() has already started a 25 x 80 console; this one takes its place before any key is
  // queued.
  start(c.rows, c.cols);
  scroll();
  setpos(1, 0);
  for (int k : c.keys) backend->press_when_waiting(k);
  EXPECT_EQ(alert("Error X;(DOS Error 2)", kQRD), c.result);
  EXPECT_EQ(backend->line_bytes, c.written);
  // The text form leaves mouse reporting off, and a press that arrives all the same is passed over
  // like Enter.
  EXPECT_EQ(backend->mouse_switched_on, 0);
}

// The choices follow the last line after one blank, and a blank precedes the echo. A letter that
// chooses is echoed; Esc and the end of input add nothing.
const std::string kSmallText = "Error X\r\n(DOS Error 2) (Quit, Retry, Default) ";

INSTANTIATE_TEST_SUITE_P(
    Table, SmallScreen,
    ::testing::Values(
        SmallCase{"r_echoed", 4, 80, {'r'}, 2, kSmallText + "r"},
        SmallCase{"D_echoed", 4, 80, {'D'}, 3, kSmallText + "D"},
        SmallCase{"other_keys_ignored",
                  4,
                  80,
                  {key::kEnter, ' ', 'x', key::kRight, key::mouse_press(2, 16), 'q'},
                  1,
                  kSmallText + "q"},
        SmallCase{"esc", 4, 80, {key::kEsc}, 0, kSmallText},
        SmallCase{"end_of_input_quits", 4, 80, {}, 1, kSmallText},
        SmallCase{"three_rows", 3, 80, {'q'}, 1, kSmallText + "q"},
        // Four columns: preferred and maximum width 1, so a line without
        // blanks breaks after every character.
        SmallCase{
            "four_columns",
            25,
            4,
            {'d'},
            3,
            "E\r\nr\r\nr\r\no\r\nr\r\nX\r\n(\r\nD\r\nO\r\nS\r\nE\r\nr\r\nr\r\no\r\nr\r\n2\r\n) "
            "(Quit, Retry, Default) d"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(AlertTest, SmallScreenTextOnTheScreen) {
  start(4, 80);
  // start() filled the screen with letters, while the rows expected below end in a blank, so the
  // fill has to go first.
  scroll();
  setpos(1, 0);
  backend->press_when_waiting('r');
  alert("Error X;(DOS Error 2)", kQRD);
  EXPECT_EQ(screen().row_text(1).substr(0, 8), "Error X ");
  EXPECT_EQ(screen().row_text(2).substr(0, 39), "(DOS Error 2) (Quit, Retry, Default) r ");
  EXPECT_EQ(row(), 2);
  // The second row is 13 characters of message, a blank, 22 of choices and a blank, so the echoed
  // r stands in column 37 and the cursor behind it.
  EXPECT_EQ(col(), 38);
}

// Through the handler on a small screen: Esc shows the text again, q quits.
TEST_F(AlertTest, SmallScreenHandlerShowsAgainAfterEsc) {
  start(4, 80);
  scroll();
  setpos(0, 0);
  backend->press_when_waiting(key::kEsc);
  backend->press_when_waiting('q');
  Error e = testing::ti_open_error();
  testing::Outcome o = hand_over(e);
  const std::string once =
      "Error DBFNTX/1001  Open error: ti.dbf\r\n(DOS Error 2) (Quit, Retry, Default) ";
  // Esc is not echoed, so the second showing follows the first without anything between them.
  EXPECT_EQ(backend->line_bytes, once + once + "q");
  EXPECT_TRUE(o.ended);
  // On standard error the lines are joined by a blank in place of the semicolon. No "Called from"
  // line follows, as the test puts no procedure on the call stack.
  EXPECT_EQ(o.stderr_bytes, "\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)");
}

}  // namespace
}  // namespace tavix
