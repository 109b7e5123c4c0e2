// Tests of the number-to-text and text-to-number rules.
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tavix {
namespace {

struct RenderCase {
  Value v;
  int width;
  int decimals;
  const char* text;
};

std::string render(const Value& v, int w, int d) {
  return number_to_text(v, w, d);
}

TEST(NumberToText, EdgeCases) {
  const RenderCase cases[] = {
      {Value::integer(5), 4, 0, "   5"},
      {Value::integer(-5), 4, 0, "  -5"},
      {Value::integer(5), 6, 2, "  5.00"},
      {Value::integer(2003), 4, 0, "2003"},
      {Value::integer(12345), 4, 0, "****"},
      {Value::integer(-123), 3, 0, "***"},
      {Value::real(0.25, 10, 4), 10, 4, "    0.2500"},
      {Value::real(-0.25, 10, 4), 10, 4, "   -0.2500"},
      {Value::real(0.25, 10, 4), 3, 2, "***"},
      {Value::real(1.23456, 10, 4), 10, 4, "    1.2346"},
      {Value::real(8.995, 10, 3), 4, 2, "9.00"},
      {Value::real(1.005, 10, 3), 5, 2, " 1.01"},
      {Value::real(9.996, 10, 3), 4, 2, "****"},
      {Value::real(9.996, 10, 3), 5, 2, "10.00"},
      {Value::real(-0.00001, 10, 5), 10, 4, "    0.0000"},
      {Value::real(-0.00006, 10, 5), 10, 4, "   -0.0001"},
      {Value::real(-0.5, 10, 1), 4, 0, "  -1"},
      {Value::real(2.5, 10, 1), 3, 0, "  3"},
      {Value::real(1.0 / 3.0, 13, 2), 13, 2, "         0.33"},
  };
  for (const RenderCase& c : cases) {
    EXPECT_EQ(render(c.v, c.width, c.decimals), c.text)
        << c.v.number() << " in " << c.width << "/" << c.decimals;
  }
}

TEST(NumberToText, MoreEdges) {
  const RenderCase cases[] = {
      // The carry into the "0" before the point keeps the sign in front of it.
      {Value::real(-0.96, 10, 2), 4, 1, "-1.0"},
      {Value::real(-0.996, 10, 3), 5, 2, "-1.00"},
      {Value::real(-9.996, 10, 3), 6, 2, "-10.00"},
      {Value::real(0.96, 10, 2), 3, 1, "1.0"},
      {Value::real(-0.25, 10, 2), 4, 2, "****"},  // "-0.25" needs 5
      {Value::real(0.25, 10, 2), 4, 2, "0.25"},
      {Value::real(0.5, 10, 1), 1, 0, "1"},
      {Value::real(-0.5, 10, 1), 1, 0, "*"},
      {Value::real(9.5, 10, 1), 1, 0, "*"},
      {Value::real(-0.4, 10, 1), 4, 0, "   0"},
      {Value::real(-2.5, 10, 1), 4, 0, "  -3"},
      {Value::real(0.0, 10, 2), 4, 2, "0.00"},
      {Value::real(-0.0, 10, 2), 4, 2, "0.00"},
      {Value::real(123.0, 10, 0), 3, 0, "123"},
      {Value::real(1e15, 20, 0), 20, 0, "    1000000000000000"},
      // Beyond 16 significant digits the positions are zeroed after rounding.
      {Value::real(123456789012345678.0, 20, 0), 20, 0, "  123456789012345700"},
      {Value::real(1234567890123.456789, 20, 6), 20, 6, "1234567890123.457000"},
      {Value::real(0.1234567890123456789, 20, 18), 20, 18, "0.123456789012345700"},
      {Value::real(-1e-5, 10, 5), 10, 5, "  -0.00001"},
      {Value::integer(0), 1, 0, "0"},
      {Value::integer(0), 2, 1, "**"},  // no integer position
      {Value::integer(-1), 2, 0, "-1"},
      {Value::integer(std::numeric_limits<std::int64_t>::min()), 20, 0, "-9223372036854775808"},
      {Value::integer(std::numeric_limits<std::int64_t>::max()), 19, 0, "9223372036854775807"},
      {Value::integer(7), 6, -3, "     7"},  // negative decimals count as 0
      {Value::real(5, 10, 0), 3, 9, "***"},  // decimals beyond the width
      {Value::real(std::numeric_limits<double>::infinity(), 10, 0), 5, 0, "*****"},
      {Value::real(-std::numeric_limits<double>::infinity(), 10, 0), 5, 2, "*****"},
      {Value::real(std::nan(""), 10, 0), 3, 0, "***"},
      {Value::real(1e300, 20, 0), 20, 0, "********************"},
      {Value::chr("5"), 3, 0, "***"},  // not a number
  };
  for (const RenderCase& c : cases) {
    EXPECT_EQ(render(c.v, c.width, c.decimals), c.text)
        << c.v.number() << " in " << c.width << "/" << c.decimals;
  }
}

TEST(NumberToText, ReportsOverflowAndLeavesNoByteUnwritten) {
  char buf[12];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(number_to_text(12345.0, 4, 0, buf));
  EXPECT_EQ(std::string(buf, 5), "****x");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(number_to_text(1.5, 10, 4, buf));
  EXPECT_EQ(std::string(buf, 11), "    1.5000x");
  EXPECT_FALSE(number_to_text(1.5, 0, 0, buf));
  EXPECT_EQ(number_to_text(Value::integer(1), 0, 0), "");
}

// ---------------------------------------------------------------------------
// The defining promise, against digits computed independently: the C library
// prints the exact decimal expansion of a double, which is then rounded half
// away from zero at D decimals (or at the 16th significant digit) here.

// The expected text (without padding), or nothing when the value lies too
// close to a rounding tie for the promise to be unambiguous.
std::optional<std::string> reference(double v, int d) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", d + 12, std::fabs(v));
  const std::string s = buf;
  const std::size_t dot = s.find('.');
  const std::string ip = s.substr(0, dot);
  const std::string fp = s.substr(dot + 1);
  const int n = ip == "0" ? 0 : static_cast<int>(ip.size());
  const int keep = n + d > 16 ? 16 - n : d;

  int shown = 0;  // significant digits the rule writes before rounding
  if (n > 0) {
    shown = n + keep;
  } else {
    std::size_t j = fp.find_first_not_of('0');
    if (j != std::string::npos && static_cast<int>(j) < keep) shown = keep - static_cast<int>(j);
  }
  const long tail = std::strtol(fp.substr(static_cast<std::size_t>(keep), 7).c_str(), nullptr, 10);
  // A millionth of a unit of the last shown digit from the tie.
  if (tail >= 4999990 && tail <= 5000010) return std::nullopt;
  // The look-ahead on a next digit of 4 deliberately rounds tails such as
  // .4999992 up when fewer than 16 digits are shown; with 11 or more shown
  // digits it looks at fewer than the six 9s that the margin above covers.
  if (shown >= 11 && shown < 16 && tail >= 4000000 && tail < 5000000) return std::nullopt;

  std::string digits = ip + fp.substr(0, static_cast<std::size_t>(keep));
  if (tail >= 5000000) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
      digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  std::string int_part = digits.substr(0, digits.size() - static_cast<std::size_t>(keep));
  std::string frac_part = digits.substr(digits.size() - static_cast<std::size_t>(keep));
  frac_part.append(static_cast<std::size_t>(d - keep), '0');
  std::size_t nz = int_part.find_first_not_of('0');
  int_part = nz == std::string::npos ? "0" : int_part.substr(nz);
  std::string text = d > 0 ? int_part + "." + frac_part : int_part;
  if (v < 0 && text.find_first_of("123456789") != std::string::npos) text = "-" + text;
  return text;
}

// Random doubles below 1e12 in magnitude: log-uniform ones with full
// mantissas, and short decimals (k / 10^j), which sit near rounding ties.
double random_value(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double v;
  if (pick(rng) == 0) {
    std::uniform_int_distribution<std::int64_t> k(0, 99999999);
    std::uniform_int_distribution<int> j(0, 9);
    v = static_cast<double>(k(rng)) / std::pow(10.0, j(rng));
  } else {
    v = std::pow(10.0, -7 + 19 * unit(rng));
  }
  if (v >= 1e12) v = 999999999999.0;
  return pick(rng) < 2 ? -v : v;
}

TEST(NumberToText, ShowsTheValueRoundedHalfAwayFromZero) {
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> dec(0, 6);
  std::uniform_int_distribution<int> extra(0, 3);
  const int kCases = 200000;
  int checked = 0;
  for (int i = 0; i < kCases; ++i) {
    const double v = random_value(rng);
    const int d = dec(rng);
    std::optional<std::string> want = reference(v, d);
    if (!want) continue;
    ++checked;
    const int len = static_cast<int>(want->size());
    const int w = len + extra(rng);
    char buf[64];
    ASSERT_TRUE(number_to_text(v, w, d, buf)) << v << " " << w << "/" << d;
    ASSERT_EQ(std::string(buf, static_cast<std::size_t>(w)),
              std::string(static_cast<std::size_t>(w - len), ' ') + *want)
        << std::hexfloat << v << std::defaultfloat << " = " << v << " in " << w << "/" << d;
    if (len > 1) {
      ASSERT_FALSE(number_to_text(v, len - 1, d, buf)) << v << " in " << len - 1 << "/" << d;
      ASSERT_EQ(std::string(buf, static_cast<std::size_t>(len - 1)),
                std::string(static_cast<std::size_t>(len - 1), '*'));
    }
  }
  // The ties left out must stay a small share, or the test proves little.
  EXPECT_GT(checked, kCases * 9 / 10);
}

TEST(NumberToText, TextReadsBackAsTheRoundedValue) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> dec(0, 6);
  for (int i = 0; i < 100000; ++i) {
    const double v = random_value(rng);
    const int d = dec(rng);
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%.*f", d, std::fabs(v));
    const int w = static_cast<int>(std::strlen(tmp)) + 2;  // room for a sign and a carry
    char buf[64];
    ASSERT_TRUE(number_to_text(v, w, d, buf));
    const std::string text(buf, static_cast<std::size_t>(w));

    ParsedNumber p = text_to_number(text);
    ASSERT_EQ(p.had_point, d > 0) << text;
    ASSERT_EQ(p.is_int, d == 0) << text;
    const double back = p.number();
    // The decimal value the text shows, correctly rounded by the C library.
    const double shown = std::strtod(text.c_str(), nullptr);
    const double units = std::fabs(v) >= 1 ? std::floor(std::log10(std::fabs(v))) + 1 : 0;
    const double unit = std::pow(10.0, -std::min<double>(d, 16 - units));
    ASSERT_EQ(back, shown) << text;
    // The look-ahead on a 4 may round a tail from .42 up (see above).
    const double slack = reference(v, d) ? 0.5 : 0.58;
    ASSERT_LE(std::fabs(back - v), slack * unit + std::fabs(v) * 4.5e-16) << text << " from " << v;
    // Written again it gives the same text.
    char again[64];
    ASSERT_TRUE(number_to_text(back, w, d, again));
    ASSERT_EQ(std::string(again, static_cast<std::size_t>(w)), text) << v;
  }
}

