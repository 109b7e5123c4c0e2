// The error alert on the in-memory console: the box of the open error of
// ti.dbf, the keys and the mouse, the restored screen, single choices, the
// report after Quit.
#include "console/alert.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "console/alert_fixture.h"
#include "console/cancel.h"
#include "console/keys.h"
#include "core/valueops.h"
#include "support/error_recorder.h"

namespace tavix {
namespace {

using testing::AlertTest;
using testing::hand_over;
using testing::is_error;
using testing::Outcome;
using testing::Snapshot;
using testing::snapshot;
using testing::ti_open_error;

// Call lines run from the innermost call outwards, and each ends in two blanks. The text matches
// only while a test has TAVIX at 24 and DBUSEAREA on the call stack.
const char kTiReport[] =
    "\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)"
    "\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ";

// The frame and the inside of the box spanning rows top..bottom, columns
// left..right: all W+/R but the current choice (W+/B).
void expect_box(const Snapshot& s, int top, int left, int bottom, int right) {
  // Cells hold code page 437 characters: 218, 191, 217 and 192 are the corners clockwise from the
  // top left, 196 and 179 the horizontal and vertical lines.
  EXPECT_EQ(s.at(top, left).ch, 218);
  EXPECT_EQ(s.at(top, right).ch, 191);
  EXPECT_EQ(s.at(bottom, right).ch, 217);
  EXPECT_EQ(s.at(bottom, left).ch, 192);
  for (int c = left + 1; c < right; ++c) {
    EXPECT_EQ(s.at(top, c).ch, 196) << c;
    EXPECT_EQ(s.at(bottom, c).ch, 196) << c;
  }
  for (int r = top + 1; r < bottom; ++r) {
    EXPECT_EQ(s.at(r, left).ch, 179) << r;
    EXPECT_EQ(s.at(r, right).ch, 179) << r;
  }
  // Cells in the current colour are passed over wherever they stand, so this loop does not prove
  // that the right choice is marked; expect_current() does that for the box of ti.dbf.
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (s.at(r, c).attr != kAlertCurrentColor) {
        EXPECT_EQ(s.at(r, c).attr, kAlertColor) << r << "," << c;
      }
}

// Every cell outside the rectangle is as it was.
void expect_outside_unchanged(const Snapshot& s, const Snapshot& before, int top, int left,
                              int bottom, int right) {
  // The bounds repeat the 25 by 80 screen of AlertTest::SetUp(). ASSERT_EQ leaves only this
  // helper, so one differing cell is reported and the calling test goes on.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (r < top || r > bottom || c < left || c > right) {
        ASSERT_EQ(s.at(r, c), before.at(r, c)) << r << "," << c;
      }
}

// Fits only the box of ti.dbf, with its choices on row 13. Each choice is painted with one blank
// on either side: Quit covers columns 26-31, Retry 34-40, Default 43-51, and the two columns
// between neighbours belong to none.
void expect_current(const Snapshot& s, int current) {
  const int cols[] = {26, 34, 43};
  const int widths[] = {6, 7, 9};
  for (int i = 0; i < 3; ++i)
    for (int c = cols[i]; c < cols[i] + widths[i]; ++c)
      EXPECT_EQ(s.at(13, c).attr, i == current ? kAlertCurrentColor : kAlertColor)
          << "choice " << i << " column " << c;
}

TEST_F(AlertTest, OpenErrorOfTiShowsTheBoxAndQuitWritesTheReport) {
  Procedure p("TAVIX");
  p.at(24);
  Builtin b("DBUSEAREA");
  // Taken before the alert opens: the fixture's letter pattern makes a cell that is not put back
  // show up in the comparison at the end.
  const Snapshot before = snapshot(backend);
  const int presents = backend->presents;
  record_waits();
  // The key arrives only after on_wait has run, so the recorded snapshot shows the finished box
  // and not the screen after the answer.
  backend->press_when_waiting('q');
  Error e = ti_open_error();
  Outcome o = hand_over(e);

  ASSERT_EQ(shots.size(), 1u);
  const Snapshot& box = shots[0];
  // The longest line has 37 characters; a blank on each side and the frame make 41 columns.
  // Centred in 80 that starts at column 19 (39 / 2 rounded down) and ends at 59. Six rows in 25
  // start at row 9 in the same way.
  expect_box(box, 9, 19, 14, 59);
  expect_outside_unchanged(box, before, 9, 19, 14, 59);
  EXPECT_EQ(box.text(10, 20, 39), " Error DBFNTX/1001  Open error: ti.dbf ");
  EXPECT_EQ(box.text(11, 20, 39), std::string(13, ' ') + "(DOS Error 2)" + std::string(13, ' '));
  EXPECT_EQ(box.text(12, 20, 39), std::string(39, ' '));
  EXPECT_EQ(box.text(13, 20, 39), "       Quit    Retry    Default        ");
  EXPECT_EQ(box.text(13, 26, 6), " Quit ");
  EXPECT_EQ(box.text(13, 34, 7), " Retry ");
  EXPECT_EQ(box.text(13, 43, 9), " Default ");
  expect_current(box, 0);
  EXPECT_EQ(box.cursor_shape, 0);
  EXPECT_TRUE(box.mouse);
  // The box is one write.
  EXPECT_EQ(backend->presents - presents, 2);  // the box, then the restored screen

  EXPECT_EQ(snapshot(backend), before);  // screen, cursor and shape back; mouse off
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(errorlevel(), 1);
  EXPECT_EQ(o.stderr_bytes, kTiReport);
}

TEST_F(AlertTest, EscShowsTheSameAlertAgain) {
  record_waits();
  backend->press_when_waiting(key::kEsc);
  backend->press_when_waiting(key::kEsc);
  backend->press_when_waiting('q');
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  ASSERT_EQ(shots.size(), 3u);
  // Snapshots compare cells, cursor and mouse state, so equality also shows that Quit is the
  // current choice again each time.
  EXPECT_EQ(shots[1], shots[0]);
  EXPECT_EQ(shots[2], shots[0]);
  // Mouse reporting goes on once per showing: Esc closes the alert and opens a new one, it does
  // not keep the old one waiting.
  EXPECT_EQ(backend->mouse_switched_on, 3);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(e.tries, 1);  // one hand-over: Esc is not a retry
}

// One row of the key table. answer is compared only when quits is false; rows that quit carry
// Default just to fill the field.
struct KeysCase {
  const char* name;
  std::vector<int> keys;
  bool quits;
  Answer::Kind answer;
};
// GoogleTest finds this by argument lookup and prints the row's name in place of the raw bytes of
// the struct.
void PrintTo(const KeysCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one AlertTest already has.
class AlertKeys : public AlertTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(AlertKeys, ChooseAndRestore) {
  const KeysCase& k = GetParam();
  Procedure p("TAVIX");
  p.at(24);
  Builtin b("DBUSEAREA");
  const Snapshot before = snapshot(backend);
  // One key per wait, so each is handled before the next arrives, as with someone typing.
  for (int key : k.keys) backend->press_when_waiting(key);
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_EQ(o.ended, k.quits);
  if (k.quits) {
    EXPECT_EQ(o.stderr_bytes, kTiReport);
  } else {
    EXPECT_EQ(o.answer, k.answer);
    EXPECT_EQ(o.stderr_bytes, "");
    EXPECT_EQ(errorlevel(), 0);
  }
  EXPECT_EQ(snapshot(backend), before);
  EXPECT_TRUE(is_error(e, {.tries = 1}));
}

// Presses count row and column from 0. Retry's letters stand in columns 35-39, so these two hit
// its first and last letter; 27 is the Q of Quit and 44 the D of Default.
const int kRetryText = key::mouse_press(13, 35);
const int kRetryLast = key::mouse_press(13, 39);
const int kQuitText = key::mouse_press(13, 27);
const int kDefaultText = key::mouse_press(13, 44);

// Moves start from Quit and wrap at both ends: Left gives Default, Shift-Tab twice gives Default
// and then Retry, Right three times comes back to Quit. In the row beside the texts, columns 31,
// 34 and 40 are the blanks painted with Quit and Retry; a press there chooses nothing, since only
// the letters count.
INSTANTIATE_TEST_SUITE_P(
    Table, AlertKeys,
    ::testing::Values(
        KeysCase{"q", {'q'}, true, Answer::Default}, KeysCase{"Q", {'Q'}, true, Answer::Default},
        KeysCase{"enter", {key::kEnter}, true, Answer::Default},
        KeysCase{"space", {' '}, true, Answer::Default}, KeysCase{"r", {'r'}, false, Answer::Retry},
        KeysCase{"R", {'R'}, false, Answer::Retry}, KeysCase{"d", {'d'}, false, Answer::Default},
        KeysCase{"D", {'D'}, false, Answer::Default},
        KeysCase{"right enter", {key::kRight, key::kEnter}, false, Answer::Retry},
        KeysCase{"tab tab space", {key::kTab, key::kTab, ' '}, false, Answer::Default},
        KeysCase{"left wraps", {key::kLeft, key::kEnter}, false, Answer::Default},
        KeysCase{
            "shift tab twice", {key::kShiftTab, key::kShiftTab, key::kEnter}, false, Answer::Retry},
        KeysCase{"right wraps",
                 {key::kRight, key::kRight, key::kRight, key::kEnter},
                 true,
                 Answer::Default},
        KeysCase{"ignored keys",
                 {'x', '1', key::kF1, key::kUp, key::kDown, key::kHome, 'd'},
                 false,
                 Answer::Default},
        KeysCase{"mouse on retry", {kRetryText}, false, Answer::Retry},
        KeysCase{"mouse on retry's last letter", {kRetryLast}, false, Answer::Retry},
        KeysCase{"mouse on quit", {kQuitText}, true, Answer::Default},
        KeysCase{"mouse beside the texts, then on default",
                 {key::mouse_press(13, 34), key::mouse_press(13, 31), key::mouse_press(13, 40),
                  key::mouse_press(12, 36), key::mouse_press(0, 0), kDefaultText},
                 false,
                 Answer::Default}),
    [](const auto& tc) {
      // Test names may hold only letters, digits and underscores, so "right enter" becomes
      // right_enter. Names that begin with a capital get a suffix, which sets "Q" further apart
      // from "q".
      std::string n = tc.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n + (std::isupper(static_cast<unsigned char>(tc.param.name[0])) ? "_upper" : "");
    });

TEST_F(AlertTest, CurrentChoiceIsRedrawnInOneWritePerChange) {
  std::vector<int> presents;
  // Sets its own hook instead of record_waits(), because on_wait holds one function and the write
  // count is needed at the same moment as the snapshot.
  backend->on_wait = [&](int) {
    shots.push_back(snapshot(backend));
    presents.push_back(backend->presents);
  };
  // The braced list must have a single element type, hence int{'x'} among the key codes.
  for (int k : {key::kRight, int{'x'}, key::kRight, key::kLeft, key::kEnter})
    backend->press_when_waiting(k);
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_EQ(o.answer, Answer::Retry);
  ASSERT_EQ(shots.size(), 5u);
  expect_current(shots[0], 0);
  expect_current(shots[1], 1);
  expect_current(shots[2], 1);  // x changed nothing
  expect_current(shots[3], 2);
  expect_current(shots[4], 1);
  // The effect of key n shows at wait n + 1. The current choice goes 0, 1, 1, 2, 1, so the third
  // wait, after x, must find no new write.
  EXPECT_EQ(presents[1] - presents[0], 1);
  EXPECT_EQ(presents[2] - presents[1], 0);
  EXPECT_EQ(presents[3] - presents[2], 1);
  EXPECT_EQ(presents[4] - presents[3], 1);
}

TEST_F(AlertTest, KeysAlreadyWaitingAreTakenLikeNewOnes) {
  backend->press(key::kEnter);  // pressed while the program was still busy
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_TRUE(o.ended);
  // Queued keys are read before any wait begins, so the hook is never called; Enter takes Quit,
  // the first choice.
  EXPECT_EQ(backend->waits, 0);
}

TEST_F(AlertTest, EndOfInputChoosesQuit) {
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 1);
  // Also after the current choice was moved and Esc pressed.
  backend->press({key::kRight, key::kEsc});
  // Right moves to Retry and Esc opens the alert afresh; then the input ends, and the result is
  // Quit, not Retry.
  Error again = ti_open_error();
  EXPECT_TRUE(hand_over(again).ended);
}

// An error that allows neither Retry nor Default: one choice, Quit.
TEST_F(AlertTest, SingleChoiceQuit) {
  for (std::vector<int> keys :
       {std::vector<int>{key::kEnter}, std::vector<int>{' '}, std::vector<int>{'q'},
        std::vector<int>{'r', 'd', key::kRight, key::kLeft, 'Q'}}) {
    shots.clear();
    record_waits();
    for (int k : keys) backend->press_when_waiting(k);
    // Built anew in each round, so its call stack entry is gone before the next round and the
    // report keeps a single call line.
    Procedure p("TAVIX");
    p.at(30);
    Error e{.subsystem = "BASE", .gencode = kArgumentError, .subcode = 1081, .operation = "+"};
    Outcome o = hand_over(e);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.stderr_bytes, "\r\nError BASE/1081  Argument error: +\r\nCalled from TAVIX(30)  ");
    // Keys that choose nothing lead to another wait, so the last list, with four such keys before
    // Q, gives five snapshots.
    ASSERT_EQ(shots.size(), keys.size());
    // W = 34 + 4: rows 10-14, columns 19-60; the line from column 23, Quit's
    // blank at column 37.
    expect_box(shots[0], 10, 19, 14, 60);
    EXPECT_EQ(shots[0].text(11, 23, 34), "Error BASE/1081  Argument error: +");
    // Columns 36 and 37 are both blank; only the colour tells the box's own blank from the one
    // that belongs to Quit.
    EXPECT_EQ(shots[0].text(13, 36, 8), " " + std::string(" Quit ") + " ");
    EXPECT_EQ(shots[0].at(13, 37).attr, kAlertCurrentColor);
    EXPECT_EQ(shots[0].at(13, 36).attr, kAlertColor);
  }
}

