// The number-to-text and text-to-number rules.
//
// Every number the system writes (numeric fields, index keys, the delimited
// export, STR, line output) is rendered by number_to_text; every number it
// reads (VAL, numeric fields) is read by text_to_number. Both are exact to the
// byte: output files are compared byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/value.h"

namespace tavix {

// Renders a numeric value into exactly `width` bytes at `out` (width >= 1),
// with `decimals` decimals (negative counts as 0): right-aligned,
// blank-filled, rounded half away from zero on at most 16 significant digits.
// Returns false on overflow, when all `width` bytes are '*'.
bool number_to_text(const Value& v, int width, int decimals, char* out);
bool number_to_text(std::int64_t v, int width, int decimals, char* out);
bool number_to_text(double v, int width, int decimals, char* out);
// The float steps exactly as written, for any width. number_to_text gives
// the same bytes, for texts of up to 16 bytes by a shorter way (the tests
// hold the two side by side).
bool number_to_text_by_steps(double v, int width, int decimals, char* out);

// number_to_text into a numeric field's bytes, with `read` made what
// numeric_field_value_into reads from the bytes written (without reading
// them when it need not). False on overflow, `read` then untouched. `read`
// may be `v`.
bool number_to_field_text(const Value& v, int width, int decimals, char* out, Value& read);

// The same into a new string.
std::string number_to_text(const Value& v, int width, int decimals);

// A running sum stored into a numeric field, one addition after another:
// a field of `width` bytes with `decimals` decimals shows the integer m
// (it holds m / 10^decimals); storing what it holds plus x > 0 makes it show
// m + shown_step(x, decimals), where that step is not -1. The step is
// floor(x * 10^decimals), plus 1 when the fraction of x * 10^decimals is
// above one half; it is -1 where that fraction lies within 1e-5 of [0.4,
// 0.5] (a next digit of 4, where the rule looks further on, and the tie).
// Elsewhere the rule sees the same digits: for fields of at most
// kShownStepWidth bytes the float error of the sum stays below 1e-6 of the
// last shown digit's unit, and the digit steps' own below 1e-8; near a
// whole number the digits after the shown ones are 0s or 9s, and either
// way the rule shows the nearest whole number.
// Overflow (m + step beyond what the width shows; with decimals, a width
// without a place before the point) is the caller's to test.
std::int64_t shown_step(double x, int decimals);
constexpr int kShownStepWidth = 10;

// What the text-to-number rule read from a text.
struct ParsedNumber {
  bool is_int = true;      // no point, and the digits fitted a signed 64-bit integer
  std::int64_t i = 0;      // the value when is_int
  double d = 0;            // the value when !is_int
  bool had_point = false;  // a '.' was read
  double number() const { return is_int ? static_cast<double>(i) : d; }
};

// Skips leading tab, LF, CR and blanks, reads an optional sign, digits, one
// point and digits, and stops at any other byte; no digits gives 0.
ParsedNumber text_to_number(const char* p, std::size_t n);
inline ParsedNumber text_to_number(std::string_view s) {
  return text_to_number(s.data(), s.size());
}

// The value of a numeric field of length `length` with `decimals` decimals
// whose stored text is [p, p + length): display width `length`, the field's
// decimals (an integer when decimals is 0, unless the text had a point or did
// not fit 64 bits).
Value numeric_field_value(const char* p, int length, int decimals);
// The same into `out`, reusing its storage.
void numeric_field_value_into(const char* p, int length, int decimals, Value& out);

}  // namespace tavix
