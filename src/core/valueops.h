// Arithmetic and comparison of values (floor 1, core).
//
// The analysis writes its expressions with these: `weight + one / n`,
// `exact_equal(nr, vnr)`, `less(weight, 0.051_n)`. Results carry the display
// width and decimals that the data model gives them, because a later STR or
// field store renders them with exactly those.
//
// Wrong operand types hand an "Argument error" (subsystem BASE) to the error
// handler; a zero divisor hands over "Zero divisor", whose substitute answer
// becomes the quotient. Operators push no call-stack frame.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace tavix {

// A numeric literal from its written text: "3" is an integer, "0.051" a float
// with the 3 decimals written after its point. Decimal digits only, with an
// optional sign; no exponent.
Value num(std::string_view literal);

// 3_n, 0.051_n: the same from a C++ literal, whose spelling keeps its
// decimals. Only plain decimal spellings compile (no exponent, no hex).
namespace literals {
template <char... Cs>
const Value& operator""_n() {
  static_assert((((Cs >= '0' && Cs <= '9') || Cs == '.') && ...),
                "a numeric literal is written with digits and a point only");
  static constexpr char kText[] = {Cs...};
  // Read once and lent, not copied: a literal in a loop is asked for on
  // every pass (the diversity compares COUNT with 0_n for every pair).
  static const Value value = num(std::string_view(kText, sizeof...(Cs)));
  return value;
}
}  // namespace literals

// +, -, * and /. Integers stay integers under +, - and * while the result fits
// 64 bits; + of two character values joins them. Each is one operation in
// double, rounded once, where an operand is a float or the result does not fit.
Value add(const Value& a, const Value& b);
Value sub(const Value& a, const Value& b);
Value mul(const Value& a, const Value& b);
Value div(const Value& a, const Value& b);
// The decimals of a product (held below the display width's limit).
constexpr int kMaxProductDecimals = 255;
// Unary minus, keeping the decimals.
Value neg(const Value& a);

inline Value operator+(const Value& a, const Value& b) {
  return add(a, b);
}
inline Value operator-(const Value& a, const Value& b) {
  return sub(a, b);
}
inline Value operator*(const Value& a, const Value& b) {
  return mul(a, b);
}
inline Value operator/(const Value& a, const Value& b) {
  return div(a, b);
}
inline Value operator-(const Value& a) {
  return neg(a);
}

// An integer operand written in the code, as in `len(s) - 3`.
template <typename T>
concept IntegerOperand = std::integral<T> && !std::same_as<T, bool>;

// An integer operand stands for the integer value.
template <IntegerOperand T>
Value operator+(const Value& a, T b) {
  return add(a, Value::integer(static_cast<std::int64_t>(b)));
}
template <IntegerOperand T>
Value operator-(const Value& a, T b) {
  return sub(a, Value::integer(static_cast<std::int64_t>(b)));
}
template <IntegerOperand T>
Value operator*(const Value& a, T b) {
  return mul(a, Value::integer(static_cast<std::int64_t>(b)));
}
template <IntegerOperand T>
Value operator/(const Value& a, T b) {
  return div(a, Value::integer(static_cast<std::int64_t>(b)));
}
template <IntegerOperand T>
Value operator+(T a, const Value& b) {
  return add(Value::integer(static_cast<std::int64_t>(a)), b);
}
template <IntegerOperand T>
Value operator-(T a, const Value& b) {
  return sub(Value::integer(static_cast<std::int64_t>(a)), b);
}
template <IntegerOperand T>
Value operator*(T a, const Value& b) {
  return mul(Value::integer(static_cast<std::int64_t>(a)), b);
}
template <IntegerOperand T>
Value operator/(T a, const Value& b) {
  return div(Value::integer(static_cast<std::int64_t>(a)), b);
}

// ==: numbers by value; character values when they have the same length and
// the same bytes.
bool exact_equal(const Value& a, const Value& b);
// =: numbers by value; a character value equals the right operand when it
// begins with all of its bytes ("abc" = "ab", "ab" != "abc", x = "").
// The ordering of = : unsigned bytes, and a left value that is a beginning of
// the right one is smaller, one that the right value begins is equal. A NaN
// is neither smaller, equal nor larger.
bool equal(const Value& a, const Value& b);
bool less(const Value& a, const Value& b);
bool less_equal(const Value& a, const Value& b);
bool greater(const Value& a, const Value& b);
bool greater_equal(const Value& a, const Value& b);

// Hands over an "Argument error" of subsystem BASE for `operation` with
// `subcode`. With a non-null `builtin`, a call-stack frame of that name stands
// while the handler runs, so the report shows e.g. "Called from TRIM(0)".
// Such an error allows neither Retry nor Default, so the handler ends the run;
// should it return, the result is nil.
Value argument_error(const char* operation, int subcode, const char* builtin = nullptr);

}  // namespace tavix