TEST_F(AlertTest, AlertReturnsTheNumberOfTheChoice) {
  struct Case {
    std::vector<std::string> choices;
    std::vector<int> keys;
    int result;
  };
  // Results count from 1, and 0 means Esc or an empty list of choices. In the row with z, that key
  // matches nothing, Shift-Tab wraps from Yes to No, and the space takes number 2.
  const Case cases[] = {
      {{"Ok"}, {key::kEnter}, 1},
      {{"Ok"}, {key::kEsc}, 0},
      {{"Yes", "No", "Maybe"}, {'m'}, 3},
      {{"Yes", "No", "Never"}, {'n'}, 2},  // the first that begins with it
      {{"Yes", "No"}, {'z', key::kShiftTab, ' '}, 2},
      {{"yes", "No"}, {'Y'}, 1},  // compared in upper case on both sides
      {{"Ok"}, {}, 1},            // end of input: the first choice
      {{}, {key::kEnter}, 0},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) backend->press_when_waiting(k);
    EXPECT_EQ(alert("Question", c.choices), c.result);
  }
}

TEST_F(AlertTest, ShownAtOnceAlsoInsideABatchOfOutput) {
  // If no wait happened, -1 would stay and the difference below could not be 1.
  int at_wait = -1;
  backend->on_wait = [&](int) { at_wait = backend->presents; };
  backend->press_when_waiting(key::kEnter);
  int before = backend->presents;
  {
    ScreenBatch batch;
    alert("Inside a batch", {"Ok"});
    // The alert has to get through the open batch to be seen, yet must leave the depth as it found
    // it, or the rest of the batch would no longer be held together.
    EXPECT_EQ(screen().batch_depth, 1);
  }
  EXPECT_EQ(at_wait - before, 1);
}