// Values of every kind a short field meets: sums of fractions rounded to
// four decimals (the class weights), ties and tails of nines at every
// position, carries into a new digit, tiny and negative values.
std::vector<double> short_text_values() {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                0.05,
                                0.005,
                                0.00005,
                                -0.00005,
                                0.00004999,
                                9.99995,
                                -9.99995,
                                99.5,
                                999.9999,
                                0.9999999,
                                8.995,
                                1.0005,
                                2.675,
                                1e-300,
                                -1e-300,
                                123456789012.0,
                                1099511627775.9,
                                1099511627776.0,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  double sum = 0;
  for (int k = 1; k <= 2000; ++k) {
    sum += 1.0 / (1 + k % 7);
    values.push_back(sum);
    values.push_back(std::round(sum * 1e4) / 1e4);
  }
  for (int digits = 0; digits <= 12; ++digits) {
    const double scale = std::pow(10.0, digits);
    for (double tail : {0.5, 0.49, 0.4999999, 0.9999, 0.45, 0.42, 0.41, 0.05}) {
      values.push_back((7 + tail) / scale);
      values.push_back((99 + tail) / scale);
      values.push_back((12345 + tail) * scale);
    }
  }
  std::mt19937_64 rng(99);
  for (int i = 0; i < 3000; ++i) values.push_back(random_value(rng));
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) values.push_back(-values[i]);
  return values;
}

