// Arithmetic and comparison of values (floor 1, core).
#include "core/valueops.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/callstack.h"
#include "core/error.h"
#include "core/numtext.h"

namespace tavix {
namespace {

// Calculates with and compares values, and hands operands that do not fit to the error handler.
// Arithmetic on two integers stays exact while the result fits 64 bits and otherwise continues as
// a double; each result gets a fresh default width, with decimals set by the operation. The
// relational operators share ordered(), which rests on compare(), while exact_equal() treats texts
// on its own. Operand errors go through argument_error(), which the string functions use too.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Products of many floats would add up decimals without bound; the display
// width is held in 16 bits.
constexpr int kMaxDecimals = kMaxProductDecimals;

// Reported with an error to identify the operator. Division has two: one for operands of the wrong
// type, one for a zero divisor.
enum Subcode : int {
  kSubEq = 1070,   // ==
  kSubSet = 1071,  // =
  kSubLt = 1073,
  kSubLe = 1074,
  kSubGt = 1075,
  kSubGe = 1076,
  kSubAdd = 1081,
  kSubSub = 1082,
  kSubMul = 1083,
  kSubDiv = 1084,
  kSubZeroDivisor = 1340,
};

// Tests against the limits before adding, because signed overflow is undefined. On true, *r is not
// written, so callers must not read it.
bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t* r) {
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return true;
  *r = a + b;
  return false;
}

bool sub_overflows(std::int64_t a, std::int64_t b, std::int64_t* r) {
  // Adding b to the limit cannot itself overflow, as the signs differ. For a = 0 and b = kMin the
  // limit is kMax + kMin = -1, and 0 > -1 reports the overflow.
  if ((b < 0 && a > kMax + b) || (b > 0 && a < kMin + b)) return true;
  *r = a - b;
  return false;
}

bool mul_overflows(std::int64_t a, std::int64_t b, std::int64_t* r) {
  // Magnitudes are taken unsigned because kMin has no positive counterpart in 64 signed bits; 0 -
  // x gives its magnitude, 2^63.
  std::uint64_t ma = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  std::uint64_t mb = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
  // The test for zero also guards the division.
  if (ma != 0 && mb > std::numeric_limits<std::uint64_t>::max() / ma) return true;
  std::uint64_t m = ma * mb;
  bool negative = (a < 0) != (b < 0) && m != 0;
  // A negative product may be one larger in magnitude: -2^62 * 2 is exactly kMin and is accepted,
  // while 2^62 * 2 is refused.
  std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(kMax) + 1 : static_cast<std::uint64_t>(kMax);
  if (m > limit) return true;
  *r = negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
  return false;
}

// The three-way comparison behind =, <, <=, > and >=; false in *ok when the
// operands cannot be compared.
int compare(const Value& a, const Value& b, bool* ok) {
  *ok = true;
  if (a.is_num() && b.is_num()) {
    // Integers are compared as integers, since a double cannot tell 2^53 from 2^53 + 1. A mixed
    // pair is compared as doubles.
    if (a.is_int() && b.is_int()) {
      return a.int_value() < b.int_value() ? -1 : (a.int_value() > b.int_value() ? 1 : 0);
    }
    double x = a.number();
    double y = b.number();
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    *ok = false;  // NaN: neither smaller, equal nor larger
    return 2;
  }
  // Nil against any other type ends here too, so it is an error and not simply unequal.
  if (a.type() != b.type()) {
    *ok = false;
    return 0;
  }
  switch (a.type()) {
    case ValueType::Character: {
      const std::string& l = a.text();
      const std::string& r = b.text();
      std::size_t n = std::min(l.size(), r.size());
      int c = n == 0 ? 0 : std::memcmp(l.data(), r.data(), n);
      if (c != 0) return c < 0 ? -1 : 1;
      // A left text that begins with the whole right text counts as equal, but not the other way
      // round: "ABC" against "AB" gives 0, "AB" against "ABC" gives -1. An empty right text thus
      // equals any left text. The operands must not be swapped.
      return l.size() < r.size() ? -1 : 0;
    }
    case ValueType::Logical:
      return static_cast<int>(a.log_value()) - static_cast<int>(b.log_value());
    case ValueType::Date:
      return a.day() < b.day() ? -1 : (a.day() > b.day() ? 1 : 0);
    default:
      return 0;  // nil equals nil
  }
}

// A comparison whose operands are fine but unordered (NaN) is simply false.
bool ordered(const Value& a, const Value& b, const char* op, int subcode, bool (*holds)(int)) {
  bool ok;
  int c = compare(a, b, &ok);
  if (ok) return holds(c);
  // compare() fails for NaN and for mismatched types alike; two numbers here mean NaN, which is no
  // error.
  if (a.is_num() && b.is_num()) return false;
  // The handler's answer is dropped: if it returns, the comparison is false.
  argument_error(op, subcode);
  return false;
}

// An error of subsystem "BASE" about an operation; with `substitute`, the
// handler's answer becomes the operation's result.
Error base_error(int gencode, int subcode, const char* operation, bool substitute = false) {
  return Error{.subsystem = "BASE",
               .gencode = gencode,
               .subcode = subcode,
               .operation = operation,
               .can_substitute = substitute};
}

Value join(const std::string& a, const std::string& b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return Value::chr(std::move(s));
}

Value not_numbers(const char* op, int subcode) {
  return argument_error(op, subcode);
}

}  // namespace

