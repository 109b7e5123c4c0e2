// Chart scaling, above all where the data is degenerate.
#include "view/scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavix::view {
namespace {

// Checks the axes and the linear map that place data on a chart. The helper expect_sound holds the
// rules for a usable axis: a range of some width that covers the data, and rising ticks that stay
// inside it but for a rounding error. The tests add exact numbers for chosen ranges.
void expect_sound(const Axis& a, double lo, double hi) {
  EXPECT_LT(a.lo, a.hi);
  EXPECT_LE(a.lo, lo);
  EXPECT_GE(a.hi, hi);
  // Calling front or back on an empty vector is undefined, so the helper stops here.
  ASSERT_FALSE(a.ticks.empty());
  for (size_t i = 1; i < a.ticks.size(); ++i) EXPECT_LT(a.ticks[i - 1], a.ticks[i]);
  EXPECT_GE(a.ticks.front(), a.lo - 1e-12);
  EXPECT_LE(a.ticks.back(), a.hi + 1e-12);
}

TEST(Scale, NiceTicksAroundTheData) {
  Axis a = nice_axis(0.8843, 0.9311, 5);
  expect_sound(a, 0.8843, 0.9311);
  EXPECT_DOUBLE_EQ(a.step, 0.01);
  EXPECT_NEAR(a.lo, 0.88, 1e-12);
  EXPECT_NEAR(a.hi, 0.94, 1e-12);
  // The ends move out to multiples of 0.01, from 0.88 to 0.94, which gives seven ticks.
  EXPECT_EQ(a.ticks.size(), 7u);
  EXPECT_EQ(a.decimals, 2);

  Axis b = nice_axis(0, 37, 5);
  EXPECT_DOUBLE_EQ(b.step, 10);
  EXPECT_DOUBLE_EQ(b.hi, 40);
  EXPECT_EQ(b.decimals, 0);
}

TEST(Scale, EqualValuesSitInTheMiddle) {
  for (double v : {0.375, 1995.0, -2.0}) {
    SCOPED_TRACE(v);
    Axis a = nice_axis(v, v, 5);
    expect_sound(a, v, v);
    EXPECT_GT(v, a.lo);
    EXPECT_LT(v, a.hi);
  }
}

TEST(Scale, ZerosGiveTheUnitRange) {
  Axis a = nice_axis(0, 0, 5);
  EXPECT_DOUBLE_EQ(a.lo, 0);
  EXPECT_DOUBLE_EQ(a.hi, 1);
  EXPECT_DOUBLE_EQ(a.ticks.front(), 0);  // not -0 or 1e-17
  Axis b = nice_axis(-0.3, 0.3, 4);
  expect_sound(b, -0.3, 0.3);
  bool has_zero = false;
  // Compared exactly, so a rounding leftover such as 1e-17 would not count as zero.
  for (double t : b.ticks) has_zero = has_zero || t == 0;
  EXPECT_TRUE(has_zero);
}

TEST(Scale, YearAxis) {
  Axis one = year_axis(1995, 1995);
  EXPECT_EQ(one.ticks, std::vector<double>{1995});
  EXPECT_LT(one.lo, 1995);
  EXPECT_GT(one.hi, 1995);

  Axis six = year_axis(1995, 2000, 8);
  EXPECT_EQ(six.ticks, (std::vector<double>{1995, 1996, 1997, 1998, 1999, 2000}));
  // Half a year of room on each side; a single year needs such room too, or its range would be
  // empty.
  EXPECT_DOUBLE_EQ(six.lo, 1994.5);
  EXPECT_DOUBLE_EQ(six.hi, 2000.5);

  Axis long_run = year_axis(1963, 2011, 8);  // round years only
  for (double t : long_run.ticks) EXPECT_EQ(static_cast<long>(t) % 5, 0) << t;
  EXPECT_GE(long_run.ticks.front(), 1963);
  EXPECT_LE(long_run.ticks.back(), 2011);

  Axis zero = year_axis(0, 1995, 8);  // a window of patents without a filing date
  EXPECT_DOUBLE_EQ(zero.ticks.front(), 0);
  // The 8 is a wish and not a strict limit: a few more ticks are let through.
  EXPECT_LE(zero.ticks.size(), 10u);
}

TEST(Scale, LinearMapsAndAnEmptyDomain) {
  // Zero maps to the larger number because y grows downwards in SVG. For 0.5 the result is 400 +
  // 0.5 * (100 - 400) = 250.
  Linear y{0, 1, 400, 100};
  EXPECT_DOUBLE_EQ(y(0), 400);
  EXPECT_DOUBLE_EQ(y(1), 100);
  EXPECT_DOUBLE_EQ(y(0.5), 250);
  // The domain has no width, so any input gives the middle of the range, (10 + 20) / 2 = 15,
  // instead of a division by zero.
  Linear flat{3, 3, 10, 20};
  EXPECT_DOUBLE_EQ(flat(3), 15);
  EXPECT_DOUBLE_EQ(flat(100), 15);
}

}  // namespace
}  // namespace tavix::view