// Short texts take a shorter way to the bytes the written steps give.
TEST(NumberToText, ShortTextsAreTheStepsPositionByPosition) {
  for (double v : short_text_values()) {
    for (int w = 1; w <= 17; ++w) {
      for (int d = -1; d <= w + 1; ++d) {
        char got[32];
        char want[32];
        const bool got_ok = number_to_text(v, w, d, got);
        const bool want_ok = number_to_text_by_steps(v, w, d, want);
        ASSERT_EQ(got_ok, want_ok) << std::hexfloat << v << " in " << w << "/" << d;
        ASSERT_EQ(std::string(got, static_cast<std::size_t>(w)),
                  std::string(want, static_cast<std::size_t>(w)))
            << std::hexfloat << v << std::defaultfloat << " = " << v << " in " << w << "/" << d;
      }
    }
  }
}

// An integer is shown as the same number held as a float.
TEST(NumberToText, ShortIntegersAreTheStepsOfTheirFloat) {
  for (std::int64_t i :
       std::vector<std::int64_t>{0, 1, -1, 7, -42, 999, 1000, -99999, 12345678, 999999999999}) {
    for (int w = 1; w <= 17; ++w) {
      for (int d = -1; d <= w + 1; ++d) {
        char got[32];
        char want[32];
        ASSERT_EQ(number_to_text(i, w, d, got),
                  number_to_text_by_steps(static_cast<double>(i), w, d, want))
            << i << " in " << w << "/" << d;
        ASSERT_EQ(std::string(got, static_cast<std::size_t>(w)),
                  std::string(want, static_cast<std::size_t>(w)))
            << i << " in " << w << "/" << d;
      }
    }
  }
}

