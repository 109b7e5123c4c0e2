// The keyboard: type-ahead buffer, INKEY, the cancel keys and the wait prompt.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "console/cancel.h"
#include "console/console_fixture.h"
#include "console/keys.h"
#include "core/error.h"
#include "output/waitkey.h"
#include "support/case_names.h"

namespace tavix {
namespace {

using testing::ConsoleTest;

TEST_F(ConsoleTest, TypeAheadHoldsFortyNineKeysAndLosesTheRest) {
  for (int i = 0; i < 60; ++i) backend->press(32 + i);
  // The poll takes all 60 keys, 32 to 91, from the back end: 32 to 80 fill the 49 places and the
  // last 11 are gone.
  poll_keyboard();
  EXPECT_EQ(typeahead().size(), 49);
  for (int i = 0; i < 49; ++i) ASSERT_EQ(inkey0(), 32 + i);
  EXPECT_TRUE(keyboard_input_ended());
}

TEST_F(ConsoleTest, InkeyTakesTheOldestKeyAndWaitsForMore) {
  backend->press({'a', 'b'});
  backend->press_when_waiting('c');
  EXPECT_EQ(inkey0(), 'a');
  EXPECT_EQ(inkey0(), 'b');
  EXPECT_EQ(inkey0(), 'c');
  EXPECT_EQ(inkey0(), key::kEnter);  // input ended
}

// The cancel comes while inkey0 moves keys into the buffer, before it can return the 'a' that
// already waits there.
TEST_F(ConsoleTest, AltCCancelsWithTheCallStackInnermostFirst) {
  Procedure p("TAVIX");
  p.at(19);
  backend->press({'a', key::kAltC, 'b'});
  Builtin read("READMODAL");
  try {
    inkey0();
    FAIL() << "no cancel";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.status, kCancelStatus);
  }
  EXPECT_EQ(typeahead().size(), 1);  // the key before Alt+C is kept, Alt+C itself is not
}

TEST_F(ConsoleTest, BreakSignalCancelsAtTheNextPoll) {
  Procedure p("TAVIX");
  p.at(57);
  g_break_signal = 1;
  // The poll is reached through at() in the course of the lines, not by an explicit call; the
  // bound turns a cancel that never comes into a failure instead of an endless loop.
  EXPECT_THROW(for (int line = 58; line < 100000; ++line) p.at(line), RunEnd);
  // The signal is used up by the cancel; left set, it would cancel again at the next poll.
  EXPECT_EQ(g_break_signal, 0);
}

TEST(CancelReport, NamesEachLevelWithItsLine) {
  callstack().reset();
  {
    Procedure p("TAVIX");
    p.at(19);
    Builtin b1("READMODAL");
    Builtin b2("INKEY");
    EXPECT_EQ(cancel_report(), "\r\nCancelled at: INKEY (0)\r\nREADMODAL (0)\r\nTAVIX (19)\r\n");
  }
}

struct WaitCase {
  int key;
  std::string result;
  std::string row;  // the prompt's row afterwards
};
// "key x", "key code 315"
std::string wait_name(const WaitCase& c) {
  // A blank is given by its code, since it would not show in the name; a code of -1 becomes "key
  // code minus 1".
  if (c.key > ' ' && c.key < 127) return "key " + std::string(1, static_cast<char>(c.key));
  return "key code " + (c.key < 0 ? "minus " + std::to_string(-c.key) : std::to_string(c.key));
}
void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << wait_name(c);
}

class WaitPrompt : public ConsoleTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitPrompt, EchoesPrintableKeysOnly) {
  // The prompt begins on a new line, so from row 22 it is looked for in row 23.
  setpos(22, 3);
  backend->press(GetParam().key);
  EXPECT_EQ(wait_key(), GetParam().result);
  EXPECT_EQ(text(23), GetParam().row);
}

// A key without a character gives one NUL byte and leaves the prompt as it was; 255 counts as a
// character and is both echoed and returned.
INSTANTIATE_TEST_SUITE_P(
    Table, WaitPrompt,
    ::testing::Values(WaitCase{'x', "x", "Press any key to continue...x"},
                      WaitCase{key::kF1, std::string(1, '\0'), "Press any key to continue..."},
                      WaitCase{key::kUp, std::string(1, '\0'), "Press any key to continue..."},
                      WaitCase{key::kF2, std::string(1, '\0'), "Press any key to continue..."},
                      WaitCase{255, "\xff", "Press any key to continue...\xff"}),
    [](const auto& tc) { return testing::case_name(wait_name(tc.param)); });

TEST_F(ConsoleTest, WaitPromptReturnsWhenInputHasEnded) {
  EXPECT_EQ(wait_key(), std::string(1, '\0'));
}

}  // namespace
}  // namespace tavix