Value argument_error(const char* operation, int subcode, const char* builtin) {
  Error e = base_error(kArgumentError, subcode, operation);
  // Operators pass no builtin name and so push no frame.
  if (builtin == nullptr) return raise(e).value;
  // The frame lives until the function returns, so it is on the call stack while the handler runs.
  Builtin frame(builtin);
  return raise(e).value;
}

// Unlike VAL, gives a literal default widths rather than the width of its text: '1.50' gets 2
// decimals and width 10 + 2 + 1 = 13.
Value num(std::string_view literal) {
  ParsedNumber n = text_to_number(literal);
  if (n.is_int) return Value::integer(n.i);
  int decimals = 0;
  if (n.had_point) {
    std::size_t dot = literal.find('.');
    // Counts only the digits directly after the point, so anything that follows them does not add
    // decimals.
    std::size_t k = dot + 1;
    while (k < literal.size() && literal[k] >= '0' && literal[k] <= '9') ++k;
    decimals = static_cast<int>(std::min<std::size_t>(k - dot - 1, kMaxDecimals));
  }
  return Value::real_default(n.d, decimals);
}

Value add(const Value& a, const Value& b) {
  if (a.is_num() && b.is_num()) {
    if (a.is_int() && b.is_int()) {
      std::int64_t r;
      // r is set only when the sum fits; otherwise the sum is made again in doubles, with a
      // possible loss of the last digits.
      if (!add_overflows(a.int_value(), b.int_value(), &r)) return Value::integer(r);
      return Value::real_default(a.number() + b.number(), 0);
    }
    // The larger number of decimals is kept: 1.5 + 2.25 has 2. An integer operand counts with the
    // decimals it carries.
    return Value::real_default(a.number() + b.number(), std::max(a.decimals(), b.decimals()));
  }
  if (a.is_chr() && b.is_chr()) return join(a.text(), b.text());
  return not_numbers("+", kSubAdd);
}

Value sub(const Value& a, const Value& b) {
  if (a.is_num() && b.is_num()) {
    if (a.is_int() && b.is_int()) {
      std::int64_t r;
      if (!sub_overflows(a.int_value(), b.int_value(), &r)) return Value::integer(r);
      return Value::real_default(a.number() - b.number(), 0);
    }
    return Value::real_default(a.number() - b.number(), std::max(a.decimals(), b.decimals()));
  }
  // Two texts are an error here, although add() joins them.
  return not_numbers("-", kSubSub);
}

Value mul(const Value& a, const Value& b) {
  if (a.is_num() && b.is_num()) {
    if (a.is_int() && b.is_int()) {
      std::int64_t r;
      if (!mul_overflows(a.int_value(), b.int_value(), &r)) return Value::integer(r);
      return Value::real_default(a.number() * b.number(), 0);
    }
    // Decimals add up, as in written multiplication: 1.5 * 2.25 has 3.
    int decimals = std::min(a.decimals() + b.decimals(), kMaxDecimals);
    return Value::real_default(a.number() * b.number(), decimals);
  }
  return not_numbers("*", kSubMul);
}

Value div(const Value& a, const Value& b) {
  if (!a.is_num() || !b.is_num()) return not_numbers("/", kSubDiv);
  // Holds for integer zero and for both signs of floating zero. The error allows substitution, so
  // the handler's value becomes the quotient.
  if (b.number() == 0) {
    Error e = base_error(kZeroDivisor, kSubZeroDivisor, "/", true);
    return raise(e).value;
  }
  // The quotient is a float with 2 decimals even for integers that divide evenly. Only the display
  // is limited; the double is not rounded.
  return Value::real_default(a.number() / b.number(), 2);
}

Value neg(const Value& a) {
  if (!a.is_num()) return not_numbers("-", kSubSub);
  if (a.is_int()) {
    // Negating kMin would overflow, so that one value becomes the double 2^63 instead.
    if (a.int_value() != kMin) return Value::integer(-a.int_value());
    return Value::real_default(-a.number(), 0);
  }
  return Value::real_default(-a.real_value(), a.decimals());
}

bool exact_equal(const Value& a, const Value& b) {
  // Equal lengths are required first, which rules out the prefix match of "=" and lets one length
  // serve both texts.
  if (a.is_chr() && b.is_chr())
    return a.text().size() == b.text().size() &&
           same_short(a.text().data(), b.text().data(), a.text().size());
  bool ok;
  // Numbers compare by value, so an integer 1 equals a float 1.0 whatever their widths and
  // decimals.
  int c = compare(a, b, &ok);
  if (ok) return c == 0;
  if (a.is_num() && b.is_num()) return false;
  argument_error("==", kSubEq);
  return false;
}

bool equal(const Value& a, const Value& b) {
  return ordered(a, b, "=", kSubSet, [](int c) { return c == 0; });
}
bool less(const Value& a, const Value& b) {
  return ordered(a, b, "<", kSubLt, [](int c) { return c < 0; });
}
// Not the opposite of greater(): with a NaN operand both are false.
bool less_equal(const Value& a, const Value& b) {
  return ordered(a, b, "<=", kSubLe, [](int c) { return c <= 0; });
}
bool greater(const Value& a, const Value& b) {
  return ordered(a, b, ">", kSubGt, [](int c) { return c > 0; });
}
// Follows the prefix rule of compare(): "ABC" >= "AB" holds through equality, while "ABC" > "AB"
// is false.
bool greater_equal(const Value& a, const Value& b) {
  return ordered(a, b, ">=", kSubGe, [](int c) { return c >= 0; });
}

}  // namespace tavix
