// Values: what a memory variable, a field or an expression holds.
//
// A value is nil, a character value (a byte string with no terminator and no
// code-page conversion), a number, a logical or a date. Numbers are held as a
// signed 64-bit integer or as a double, and carry a display width (the number
// of characters STR gives them, sign and point included) and a number of
// decimals, because every conversion of a number to text depends on both.
//
// This file is floor 1: it knows nothing of tables, screens or errors. The
// operations on values (conversions, comparison, arithmetic, string
// functions) live beside it in numtext.h, valueops.h and strfuncs.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/shortbytes.h"

namespace tavix {

enum class ValueType : std::uint8_t { Nil, Character, Numeric, Logical, Date };

class Value {
 public:
  Value() = default;  // nil
  // Copies leave the text alone when neither side has one: most values are
  // numbers, and a number copied in a loop should cost its few scalars.
  Value(const Value& o) : h_(o.h_) {
    if (!o.s_.empty()) s_ = o.s_;
  }
  Value(Value&& o) noexcept : h_(o.h_) {
    if (!o.s_.empty()) s_ = std::move(o.s_);
  }
  // A short text of the length this one has (a field name after a field
  // name) is copied into the storage it has, inline.
  Value& operator=(const Value& o) {
    copy_from(o);
    return *this;
  }
  // The same, written out where it is used: the assignment of a variable
  // in a procedure's innermost loop.
  [[gnu::always_inline]] void copy_from(const Value& o) {
    copy_scalars(o);
    if (o.s_.empty()) {
      if (!s_.empty()) s_.clear();
    } else if (o.s_.size() == s_.size() && s_.size() <= 16) {
      copy_short(s_.data(), o.s_.data(), s_.size());
    } else {
      s_ = o.s_;
    }
  }
  Value& operator=(Value&& o) noexcept {
    copy_scalars(o);
    if (!o.s_.empty())
      s_ = std::move(o.s_);
    else if (!s_.empty())
      s_.clear();
    return *this;
  }
  ~Value() = default;

  static Value chr(std::string s) {
    Value v;
    v.h_.type = ValueType::Character;
    v.s_ = std::move(s);
    return v;
  }
  static Value chr(std::string_view s) { return chr(s.data(), s.size()); }
  // The n bytes at p, copied straight into the value (a field read).
  static Value chr(const char* p, std::size_t n) {
    Value v;
    v.h_.type = ValueType::Character;
    v.s_.assign(p, n);
    return v;
  }
  static Value chr(const char* s) { return chr(std::string(s)); }

  // An integer with an explicit display width (a value read from a field).
  static Value integer(std::int64_t v, int width) {
    Value r;
    r.h_.type = ValueType::Numeric;
    r.h_.is_int = true;
    r.h_.i = v;
    r.h_.width = static_cast<std::int16_t>(width);
    return r;
  }
  // An integer with the default width of literals and integer arithmetic:
  // 10, or 20 when the value is >= 1e9 or <= -1e9.
  static Value integer(std::int64_t v) {
    return integer(v, (v >= 1000000000LL || v <= -1000000000LL) ? 20 : 10);
  }
  // A float with an explicit display width and decimals.
  static Value real(double v, int width, int decimals) {
    Value r;
    r.h_.type = ValueType::Numeric;
    r.h_.d = v;
    r.h_.width = static_cast<std::int16_t>(width);
    r.h_.dec = static_cast<std::int16_t>(decimals);
    return r;
  }
  // A float whose integer part has the default width of literals and of
  // arithmetic results: 10, or 20 when v > 9 999 999 999 or v < -999 999 999.
  static Value real_default(double v, int decimals);
  static Value logical(bool b);
  // Makes this value the character value of the n bytes at p, in the
  // storage it has: a field decoded again and again allocates once.
  void set_chr(const char* p, std::size_t n) {
    h_.type = ValueType::Character;
    h_.is_int = false;
    h_.l = false;
    h_.width = 0;
    h_.dec = 0;
    h_.day = 0;
    h_.i = 0;
    if (s_.size() != n) resize_text(n);
    copy_short(s_.data(), p, n);
  }
  // Replaces the text of a character value by the n bytes at p, without a
  // call: a field of at most 16 bytes read again and again. Only for a
  // character value (set_chr or chr made it) whose text has n bytes, n at
  // most 16; its scalars stay as they are.
  [[gnu::always_inline]] void replace_short_text(const char* p, std::size_t n) {
    copy_up_to_16(s_.data(), p, n);
  }
  // The same for the other values a field holds: the text storage stays
  // (empty), so a slot decoded again and again never allocates.
  void set_integer(std::int64_t v, int width) {
    set_scalar(ValueType::Numeric, width, 0);
    h_.is_int = true;
    h_.i = v;
  }
  void set_real(double v, int width, int decimals) {
    set_scalar(ValueType::Numeric, width, decimals);
    h_.d = v;
  }
  void set_logical(bool b) {
    set_scalar(ValueType::Logical, 0, 0);
    h_.l = b;
  }
  // A date as a day number (days since the start of the Julian period);
  // 0 is the empty date.
  static Value date(std::int32_t day);

  ValueType type() const { return h_.type; }
  bool is_nil() const { return h_.type == ValueType::Nil; }
  bool is_chr() const { return h_.type == ValueType::Character; }
  bool is_num() const { return h_.type == ValueType::Numeric; }
  bool is_log() const { return h_.type == ValueType::Logical; }
  bool is_date() const { return h_.type == ValueType::Date; }

  // Numbers.
  bool is_int() const { return h_.is_int; }
  std::int64_t int_value() const { return h_.i; }  // only when is_int()
  double real_value() const { return h_.d; }       // only when !is_int()
  double number() const { return h_.is_int ? static_cast<double>(h_.i) : h_.d; }
  int width() const { return h_.width; }
  int decimals() const { return h_.dec; }

  // Character values.
  const std::string& text() const { return s_; }
  std::string& text() { return s_; }

  bool log_value() const { return h_.l; }
  std::int32_t day() const { return h_.day; }

 private:
  // Out of line, so that the reads which reuse their storage stay small.
  [[gnu::noinline]] void resize_text(std::size_t n) { s_.resize(n); }
  void set_scalar(ValueType t, int width, int decimals) {
    h_ = Scalars{};
    h_.type = t;
    h_.width = static_cast<std::int16_t>(width);
    h_.dec = static_cast<std::int16_t>(decimals);
    s_.clear();
  }
  void copy_scalars(const Value& o) { h_ = o.h_; }

  // The scalars in one trivially copyable piece: a copy is a few words.
  struct Scalars {
    ValueType type = ValueType::Nil;
    bool is_int = false;
    bool l = false;
    std::int16_t width = 0;
    std::int16_t dec = 0;
    std::int32_t day = 0;
    union {
      std::int64_t i = 0;
      double d;
    };
  };
  Scalars h_;
  std::string s_;
};

// The default integer-part widths of the data model.
inline int default_int_width(std::int64_t v) {
  return (v >= 1000000000LL || v <= -1000000000LL) ? 20 : 10;
}
inline int default_real_int_width(double v) {
  // Without a branch: the arithmetic of the diversity asks for every result.
  return 10 + 10 * static_cast<int>((v > 9999999999.0) | (v < -999999999.0));
}

inline Value Value::real_default(double d, int decimals) {
  int w = default_real_int_width(d);
  if (decimals > 0) w += decimals + 1;
  return real(d, w, decimals);
}

}  // namespace tavix