// A store into a numeric field gives the value a read of the bytes gives,
// in every respect a later use can see.
TEST(NumberToText, FieldTextComesWithTheValueItReadsAs) {
  std::vector<Value> values;
  const std::vector<double> reals = short_text_values();
  for (std::size_t i = 0; i < reals.size(); i += 3) values.push_back(Value::real(reals[i], 10, 4));
  for (std::int64_t i :
       {std::int64_t{0}, std::int64_t{7}, std::int64_t{-7}, std::int64_t{99999999},
        std::int64_t{-1000000}, std::int64_t{123456789012345},
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()})
    values.push_back(Value::integer(i));
  for (const Value& v : values) {
    for (int w = 1; w <= 18; ++w) {
      for (int d : {0, 1, 2, 4, w - 1, w, w + 3}) {
        char text[32];
        char plain[32];
        Value read = Value::chr("left as it was");
        const bool ok = number_to_field_text(v, w, d, text, read);
        const std::string where =
            std::to_string(v.number()) + " in " + std::to_string(w) + "/" + std::to_string(d);
        ASSERT_EQ(ok, number_to_text(v, w, d, plain)) << where;
        ASSERT_EQ(std::string(text, static_cast<std::size_t>(w)),
                  std::string(plain, static_cast<std::size_t>(w)))
            << where;
        if (!ok) {
          ASSERT_TRUE(read.is_chr()) << where;
          continue;
        }
        Value want;
        numeric_field_value_into(text, w, d, want);
        ASSERT_TRUE(read.is_num()) << where;
        ASSERT_EQ(read.is_int(), want.is_int()) << where;
        ASSERT_EQ(read.number(), want.number()) << where;
        ASSERT_EQ(std::signbit(read.number()), std::signbit(want.number())) << where;
        ASSERT_EQ(read.width(), want.width()) << where;
        ASSERT_EQ(read.decimals(), want.decimals()) << where;
      }
    }
  }
  // The value read may be the value stored.
  Value same = Value::real(2.5, 10, 4);
  char text[10];
  ASSERT_TRUE(number_to_field_text(same, 10, 4, text, same));
  EXPECT_EQ(same.number(), 2.5);
  EXPECT_EQ(std::string(text, 10), "    2.5000");
}

