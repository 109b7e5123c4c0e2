// Tests of STR, VAL, the string functions and LOG.
#include "core/strfuncs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/callstack.h"
#include "core/numtext.h"
#include "core/valueops.h"
#include "support/error_recorder.h"

namespace tavix {
namespace {

using testing::is_error;

using namespace tavix::literals;

Value c(const char* s) {
  return Value::chr(s);
}
// Carries its length along, which a bare literal cannot: the Trim row built from "a\0 " with
// length 3 keeps its zero byte.
Value c(std::string s) {
  return Value::chr(std::move(s));
}
// Builds a float that carries a numeric field's length and decimals, which str uses when it is
// given no width: 1.585 as 10/4 shows as "    1.5850".
Value field(double v, int length, int decimals) {
  return Value::real(v, length, decimals);
}

struct StrCase {
  const char* what;
  Value result;
  const char* text;
};

// Rows without a width show the format each value carries, so 1/3 comes out 13 wide with 2
// decimals. A width of 0 or less counts as 10. With a width but no decimals the value is rounded
// to a whole number, so 2.5 in 3 gives "  3".
TEST(Str, WidthAndDecimals) {
  const StrCase cases[] = {
      {"field N10.4", str(field(1.585, 10, 4)), "    1.5850"},
      {"field N4", str(Value::integer(7, 4)), "   7"},
      {"integer literal", str(1995_n), "      1995"},
      {"large integer", str(Value::integer(1000000000)), "          1000000000"},
      {"float literal", str(0.051_n), "         0.051"},
      {"quotient", str(1_n / 3_n), "         0.33"},
      {"logarithm of 0", str(log(0_n)), "***********************"},
      {"VAL of ''", str(val(c(""))), ""},
      {"VAL of '1.5'", str(val(c("1.5"))), "1.5"},
      {"VAL of '-.5'", str(val(c("-.5"))), "-0.5"},
      {"width 0", str(5_n, 0), "         5"},
      {"negative width", str(5_n, -3), "         5"},
      {"width rounds", str(2.5_n, 3), "  3"},
      {"width and decimals", str(1.5_n, 5, 2), " 1.50"},
      {"negative decimals", str(1.5_n, 5, -1), "    2"},
      {"width 1 ignores decimals", str(5_n, 1, 2), "5"},
      {"overflow", str(12345_n, 4), "****"},
      {"value arguments", str(1.5_n, 4.9_n, 1_n), " 1.5"},
      {"width 0 with decimals", str(1.5_n, 0_n, 2_n), "      1.50"},
  };
  for (const StrCase& s : cases) {
    ASSERT_TRUE(s.result.is_chr()) << s.what;
    EXPECT_EQ(s.result.text(), s.text) << s.what;
  }
}

// Only the pair of calls strips both ends. The third check has trim alone, and the leading blanks
// of "   7" stay.
TEST(Str, FieldTextsWithoutBlanks) {
  EXPECT_EQ(ltrim(trim(str(field(1.585, 10, 4)))).text(), "1.5850");
  EXPECT_EQ(ltrim(trim(str(field(0, 10, 4)))).text(), "0.0000");
  EXPECT_EQ(trim(str(Value::integer(7, 4))).text(), "   7");
  EXPECT_EQ(ltrim(str(Value::integer(1995, 4))).text(), "1995");
}

struct ValCase {
  const char* text;
  double value;
  bool is_int;
  int width;
  int decimals;
};

// The width is mostly the text's length, with exceptions. A missing zero before the point is
// counted, so ".5" gets 3 and "-.5" gets 4, yet "-.0" stays at 3. Eleven integer digits widen to
// 20, and "123456789012.5" gets 20 + 1 + 1 = 22. A point with nothing after it is dropped, so "5."
// gets 1.
TEST(Val, ValueWidthAndDecimals) {
  const ValCase cases[] = {
      {"2003", 2003, true, 4, 0},
      {"1", 1, true, 1, 0},
      {" ", 0, true, 1, 0},
      {"", 0, true, 0, 0},
      {"12/31", 12, true, 5, 0},
      {"abc", 0, true, 3, 0},
      {"-5", -5, true, 2, 0},
      {"1.5", 1.5, false, 3, 1},
      {".5", 0.5, false, 3, 1},
      {"-.5", -0.5, false, 4, 1},
      {"-.0", 0, false, 3, 1},  // not a negative non-zero value
      {"  12.50", 12.5, false, 7, 2},
      {"1.5abc", 1.5, false, 6, 4},  // every character after the point counts
      {"12/31.5", 12, false, 7, 1},  // the point stands after the number ended
      {"5.", 5, false, 1, 0},
      {"12345678901", 12345678901, true, 20, 0},
      {"12345", 12345, true, 5, 0},
      {"1234567890.5", 1234567890.5, false, 12, 1},
      {"123456789012.5", 123456789012.5, false, 22, 1},
      {"99999999999999999999", 1e20, false, 20, 0},
  };
  for (const ValCase& v : cases) {
    Value r = val(c(v.text));
    ASSERT_TRUE(r.is_num()) << v.text;
    EXPECT_EQ(r.number(), v.value) << v.text;
    EXPECT_EQ(r.is_int(), v.is_int) << v.text;
    EXPECT_EQ(r.width(), v.width) << v.text;
    EXPECT_EQ(r.decimals(), v.decimals) << v.text;
  }
}

// Positions count from 1. For "12.03.1995  " the trimmed length is 10, so the four bytes start at
// 7 and give "1995". Without the trim the length would be 12, the start 9, and "95  " would read
// as 95.
TEST(Val, FilingYearFromADate) {
  // FYEAR := VAL(SUBSTR(FILED, LEN(TRIM(FILED)) - 3, 4))
  for (const char* filed : {"12.03.1995  ", "1995", "31/12/1995"}) {
    Value f = c(filed);
    EXPECT_EQ(val(substr(f, len(trim(f)) - 3, 4_n)).number(), 1995) << filed;
  }
}

struct TextCase {
  Value result;
  std::string text;
};

// The two ends follow different rules. At the right only spaces go, and the first other byte stops
// the cut, even a tab, a line feed or a zero byte. At the left tabs, carriage returns and line
// feeds go as well, but a vertical tab stays.
TEST(Trim, BytesThatGo) {
  const TextCase cases[] = {
      {trim(c("\r")), "\r"},
      {trim(c("ab  ")), "ab"},
      {trim(c("  ab ")), "  ab"},
      {trim(c("ab\t ")), "ab\t"},
      {trim(c("   ")), ""},
      {rtrim(c("ab \n ")), "ab \n"},
      {trim(c(std::string("a\0 ", 3))), std::string("a\0", 2)},
      {ltrim(c("\r\n12")), "12"},
      {ltrim(c(" \t\r\nab ")), "ab "},
      {ltrim(c("\x0b a")), "\x0b a"},
      {ltrim(c("")), ""},
  };
  for (const TextCase& t : cases) EXPECT_EQ(t.result.text(), t.text);
}

// A start of 0 acts as 1, and a negative start counts from the end: -2 in "abc" begins at "b",
// while -5 falls before the text and is held at "a". Fractions are cut off, so 2.9 is 2. Starts
// such as -1e30 must be limited while still doubles, since converting an out-of-range double to an
// integer is undefined in C++.
TEST(Substr, OffsetsAndCounts) {
  const TextCase cases[] = {
      {substr(c("12/31/1995"), 7, 4), "1995"},
      {substr(c("abc"), 0, 2), "ab"},
      {substr(c("abc"), -2, 4), "bc"},
      {substr(c("abc"), -5, 1), "a"},
      {substr(c("abc"), 4, 1), ""},
      {substr(c("abc"), 2), "bc"},
      {substr(c("abc"), -1), "c"},
      {substr(c("abc"), 2, 0), ""},
      {substr(c("abc"), 2, -1), ""},
      {substr(c(""), 1), ""},
      {substr(c("abc"), 1_n, Value::real(1e12, 20, 0)), "abc"},
      {substr(c("abc"), 2.9_n), "bc"},
      {substr(c("abc"), Value::real(-1e30, 10, 0), 2_n), "ab"},
  };
  for (const TextCase& t : cases) EXPECT_EQ(t.result.text(), t.text);
}

// The search goes on behind each match, so "aaa" with "aa" replaced by "b" leaves one "a" over and
// gives "ba". An empty search text changes nothing. The literal with \x1a is split in two because
// the "b" after it would otherwise be read as another hex digit.
TEST(Strtran, OccurrencesNeverOverlap) {
  const TextCase cases[] = {
      {strtran(c("\r\n\n\r"), c("\r\n"), c("")), "\n\r"},
      {strtran(c("aaa"), c("aa"), c("b")), "ba"},
      {strtran(c("abc"), c(""), c("x")), "abc"},
      {strtran(c("ab"), c("abc"), c("x")), "ab"},
      {strtran(c("a\x1a"
                 "b\x1a"),
               c("\x1a"), c(" ")),
       "a b "},
      {strtran(c("aaaa"), c("a"), c("")), ""},
      {strtran(c("xyz"), c("y"), c("YY")), "xYYz"},
      {strtran(c("l1\nl2\n"), c("\n"), c("")), "l1l2"},
  };
  for (const TextCase& t : cases) EXPECT_EQ(t.result.text(), t.text);
}

TEST(LenSpace, Basics) {
  EXPECT_EQ(len(c("abc")).int_value(), 3);
  EXPECT_EQ(len(c("abc")).width(), 10);
  EXPECT_EQ(len(c("")).int_value(), 0);
  EXPECT_EQ(space(3_n).text(), "   ");
  EXPECT_EQ(space(0).text(), "");
  EXPECT_EQ(space(-2).text(), "");
  EXPECT_EQ(space(2.9_n).text(), "  ");
}

TEST(Log, NaturalLogarithmWithTwoDecimals) {
  Value one = log(1_n);
  EXPECT_EQ(one.number(), 0);
  EXPECT_FALSE(one.is_int());
  EXPECT_EQ(one.decimals(), 2);
  EXPECT_EQ(one.width(), 13);
  // Exact equality holds because the 2 decimals are only the display format; the number itself is
  // not rounded.
  EXPECT_EQ(log(2_n).number(), std::log(2.0));
  EXPECT_EQ(log(field(1.585, 10, 4)).number(), std::log(1.585));
  // Zero, negative numbers and negative zero all give minus infinity instead of raising an error.
  // The width of 23 is why the Str table expects 23 asterisks for the logarithm of 0.
  for (Value x : {0_n, -1_n, Value::real(-0.0, 10, 1)}) {
    Value r = log(x);
    EXPECT_EQ(r.number(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r.width(), 23);
  }
  // LOG(WEIGHT + 1) / LOG(2): the base-2 logarithm of 1 + WEIGHT.
  Value w = field(2.0, 10, 4);
  EXPECT_EQ(number_to_text(log(w + 1_n) / log(2_n), 10, 4), "    1.5850");
}

// The call is held back in a function so that the error is raised only once the recorder and the
// outer procedure are in place. The frame and operation names are kept apart because RTRIM reports
// its error as TRIM.
struct ArgErrorCase {
  const char* frame;
  const char* operation;
  int subcode;
  std::function<Value()> call;
};

// The STRTRAN row at the end has short arguments but a long result: 4096 matches of 4097 bytes
// each would make 16781312 bytes.
TEST(StringFunctions, WrongArgumentTypesRaiseArgumentErrors) {
  const Value n = 1_n;
  const Value s = c("x");
  const ArgErrorCase cases[] = {
      {"STR", "STR", 1099, [&] { return str(s); }},
      {"STR", "STR", 1099, [&] { return str(n, s); }},
      {"STR", "STR", 1099, [&] { return str(n, n, s); }},
      {"STR", "STR", 1099, [&] { return str(s, 10, 2); }},
      {"VAL", "VAL", 1098, [&] { return val(n); }},
      {"TRIM", "TRIM", 1100, [&] { return trim(n); }},
      {"RTRIM", "TRIM", 1100, [&] { return rtrim(Value()); }},
      {"LTRIM", "LTRIM", 1101, [&] { return ltrim(n); }},
      {"SPACE", "SPACE", 1105, [&] { return space(s); }},
      {"SUBSTR", "SUBSTR", 1110, [&] { return substr(n, 1); }},
      {"SUBSTR", "SUBSTR", 1110, [&] { return substr(s, s); }},
      {"SUBSTR", "SUBSTR", 1110, [&] { return substr(s, n, s); }},
      {"LEN", "LEN", 1111, [&] { return len(n); }},
      {"STRTRAN", "STRTRAN", 1126, [&] { return strtran(s, n, s); }},
      {"LOG", "LOG", 1095, [&] { return log(s); }},
      // Requests beyond the longest text are refused, not attempted.
      {"SPACE", "SPACE", 1105, [&] { return space(Value::real(1e15, 20, 0)); }},
      {"STR", "STR", 1099, [&] { return str(n, Value::real(1e15, 20, 0)); }},
      {"STRTRAN", "STRTRAN", 1126,
       [&] { return strtran(c(std::string(4096, 'a')), c("a"), c(std::string(4097, 'b'))); }},
  };
  for (const ArgErrorCase& a : cases) {
    // A new recorder for each case lets the check below expect exactly one error.
    testing::ErrorRecorder errors(testing::ErrorRecorder::Reply::Substitute);
    Procedure proc("TAVIX");
    proc.at(24);
    // The error allows neither Retry nor Default: the answer 0 ends the run
    // as an unrecoverable error, which must leave the call stack as it was.
    try {
      a.call();
      ADD_FAILURE() << a.frame << " did not end the run";
    } catch (const Unrecoverable& u) {
      EXPECT_EQ(u.code, 9001);
    }
    // Only TAVIX may be left here: the called function's own frame has to go while the exception
    // passes through it.
    EXPECT_EQ(callstack().depth(), 1) << a.frame;
    ASSERT_EQ(errors.errors().size(), 1u) << a.frame;
    const Error& error = errors.errors()[0];
    // These lines were recorded when the error was raised, so the function's frame is still there,
    // innermost first.
    const std::vector<std::string>& stack = errors.stacks()[0];
    EXPECT_TRUE(is_error(error, {.subsystem = "BASE",
                                 .gencode = kArgumentError,
                                 .subcode = a.subcode,
                                 .operation = a.operation}))
        << a.frame;
    EXPECT_TRUE(
        is_error(error, {.can_retry = false, .can_default = false, .can_substitute = false}));
    ASSERT_EQ(stack.size(), 2u) << a.frame;
    EXPECT_EQ(stack[0], std::string(a.frame) + "(0)");
    EXPECT_EQ(stack[1], "TAVIX(24)");
  }
}

TEST(StringFunctions, QuitInTheHandlerEndsTheRun) {
  struct QuitHandler {
    static Value handle(Error&) { throw RunEnd{1}; }
  };
  ErrorHandler previous = error_handler();
  set_error_handler(&QuitHandler::handle);
  // The handler's exception must come out of trim unchanged. The EXPECT forms let the test run on
  // after a failure, so the previous handler is put back either way.
  EXPECT_THROW(trim(1_n), RunEnd);
  EXPECT_EQ(callstack().depth(), 0);
  set_error_handler(previous);
}

}  // namespace
}  // namespace tavix
