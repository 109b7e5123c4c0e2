// Mouse presses for the alert: the key decoder's mouse reports, and INKEY,
// which reads the keyboard alone, passing over them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "console/keyboard.h"
#include "console/keydecode.h"
#include "console/keys.h"

namespace tavix {
namespace {

std::vector<int> decode(const std::string& bytes) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed(bytes, out);
  d.flush(out);
  return out;
}

struct MouseCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};
void PrintTo(const MouseCase& c, std::ostream* os) {
  *os << c.name;
}

class MouseReports : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseReports, Decode) {
  EXPECT_EQ(decode(GetParam().bytes), GetParam().keys);
}

// SGR form: ESC [ < button ; column ; row M|m, column and row from 1.
INSTANTIATE_TEST_SUITE_P(
    Table, MouseReports,
    ::testing::Values(
        MouseCase{"left_press", "\x1b[<0;36;14M", {key::mouse_press(13, 35)}},
        MouseCase{"top_left_cell", "\x1b[<0;1;1M", {key::mouse_press(0, 0)}},
        MouseCase{"release_is_nothing", "\x1b[<0;36;14m", {}},
        MouseCase{
            "press_and_release", "\x1b[<0;36;14M\x1b[<0;36;14mq", {key::mouse_press(13, 35), 'q'}},
        MouseCase{"with_ctrl_still_left", "\x1b[<16;2;3M", {key::mouse_press(2, 1)}},
        MouseCase{"middle_button", "\x1b[<1;2;3M", {}},
        MouseCase{"right_button", "\x1b[<2;2;3M", {}}, MouseCase{"wheel", "\x1b[<64;2;3M", {}},
        MouseCase{"motion", "\x1b[<32;2;3M", {}},
        MouseCase{"far_cells_kept_within_range",
                  "\x1b[<0;99999;99999M",
                  {key::mouse_press(key::kMouseColumns - 1, key::kMouseColumns - 1)}},
        MouseCase{"two_numbers_only", "\x1b[<0;5M", {key::kOther}},
        MouseCase{"four_numbers", "\x1b[<0;5;6;7Mx", {key::kOther, 'x'}},
        MouseCase{"cut_off_for_good_is_dropped", "\x1b[<0;36", {}},
        // The older form: ESC [ M, then button, column and row each + 32.
        MouseCase{"x10_left_press",
                  std::string("\x1b[M") + char(32) + char(33 + 35) + char(33 + 13),
                  {key::mouse_press(13, 35)}},
        MouseCase{
            "x10_release", std::string("\x1b[M") + char(35) + char(40) + char(40) + "q", {'q'}},
        MouseCase{"x10_cut_off", "\x1b[M ", {}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(MouseReports, SplitAcrossReads) {
  KeyDecoder d;
  std::vector<int> out;
  d.feed("\x1b[<0;3", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.feed("6;14", out);
  EXPECT_TRUE(out.empty());
  d.feed("Mr", out);
  EXPECT_EQ(out, (std::vector<int>{key::mouse_press(13, 35), 'r'}));
}

TEST(MouseCodes, RowAndColumnComeBack) {
  constexpr int k = key::mouse_press(24, 79);
  static_assert(key::is_mouse(k) && key::mouse_row(k) == 24 && key::mouse_col(k) == 79);
  EXPECT_FALSE(key::is_mouse(key::kAltC));
  EXPECT_FALSE(key::is_mouse(key::kOther));
  EXPECT_FALSE(key::is_mouse(key::kF12));
}

using InkeyMouse = testing::ConsoleTest;

// A press that arrives after the alert closed is not a key: the read and the
// wait prompt never see it.
TEST_F(InkeyMouse, InkeyPassesOverMousePresses) {
  backend->press({key::mouse_press(3, 4), 'x', key::mouse_press(0, 0)});
  EXPECT_EQ(inkey0(), 'x');
  backend->press(key::mouse_press(1, 1));
  backend->press_when_waiting('y');
  EXPECT_EQ(inkey0(), 'y');
}

}  // namespace
}  // namespace tavix