// A running sum's step: where shown_step tells one, storing the shown value
// plus x gives the shown integer plus the step, as the rule gives it, for
// every width it is offered for; and it tells one for almost every share.
TEST(NumberToText, ARunningSumStepsAsTheRuleRounds) {
  std::mt19937_64 rng(31);
  long told = 0, asked = 0;
  for (int i = 0; i < 400000; ++i) {
    const int w = 1 + static_cast<int>(rng() % kShownStepWidth);
    const int d = static_cast<int>(rng() % static_cast<unsigned>(std::min(9, w)));
    double x;
    switch (rng() % 4) {
      case 0:  // a patent's share, 1 / (k + 1)
        x = 1.0 / static_cast<double>(2 + rng() % 300);
        break;
      case 1:  // shares that lie on a tie or a 4 at the fifth decimal
        x = 1.0 / static_cast<double>(
                      std::vector<int>{2, 4, 8, 16, 32, 64, 80, 160, 320, 25000}[rng() % 10]);
        break;
      case 2:  // whole steps: exact divisions, and decimals of the field's own
        x = rng() % 2 ? 1.0 / std::vector<double>{2, 4, 5, 8, 10, 16, 20, 25, 40, 50}[rng() % 10]
                      : static_cast<double>(1 + rng() % 100000) / std::pow(10.0, d);
        break;
      default:
        x = std::ldexp(static_cast<double>(rng() >> 12), -static_cast<int>(rng() % 60));
        break;
    }
    if (!(x > 0)) continue;
    if (d > 0 && w - d - 1 < 1) continue;  // no place for the integer digit
    std::int64_t limit = 1;
    for (int k = 0; k < (d > 0 ? w - 1 : w); ++k) limit *= 10;
    const auto m = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(limit));
    const Value shown =
        d > 0 ? Value::real(static_cast<double>(m) / std::pow(10.0, d), w, d) : Value::integer(m);
    ++asked;
    const std::int64_t step = shown_step(x, d);
    if (step < 0 || m + step >= limit) continue;
    ++told;
    char text[32];
    Value read;
    const Value sum = Value::real(shown.number() + x, w, d);
    ASSERT_TRUE(number_to_field_text(sum, w, d, text, read))
        << m << " + " << x << " in " << w << "/" << d;
    ASSERT_EQ(std::llround(read.number() * std::pow(10.0, d)), m + step)
        << m << " + " << x << " in " << w << "/" << d << ": '" << std::string(text, w) << "'";
  }
  EXPECT_GT(told, asked / 2);
  // On a tie, and on a 4 with the digits after it, it tells nothing.
  EXPECT_EQ(shown_step(1.0 / 32, 4), -1);
  EXPECT_EQ(shown_step(0.00004, 4), -1);
  EXPECT_EQ(shown_step(1.0 / 3, 4), 3333);
  EXPECT_EQ(shown_step(2.0 / 3, 4), 6667);
  // Whole steps, the commonest shares (1/2, 1/4) among them.
  EXPECT_EQ(shown_step(0.5, 4), 5000);
  EXPECT_EQ(shown_step(0.25, 4), 2500);
  EXPECT_EQ(shown_step(0.1, 4), 1000);
  EXPECT_EQ(shown_step(0.3, 1), 3);
}

// ---------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  bool is_int;
  double value;
  bool had_point;
};