TEST_F(AlertTest, DivisionByZeroGivesZeroWithoutAnyOutput) {
  using namespace literals;
  const int presents = backend->presents;
  ::testing::internal::CaptureStderr();
  Value q = div(7_n, 0_n);
  // The divisor is computed here, 3 - 3, so a zero that comes out of arithmetic is covered as well
  // as a literal one.
  Value r = div(2.5_n, sub(3_n, 3_n));
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(q.is_num());
  EXPECT_EQ(q.number(), 0);
  ASSERT_TRUE(r.is_num());
  EXPECT_EQ(r.number(), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(backend->presents, presents);
  EXPECT_TRUE(backend->notes.empty());
  EXPECT_EQ(backend->waits, 0);
}

// The silent answers need both the code and the permission; without the
// permission the error is shown like any other.
TEST_F(AlertTest, SilentOnlyWithThePermission) {
  struct Case {
    const char* name;
    int gencode, oscode;
    bool retry, deflt, substitute;
  };
  // Four rows have a code that can be answered silently but lack the permission that answer needs:
  // substitute, retry, or default. The missing file is the reverse: both permissions are there,
  // but its code is 2 and not 32.
  const Case cases[] = {
      {"zero divisor without substitute", kZeroDivisor, 0, false, true, false},
      {"lock failure without retry", kLockFailure, 0, false, true, false},
      {"open error 32 without default", kOpenError, 32, true, false, false},
      {"open error of a missing file", kOpenError, 2, true, true, false},
      {"append lock failed without default", kAppendLockFailed, 0, true, false, false},
  };
  for (const Case& c : cases) {
    backend->notes.clear();
    Error e{.subsystem = "DBFNTX",
            .gencode = c.gencode,
            .subcode = 1,
            .oscode = c.oscode,
            .can_retry = c.retry,
            .can_default = c.deflt,
            .can_substitute = c.substitute};
    Outcome o = hand_over(e);  // no input: Quit
    EXPECT_TRUE(o.ended) << c.name;
    // Transcript lines stand for the alert having been shown; they are cleared for each case so
    // that an earlier one cannot satisfy the check.
    EXPECT_FALSE(backend->notes.empty()) << c.name;
    EXPECT_FALSE(neterr()) << c.name;
  }
}

// A cancel key is no choice: the run ends at once and the screen keeps its
// last content, the box and the hidden cursor where they are.
TEST_F(AlertTest, CancelKeyWhileShownEndsTheRunAndLeavesTheBox) {
  Procedure p("TAVIX");
  p.at(24);
  Builtin b("DBUSEAREA");
  const Snapshot before = snapshot(backend);
  record_waits();
  backend->press_when_waiting(key::kAltC);
  Error e = ti_open_error();
  Outcome o = hand_over(e);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, kCancelStatus);
  EXPECT_EQ(o.stderr_bytes, "\r\nCancelled at: ALERT (0)\r\nDBUSEAREA (0)\r\nTAVIX (24)\r\n");
  ASSERT_EQ(shots.size(), 1u);
  Snapshot after = snapshot(backend);
  // Snapshot equality includes the mouse flag, which was on while the box waited, so it is evened
  // out before the comparison.
  after.mouse = shots[0].mouse;  // mouse reports end with the alert either way
  EXPECT_EQ(after, shots[0]);
  expect_box(after, 9, 19, 14, 59);
  EXPECT_EQ(after.cursor_row, before.cursor_row);
  EXPECT_EQ(after.cursor_col, before.cursor_col);
  EXPECT_EQ(after.cursor_shape, 0);
  // The cancel status travels in RunEnd alone; the error level is left untouched, whereas Quit
  // sets it to 1.
  EXPECT_EQ(errorlevel(), 0);
}

TEST_F(AlertTest, TranscriptGetsTheLinesAndTheChoices) {
  Error e = ti_open_error();
  hand_over(e);
  // The empty row 12 gets no entry. Positions are those of the first letter without the painted
  // blank: 21 in a box whose inside starts at 20, and 27 for Quit, whose blank is at 26.
  ASSERT_EQ(backend->notes.size(), 3u);
  EXPECT_EQ(backend->notes[0].row, 10);
  EXPECT_EQ(backend->notes[0].col, 21);
  EXPECT_EQ(backend->notes[0].text, "Error DBFNTX/1001  Open error: ti.dbf");
  EXPECT_EQ(backend->notes[1].row, 11);
  EXPECT_EQ(backend->notes[1].col, 33);
  EXPECT_EQ(backend->notes[1].text, "(DOS Error 2)");
  EXPECT_EQ(backend->notes[2].row, 13);
  EXPECT_EQ(backend->notes[2].col, 27);
  EXPECT_EQ(backend->notes[2].text, "Quit    Retry    Default");
}

}  // namespace
}  // namespace tavix
