// Tests of arithmetic and comparison of values.
#include "core/valueops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/callstack.h"
#include "core/strfuncs.h"
#include "support/error_recorder.h"

namespace tavix {
namespace {

using testing::is_error;

using namespace tavix::literals;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Value c(const char* s) {
  return Value::chr(s);
}

// is_int is checked beside the value because an integer 2 and a float 2.0 are the same by number
// alone.
struct NumCase {
  const char* what;
  Value result;
  bool is_int;
  double value;
  int width;
  int decimals;
};

// A result that is no number ends only this call, so the later cases of the table are still
// checked. Values are compared without a tolerance, which is why an expected value such as 1.585 -
// 0.25 is written as the same double operation and not as 1.335.
void check(const NumCase& n) {
  ASSERT_TRUE(n.result.is_num()) << n.what;
  EXPECT_EQ(n.result.is_int(), n.is_int) << n.what;
  EXPECT_EQ(n.result.number(), n.value) << n.what;
  EXPECT_EQ(n.result.width(), n.width) << n.what;
  EXPECT_EQ(n.result.decimals(), n.decimals) << n.what;
}

// An integer has width 10 up to 999999999 and 20 from 1000000000 on. A float with decimals adds
// the point and the decimals: 0.05 has 10 + 1 + 2 = 13. For floats the 10 becomes 20 above
// 9999999999 or below -999999999, where the minus sign takes one of the ten places; so
// 9999999999.5 has 20 + 1 + 1 = 22, but 9999999999.0 still 12. Twenty nines do not fit in 64 bits
// and become a float.
TEST(Literals, WidthAndDecimalsFromTheWrittenText) {
  const NumCase cases[] = {
      {"3", 3_n, true, 3, 10, 0},
      {"1e9 as integer", 1000000000_n, true, 1e9, 20, 0},
      {"999999999", 999999999_n, true, 999999999, 10, 0},
      {"0.05", 0.05_n, false, 0.05, 13, 2},
      {"0.051", 0.051_n, false, 0.051, 14, 3},
      {"1.", 1._n, false, 1, 10, 0},
      {"9999999999.5", 9999999999.5_n, false, 9999999999.5, 22, 1},
      {"9999999999.0", 9999999999.0_n, false, 9999999999.0, 12, 1},
      {"num(-999999999.5)", num("-999999999.5"), false, -999999999.5, 22, 1},
      {"num(-999999999.0)", num("-999999999.0"), false, -999999999.0, 12, 1},
      {"20 digits", 99999999999999999999_n, false, 1e20, 20, 0},
  };
  for (const NumCase& n : cases) check(n);
}

// A sum or difference keeps the larger number of decimals, a product adds them, and the quotients
// here have 2 whatever their operands have; even 6 / 3 is a float. The width is worked out from
// the result as for literals, not from the operands' widths: 0.5 * 0.25 has 1 + 2 = 3 decimals and
// width 10 + 1 + 3 = 14. Decimals stop at 255, so 200 + 200 of them give width 10 + 1 + 255 = 266.
TEST(Arithmetic, WidthAndDecimalsOfResults) {
  const Value n4 = Value::real(1.585, 10, 4);  // a field value
  const NumCase cases[] = {
      {"int + int", 2_n + 3_n, true, 5, 10, 0},
      {"int + C++ int", 2_n + 3, true, 5, 10, 0},
      {"C++ int - int", 10 - 3_n, true, 7, 10, 0},
      {"reaches 1e9", 999999999_n + 1_n, true, 1e9, 20, 0},
      {"reaches -1e9", -999999999_n - 1_n, true, -1e9, 20, 0},
      {"int * int", 6_n * 7_n, true, 42, 10, 0},
      {"int + float", 1_n + 0.05_n, false, 1.05, 13, 2},
      {"larger decimals", 0.5_n + 0.051_n, false, 0.551, 14, 3},
      {"field - float", n4 - 0.25_n, false, 1.585 - 0.25, 15, 4},
      {"product adds decimals", 0.5_n * 0.25_n, false, 0.125, 14, 3},
      {"float * int", 0.5_n * 4_n, false, 2, 12, 1},
      {"quotient", 1_n / 3_n, false, 1.0 / 3.0, 13, 2},
      {"even quotient", 6_n / 3_n, false, 2, 13, 2},
      {"quotient of floats", 1.5_n / 0.5_n, false, 3, 13, 2},
      {"weight + one / n", 0.5_n + 1_n / 4_n, false, 0.75, 13, 2},
      {"float above 9 999 999 999", 9999999999.5_n + 1_n, false, 10000000000.5, 22, 1},
      {"negative float", 0.5_n - 1000000000_n, false, -999999999.5, 22, 1},
      {"unary minus", -(0.5_n), false, -0.5, 12, 1},
      {"unary minus of int", -(5_n), true, -5, 10, 0},
      // Integers leave the 64-bit range as floats with 0 decimals.
      {"max + 1", Value::integer(kMax) + 1_n, false, 9223372036854775808.0, 20, 0},
      {"min - 1", Value::integer(kMin) - 1_n, false, -9223372036854775808.0, 20, 0},
      {"2^32 * 2^32", 4294967296_n * 4294967296_n, false, 18446744073709551616.0, 20, 0},
      {"min * -1", Value::integer(kMin) * Value::integer(-1), false, 9223372036854775808.0, 20, 0},
      {"-(min)", -Value::integer(kMin), false, 9223372036854775808.0, 20, 0},
      {"min * 1", Value::integer(kMin) * 1_n, true, -9223372036854775808.0, 20, 0},
      {"max - max", Value::integer(kMax) - Value::integer(kMax), true, 0, 10, 0},
      {"min + max", Value::integer(kMin) + Value::integer(kMax), true, -1, 10, 0},
      {"-3 * 0", Value::integer(-3) * 0_n, true, 0, 10, 0},
      {"product of many decimals", Value::real(0.5, 10, 200) * Value::real(0.5, 10, 200), false,
       0.25, 266, 255},
      {"sum keeps the larger decimals", Value::real(0.5, 10, 200) + 1_n, false, 1.5, 211, 200},
      {"field - integer", n4 - 1_n, false, 1.585 - 1, 15, 4},
      {"integer - float", 1_n - 0.25_n, false, 0.75, 13, 2},
      {"C++ int - float", 1 - 0.25_n, false, 0.75, 13, 2},
      {"C++ int - field", 1 - n4, false, 1 - 1.585, 15, 4},
      {"C++ int - float, result below -999 999 999", 1 - 9999999999.0_n, false, -9999999998.0, 22,
       1},
      {"C++ int - large float", 1 - Value::real(-1e10, 20, 0), false, 1e10 + 1, 20, 0},
      {"float quotient by int", 0.5_n / 4_n, false, 0.125, 13, 2},
  };
  for (const NumCase& n : cases) check(n);
  // Integers stay exact beyond what a double holds.
  EXPECT_EQ((Value::integer(kMax) - 1_n).int_value(), kMax - 1);
  // 3037000499 is the largest number whose square fits in 64 signed bits. The product is far above
  // 2^53, so a detour through double could change its last digits.
  EXPECT_EQ((3037000499_n * 3037000499_n).int_value(), 3037000499LL * 3037000499LL);
}

// The number fills its width of 4, giving 1995 without blanks; in a wider field ltrim is what
// keeps leading blanks out of the middle of the name.
TEST(Arithmetic, PlusJoinsCharacterValues) {
  Value name = c("vos3") + ltrim(str(Value::integer(1995, 4))) + c(".txt");
  ASSERT_TRUE(name.is_chr());
  EXPECT_EQ(name.text(), "vos31995.txt");
}

struct CmpCase {
  const char* what;
  bool got;
  bool want;
};

// Numbers are compared without rounding to their decimals, so 0.1 + 0.2 is not 0.3. As doubles,
// max and max - 1 would both become 2^63 and be equal. A NaN is not equal even to another NaN, and
// both < and >= are false for it.
TEST(Comparison, NumbersByValue) {
  const CmpCase cases[] = {
      {"1 == 1.0", exact_equal(1_n, 1.0_n), true},
      {"1 = 1.00", equal(1_n, 1.00_n), true},
      {"width plays no part", exact_equal(Value::integer(7, 4), 7_n), true},
      {"0.1 + 0.2 == 0.3", exact_equal(0.1_n + 0.2_n, 0.3_n), false},
      {"2 < 3", less(2_n, 3_n), true},
      {"3 <= 3", less_equal(3_n, 3_n), true},
      {"2.5 > 2", greater(2.5_n, 2_n), true},
      {"1.5 >= 1.6", greater_equal(1.5_n, 1.6_n), false},
      {"0.05 < 0.051", less(0.05_n, 0.051_n), true},
      // Two integers compare as integers, not through doubles.
      {"max > max - 1", greater(Value::integer(kMax), Value::integer(kMax - 1)), true},
      {"max == max - 1", exact_equal(Value::integer(kMax), Value::integer(kMax - 1)), false},
      {"NaN == NaN",
       exact_equal(Value::real(std::nan(""), 10, 0), Value::real(std::nan(""), 10, 0)), false},
      {"NaN < 1", less(Value::real(std::nan(""), 10, 0), 1_n), false},
      {"NaN >= 1", greater_equal(Value::real(std::nan(""), 10, 0), 1_n), false},
      {"-inf < 0", less(log(0_n), 0_n), true},
  };
  for (const CmpCase& t : cases) EXPECT_EQ(t.got, t.want) << t.what;
}

// equal asks whether the left text begins with the right one, so the order of the operands
// matters: abc = ab holds, ab = abc does not, and an empty right side matches abc. The ordering
// agrees with this: abc against ab is a tie, so <= and >= hold and > does not, while ab is less
// than abc. exact_equal also wants the same length, trailing blanks included.
TEST(Comparison, CharacterValues) {
  const CmpCase cases[] = {
      {"abc == abc", exact_equal(c("abc"), c("abc")), true},
      {"abc == 'abc '", exact_equal(c("abc"), c("abc ")), false},
      {"abc == ABC", exact_equal(c("abc"), c("ABC")), false},
      {"'' == ''", exact_equal(c(""), c("")), true},
      {"abc = ab", equal(c("abc"), c("ab")), true},
      {"ab = abc", equal(c("ab"), c("abc")), false},
      {"abc = ''", equal(c("abc"), c("")), true},
      {"'' = abc", equal(c(""), c("abc")), false},
      {"abc = abd", equal(c("abc"), c("abd")), false},
      {"ab < abc", less(c("ab"), c("abc")), true},
      {"abc < ab", less(c("abc"), c("ab")), false},
      {"abc <= ab", less_equal(c("abc"), c("ab")), true},
      {"abc > ab", greater(c("abc"), c("ab")), false},
      {"abc >= ab", greater_equal(c("abc"), c("ab")), true},
      {"ab >= abc", greater_equal(c("ab"), c("abc")), false},
      {"b > abc", greater(c("b"), c("abc")), true},
      {"unsigned bytes", greater(c("\xff"), c("a")), true},
      {"A < a", less(c("A"), c("a")), true},
      {"blank < A", less(c("A "), c("AB")), true},
  };
  for (const CmpCase& t : cases) EXPECT_EQ(t.got, t.want) << t.what;
}

// Two values without a type are equal, not an error, while greater between such a value and a
// number raises one, as tested below.
TEST(Comparison, LogicalsAndDates) {
  EXPECT_TRUE(exact_equal(Value::logical(true), Value::logical(true)));
  EXPECT_TRUE(less(Value::logical(false), Value::logical(true)));
  EXPECT_TRUE(less(Value::date(2450000), Value::date(2450001)));
  EXPECT_TRUE(equal(Value::date(0), Value::date(0)));
  EXPECT_TRUE(exact_equal(Value(), Value()));
}

// The call is kept as a function and not run while the table is built, as its error would then
// come before a recorder is there to take it.
struct OpErrorCase {
  const char* operation;
  int subcode;
  std::function<void()> call;
};

TEST(Operators, OperandsOfTheWrongTypeRaiseArgumentErrors) {
  const Value n = 1_n;
  // Digits in a text do not make it a number: the operators given it below refuse it.
  const Value s = c("1");
  const OpErrorCase cases[] = {
      {"==", 1070, [&] { exact_equal(s, n); }},
      {"=", 1071, [&] { equal(n, s); }},
      {"<", 1073, [&] { less(n, Value::logical(true)); }},
      {"<=", 1074, [&] { less_equal(Value::date(1), n); }},
      {">", 1075, [&] { greater(Value(), n); }},
      {">=", 1076, [&] { greater_equal(s, n); }},
      {"+", 1081, [&] { add(n, s); }},
      {"+", 1081, [&] { add(Value(), n); }},
      {"-", 1082, [&] { sub(s, s); }},
      {"-", 1082, [&] { neg(s); }},
      {"*", 1083, [&] { mul(n, Value::logical(false)); }},
      {"/", 1084, [&] { div(s, n); }},
  };
  for (const OpErrorCase& o : cases) {
    // A new recorder for each case keeps the count below to this call's own error. It replies with
    // a substitute, which these errors do not allow, so the call ends in Unrecoverable instead of
    // returning a value.
    testing::ErrorRecorder errors(testing::ErrorRecorder::Reply::Substitute);
    EXPECT_THROW(o.call(), Unrecoverable) << o.operation;
    ASSERT_EQ(errors.errors().size(), 1u) << o.operation;
    const Error& error = errors.errors()[0];
    const std::vector<std::string>& stack = errors.stacks()[0];
    EXPECT_TRUE(is_error(error, {.subsystem = "BASE",
                                 .gencode = kArgumentError,
                                 .subcode = o.subcode,
                                 .operation = o.operation}))
        << o.operation;
    EXPECT_TRUE(
        is_error(error, {.can_retry = false, .can_default = false, .can_substitute = false}));
    EXPECT_TRUE(stack.empty()) << o.operation << ": operators push no frame";
  }
}

// An integer zero, a float zero and a negative zero are all refused as divisors, so 1.5 divided by
// them never comes out as an infinity.
TEST(Operators, ZeroDivisorTakesTheSubstituteAsQuotient) {
  for (Value divisor : {0_n, 0.0_n, Value::real(-0.0, 10, 1)}) {
    testing::ErrorRecorder errors(testing::ErrorRecorder::Reply::Substitute);
    errors.substitute(0_n);
    Value q = 1.5_n / divisor;
    ASSERT_EQ(errors.errors().size(), 1u);
    const Error& e = errors.errors()[0];
    EXPECT_TRUE(is_error(e, {.subsystem = "BASE",
                             .gencode = kZeroDivisor,
                             .subcode = 1340,
                             .operation = "/",
                             .can_substitute = true}));
    EXPECT_TRUE(is_error(e, {.can_retry = false, .can_default = false}));
    EXPECT_TRUE(errors.stacks()[0].empty());
    ASSERT_TRUE(q.is_num());
    EXPECT_EQ(q.number(), 0);
  }
  // With 7 as the substitute, the quotient is seen to be the handler's answer and not a fixed 0,
  // and 0 / 0 is seen to raise the error too rather than give NaN.
  testing::ErrorRecorder errors(testing::ErrorRecorder::Reply::Substitute);
  errors.substitute(7_n);
  EXPECT_EQ((0_n / 0_n).number(), 7);
}

}  // namespace
}  // namespace tavix