TEST(TextToNumber, Cases) {
  const ParseCase cases[] = {
      {"2003", true, 2003, false},
      {"  -12", true, -12, false},
      {"\t\r\n 5", true, 5, false},
      {"+7", true, 7, false},
      {"1.5", false, 1.5, true},
      {".5", false, 0.5, true},
      {"-.5", false, -0.5, true},
      {"  1.2346", false, 1.2346, true},
      {"0.051", false, 0.051, true},
      {"12/31", true, 12, false},
      {"1.2.3", false, 1.2, true},
      {"1e5", true, 1, false},
      {"5-", true, 5, false},
      {"- 5", true, 0, false},
      {"abc", true, 0, false},
      {"", true, 0, false},
      {"    ", true, 0, false},
      {"****", true, 0, false},
      {".", false, 0, true},
      {"\x0b"
       "5",
       true, 0, false},  // vertical tab is not skipped
      {"9223372036854775807", true, 9223372036854775807.0, false},
      {"9223372036854775808", false, 9223372036854775808.0, false},
      {"-9223372036854775808", false, -9223372036854775808.0, false},
      {"99999999999999999999", false, 1e20, false},
      // 17 and more digits that fit 64 bits: still the nearest double.
      {"60592054057.451170", false, 60592054057.451170, true},
      {"0.12345678901234567", false, 0.12345678901234567, true},
      {" -.12345678901234567x", false, -.12345678901234567, true},
      {"9223372036854775.807", false, 9223372036854775.807, true},
      {"0.0000000000000000000000001", false, 1e-25, true},
  };
  for (const ParseCase& c : cases) {
    ParsedNumber p = text_to_number(c.text);
    EXPECT_EQ(p.is_int, c.is_int) << c.text;
    EXPECT_EQ(p.number(), c.value) << c.text;
    EXPECT_EQ(p.had_point, c.had_point) << c.text;
  }
  EXPECT_EQ(text_to_number("9223372036854775807").i, std::numeric_limits<std::int64_t>::max());
  // Past 64 bits the digits go on in double precision.
  EXPECT_DOUBLE_EQ(text_to_number("1.0000000000000000000000001").number(), 1.0);
}

TEST(TextToNumber, StopsAtTheGivenLength) {
  const char text[] = "12345";
  EXPECT_EQ(text_to_number(text, 3).i, 123);
  EXPECT_EQ(text_to_number(text, 0).i, 0);
}

TEST(TextToNumber, VeryLongTextsStayFinite) {
  std::string many_decimals = "1." + std::string(400, '0') + "1";
  EXPECT_NEAR(text_to_number(many_decimals).number(), 1.0, 1e-12);
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(text_to_number(tiny).number(), 0.0);
  std::string big = std::string(400, '9') + ".5";
  EXPECT_TRUE(std::isinf(text_to_number(big).number()));
  std::string long_mantissa = std::string(330, '1') + "." + std::string(20, '1');
  EXPECT_TRUE(std::isinf(text_to_number(long_mantissa).number()));
  std::string fits = std::string(300, '1') + "." + std::string(50, '1');
  EXPECT_TRUE(std::isfinite(text_to_number(fits).number()));
}

struct FieldCase {
  const char* text;
  int decimals;
  bool is_int;
  double value;
};

TEST(NumericFieldValue, CarriesTheFieldFormat) {
  const FieldCase cases[] = {
      {"   5", 0, true, 5},    {"  -5", 0, true, -5},   {"    ", 0, true, 0},
      {"****", 0, true, 0},    {" 1.5", 0, false, 1.5}, {"1.50", 2, false, 1.5},
      {"  7 ", 1, false, 7},   {"  .5", 1, false, 0.5}, {"    ", 2, false, 0},
      {"2003", 0, true, 2003},
  };
  for (const FieldCase& c : cases) {
    Value v = numeric_field_value(c.text, 4, c.decimals);
    ASSERT_TRUE(v.is_num());
    EXPECT_EQ(v.is_int(), c.is_int) << c.text;
    EXPECT_EQ(v.number(), c.value) << c.text;
    EXPECT_EQ(v.width(), 4) << c.text;
    EXPECT_EQ(v.decimals(), c.decimals) << c.text;
  }
  // Twenty digits do not fit 64 bits: a float with 0 decimals.
  Value big = numeric_field_value("99999999999999999999", 20, 0);
  EXPECT_FALSE(big.is_int());
  EXPECT_EQ(big.width(), 20);
  // A stored field reads back as the value rounded to its decimals.
  char field[10];
  ASSERT_TRUE(number_to_text(1.58496250072, 10, 4, field));
  Value back = numeric_field_value(field, 10, 4);
  EXPECT_EQ(back.number(), 1.585);
  EXPECT_EQ(number_to_text(back, back.width(), back.decimals()), "    1.5850");
}

