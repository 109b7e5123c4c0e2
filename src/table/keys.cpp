// Key text of index orders: shapes, key texts and search keys.
#include "table/keys.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/numtext.h"

namespace tavix {

// Turns values into fixed-length key texts whose byte order is the order of the values.
// key_shape_of() derives type, length and decimals from a sample value, and make_key() renders
// values in that shape. make_search_key() does the same for a seek but also tells how many bytes
// to compare. Numbers and dates go through the helpers between them.
KeyShapeError key_shape_of(const Value& blank_key, KeyShape& out) {
  KeyShape s;
  switch (blank_key.type()) {
    case ValueType::Numeric:
      s.type = KeyType::Numeric;
      s.length = blank_key.width();
      s.decimals = std::max(0, static_cast<int>(blank_key.decimals()));
      if (s.length < 1 || s.length > kMaxKeyLength) return KeyShapeError::Width;
      // A width without room for its decimals renders every key as asterisks:
      // a useless order, but one that holds together.
      s.decimals = std::min(s.decimals, s.length - 1);
      break;
    case ValueType::Character:
      s.type = KeyType::Character;
      s.length = static_cast<int>(std::min<std::size_t>(blank_key.text().size(), kMaxKeyLength));
      if (s.length == 0) return KeyShapeError::Width;
      break;
    case ValueType::Date:
      s.type = KeyType::Date;
      s.length = 8;
      break;
    case ValueType::Logical:
      s.type = KeyType::Logical;
      s.length = 1;
      break;
    default:
      return KeyShapeError::Type;
  }
  // Written only on success, so an error leaves the caller's shape as it was.
  out = s;
  return KeyShapeError::None;
}

bool key_shape_possible(const KeyShape& s) {
  switch (s.type) {
    case KeyType::Character:
      return s.length >= 1 && s.length <= kMaxKeyLength && s.decimals == 0;
    case KeyType::Numeric:
      return s.length >= 1 && s.length <= kMaxKeyLength && s.decimals >= 0 && s.decimals < s.length;
    case KeyType::Date:
      return s.length == 8 && s.decimals == 0;
    case KeyType::Logical:
      return s.length == 1 && s.decimals == 0;
  }
  return false;
}

// Negative digits are mirrored to characters below '0', so negatives sort before positives and
// larger magnitudes come first: "  -12" becomes "00012", then ",,,+*". Points and asterisks pass
// through. Each character is read before its place is written, so text and out may be the same
// buffer, as in make_key().
void numeric_key_from_text(const char* text, int length, char* out) {
  assert(length >= 0 && length <= kMaxKeyLength);
  bool negative = false;
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == ' ') {
      c = '0';
    } else if (c == '-') {
      c = '0';
      negative = true;
    }
    out[i] = c;
  }
  if (!negative) return;
  for (int i = 0; i < length; ++i) {
    if (out[i] >= '0' && out[i] <= '9') out[i] = static_cast<char>(92 - out[i]);
  }
}

// A shortcut for plain digits that gives the bytes numeric_key_from_text() would. A sign, a point
// or a blank after a digit returns false, with out possibly partly written; an all-blank field
// becomes zeros.
bool numeric_key_from_digits(const unsigned char* bytes, int length, char* out) {
  int i = 0;
  for (; i < length && bytes[i] == ' '; ++i) out[i] = '0';
  for (; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (c < '0' || c > '9') return false;
    out[i] = static_cast<char>(c);
  }
  return length <= kDigitKeyLength;
}

void date_key(std::int32_t day, char* out) {
  // Blanks sort below digits, so empty dates come before all others.
  if (day <= 0) {
    std::memset(out, ' ', 8);
    return;
  }
  // Day number to the proleptic Gregorian calendar (Richards' algorithm).
  std::int64_t j = day;
  // Integer divisions throughout; day 2451545 gives f = 2452959, e = 9811839, g = 306 and h =
  // 1532, hence "20000101".
  std::int64_t f = j + 1401 + (((4 * j + 274277) / 146097) * 3) / 4 - 38;
  std::int64_t e = 4 * f + 3;
  std::int64_t g = (e % 1461) / 4;
  std::int64_t h = 5 * g + 2;
  std::int64_t d = (h % 153) / 5 + 1;
  std::int64_t m = (h / 153 + 2) % 12 + 1;
  std::int64_t y = e / 1461 - 4716 + (12 + 2 - m) / 12;
  y = ((y % 10000) + 10000) % 10000;  // a date field holds four year digits
  std::int64_t parts[3] = {y, m, d};
  int widths[3] = {4, 2, 2};
  char* p = out + 8;
  // Filled from the right, day first, which pads each part with zeros.
  for (int k = 2; k >= 0; --k) {
    std::int64_t v = parts[k];
    for (int i = 0; i < widths[k]; ++i) {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
}

bool make_key(const Value& v, const KeyShape& s, char* out) {
  assert(key_shape_possible(s) && out != nullptr);
  switch (s.type) {
    case KeyType::Character: {
      if (!v.is_chr()) return false;
      std::size_t n = std::min<std::size_t>(v.text().size(), static_cast<std::size_t>(s.length));
      std::memcpy(out, v.text().data(), n);
      std::memset(out + n, ' ', static_cast<std::size_t>(s.length) - n);
      return true;
    }
    case KeyType::Numeric:
      if (!v.is_num()) return false;
      number_to_text(v, s.length, s.decimals, out);
      // Converts in place, over the text just rendered.
      numeric_key_from_text(out, s.length, out);
      return true;
    case KeyType::Date:
      if (!v.is_date()) return false;
      date_key(v.day(), out);
      return true;
    case KeyType::Logical:
      if (!v.is_log()) return false;
      out[0] = v.log_value() ? 'T' : 'F';
      return true;
  }
  return false;
}

int make_search_key(const Value& v, const KeyShape& s, char* out) {
  assert(key_shape_possible(s) && out != nullptr);
  if (s.type == KeyType::Character && v.is_chr()) {
    std::size_t n = std::min<std::size_t>(v.text().size(), static_cast<std::size_t>(s.length));
    std::memcpy(out, v.text().data(), n);
    std::memset(out + n, ' ', static_cast<std::size_t>(s.length) - n);
    // Returns the text's own length, not the padded one, so a short text seeks by prefix: "AB" in
    // a shape of 5 writes "AB   " and returns 2. An empty text returns 0, distinct from the -1 of
    // a value of the wrong type.
    return static_cast<int>(n);
  }
  return make_key(v, s, out) ? s.length : -1;
}

}  // namespace tavix