// Short fields are read in one pass; every text must come out as the general
// text-to-number rule reads it (type, value, sign of zero, width, decimals).
TEST(NumericFieldValue, ShortFieldsReadAsTheGeneralRule) {
  const char* texts[] = {"      ", "   -  ", "  -0.0", "    12",  "  12  ", " 1.5  ",
                         "-12.25", "  .5  ", "   .  ", "\t  12 ", "+12   ", "12-3  ",
                         "1.2.3 ", "12x   ", "-  12 ", "999999",  "-99.99", "0.0001"};
  for (const char* t : texts) {
    for (int decimals : {0, 2}) {
      Value v = numeric_field_value(t, 6, decimals);
      ParsedNumber n = text_to_number(t, 6);
      ASSERT_TRUE(v.is_num()) << t;
      EXPECT_EQ(v.is_int(), decimals == 0 && n.is_int) << t;
      EXPECT_EQ(v.number(), n.number()) << t;
      EXPECT_EQ(std::signbit(v.number()), std::signbit(n.number())) << t;
      EXPECT_EQ(v.width(), 6) << t;
      EXPECT_EQ(v.decimals(), decimals) << t;
    }
  }
  // Fifteen digits and a point still read exactly.
  EXPECT_EQ(numeric_field_value("12345678.901234", 15, 6).number(), 12345678.901234);
}

// The one-pass read against the general rule over random field texts as a
// number field holds them: right-aligned, any length up to 15, any point.
TEST(NumericFieldValue, RandomShortFieldsReadAsTheGeneralRule) {
  std::mt19937_64 rng(77);
  for (int k = 0; k < 200000; ++k) {
    const int length = 1 + static_cast<int>(rng() % 15);
    const int decimals = static_cast<int>(rng() % static_cast<std::uint64_t>(std::min(length, 9)));
    std::string digits;
    const int count = 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(length));
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 == 0 && count >= 2) digits.insert(rng() % digits.size(), ".");
    if (rng() % 4 == 0 && static_cast<int>(digits.size()) < length) digits.insert(0, "-");
    if (static_cast<int>(digits.size()) > length) digits.resize(static_cast<std::size_t>(length));
    const std::string text =
        std::string(static_cast<std::size_t>(length) - digits.size(), ' ') + digits;
    Value v = numeric_field_value(text.data(), length, decimals);
    ParsedNumber n = text_to_number(text.data(), text.size());
    ASSERT_EQ(v.number(), n.number()) << "'" << text << "'";
    ASSERT_EQ(std::signbit(v.number()), std::signbit(n.number())) << "'" << text << "'";
  }
}

// Any bytes, not only the texts a number field is written with: blanks,
// signs, points and digits in any order, and bytes no number holds.
TEST(NumericFieldValue, AnyShortBytesReadAsTheGeneralRule) {
  const char alphabet[] = {' ', ' ', ' ', '-', '-', '.', '.',  '+',    '\t',   '0',    '1',
                           '5', '9', '9', '/', ':', 'E', '\0', '\x80', '\xB9', '\x7F', 'e'};
  std::mt19937_64 rng(91);
  for (int k = 0; k < 300000; ++k) {
    const int length = 1 + static_cast<int>(rng() % 16);
    const int decimals = static_cast<int>(rng() % 4);
    std::string text;
    for (int i = 0; i < length; ++i) {
      // Mostly digits, so that long runs of them are common.
      std::uint64_t r = rng() % (sizeof alphabet * 2);
      text += r < sizeof alphabet ? alphabet[r] : static_cast<char>('0' + r % 10);
    }
    Value v = numeric_field_value(text.data(), length, decimals);
    ParsedNumber n = text_to_number(text.data(), text.size());
    ASSERT_TRUE(v.is_num());
    ASSERT_EQ(v.is_int(), decimals == 0 && n.is_int) << "'" << text << "'";
    ASSERT_EQ(v.number(), n.number()) << "'" << text << "'";
    ASSERT_EQ(std::signbit(v.number()), std::signbit(n.number())) << "'" << text << "'";
    ASSERT_EQ(v.width(), length);
    ASSERT_EQ(v.decimals(), decimals);
  }
}

}  // namespace
}  // namespace tavix
