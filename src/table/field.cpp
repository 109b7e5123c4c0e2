// A field's byte encodings: checks on open and create, decoding and encoding.
#include "table/field.h"

#include <cassert>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/endian.h"
#include "core/numtext.h"

namespace tavix {
namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Gives 1 for n of 0 or less. Powers up to 10^22 are exact in a double.
double pow10i(int n) {
  double r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// Signed little-endian integer of 1 to 8 bytes.
std::int64_t get_signed(const unsigned char* p, int n) {
  std::uint64_t u = 0;
  for (int i = n - 1; i >= 0; --i) u = (u << 8) | p[i];
  // Copies the sign bit into the bytes above: FE FF read as 2 bytes is 0xFFFE, its bit 15 is set,
  // and the result is -2. Eight bytes need no extension, and shifting a 64-bit number by 64 would
  // be undefined.
  if (n < 8 && (u & (std::uint64_t{1} << (8 * n - 1))) != 0) u |= ~std::uint64_t{0} << (8 * n);
  return static_cast<std::int64_t>(u);
}

// Writes the low n bytes, lowest first: -2 in 2 bytes is FE FF. Higher bytes are dropped without a
// sign, which is why the integer types go through scaled_integer first.
void put_signed(unsigned char* p, int n, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Display widths of binary integers, by their byte length.
int int_width(int bytes) {
  // Room for the longest negative value: -128 takes 4 characters, -32768 takes 6, -8388608 takes
  // 8, -2147483648 takes 11, and the smallest 8-byte integer takes 20.
  switch (bytes) {
    case 1:
      return 4;
    case 2:
      return 6;
    case 3:
      return 8;
    case 4:
      return 11;
    default:
      return 20;
  }
}

// A number scaled by 10^dec and rounded half away from zero into the range of
// an n-byte signed integer; false when it does not fit.
bool scaled_integer(const Value& v, int dec, int bytes, std::int64_t& out) {
  long double x = v.is_int() ? static_cast<long double>(v.int_value()) : v.real_value();
  for (int i = 0; i < dec; ++i) x *= 10;
  // NaN has to go here: both range comparisons below would be false for it, and the cast to an
  // integer would be undefined.
  if (std::isnan(static_cast<double>(x))) return false;
  // std::floor rounds downwards, so negative numbers are rounded by magnitude: -2.5 becomes -3, as
  // 2.5 becomes 3.
  x = x < 0 ? -std::floor(-x + 0.5L) : std::floor(x + 0.5L);
  // One byte gives a limit of 128, allowing -128 to 127. The test follows the rounding, so 127.5,
  // rounded to 128, is refused.
  long double lim = std::ldexp(1.0L, 8 * bytes - 1);
  if (x < -lim || x >= lim) return false;
  out = static_cast<std::int64_t>(x);
  return true;
}

// An F field's text: the number the text-to-number rule reads, scaled by an
// exponent (E or e, a sign, digits) that follows it.
Value float_field_value(const unsigned char* p, int len, int dec) {
  // Taken first, as it is the answer whenever no complete exponent follows. The walk below only
  // looks for where the number ends: "1.5E3" has the base 1.5 and gives 1500.
  Value base = numeric_field_value(reinterpret_cast<const char*>(p), len, dec);
  int i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
  if (i < len && (p[i] == '+' || p[i] == '-')) ++i;
  // An exponent counts only after at least one digit, before or after the point.
  bool digits = false;
  while (i < len && is_digit(p[i])) ++i, digits = true;
  if (i < len && p[i] == '.') {
    ++i;
    while (i < len && is_digit(p[i])) ++i, digits = true;
  }
  if (!digits || i >= len || (p[i] != 'E' && p[i] != 'e')) return base;
  ++i;
  bool neg = false;
  if (i < len && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
  // An E without digits after it, as in "12E" or "12E+", leaves the number unscaled.
  if (i >= len || !is_digit(p[i])) return base;
  int e = 0;
  while (i < len && is_digit(p[i])) {
    // Stops taking in digits once e has reached 10000, so a long row of them cannot overflow the
    // int. Such an exponent is already far beyond the range of a double.
    if (e < 10000) e = e * 10 + (p[i] - '0');
    ++i;
  }
  double scaled = base.number() * std::pow(10.0, neg ? -e : e);
  return Value::real(scaled, len, dec);
}

}  // namespace

bool is_memo_type(const Field& f) {
  return f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W';
}

// Decides whether a field read from a file can be used, and corrects the length where the type
// leaves no choice: an L field of length 5 becomes 1, a D field of length 6 becomes 8. False means
// that the type or the length cannot be handled.
bool normalise_open_field(Field& f, bool alternate_layout) {
  if (f.length <= 0) return false;
  switch (f.type) {
    case 'C':
      return true;  // length already joined from both bytes
    case 'N':
    case 'F':
      return f.length <= 255;
    case 'L':
      f.length = 1;
      return true;
    case 'D':
      if (f.length != 3 && f.length != 4) f.length = 8;
      return true;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return f.length == 4 || f.length == 10;
    case 'I':
      return f.length == 1 || f.length == 2 || f.length == 3 || f.length == 4 || f.length == 8;
    case '2':
    case '4':
      return f.length == 2 || f.length == 4;
    case 'B':
    case '8':
    case 'Y':
    case '@':
    case '=':
    case '^':
      return f.length == 8;
    case 'T':
      return f.length == 4 || f.length == 8;
    case '+':
      return f.length == 4;
    case 'Q':
    case 'V':
      return true;
    case '0':
      // This type is accepted in the alternate layout only, with any positive length.
      return alternate_layout;
    default:
      return false;
  }
}

bool make_create_field(char type, long length, long decimals, Field& f) {
  if (length < 0) length = 0;
  if (decimals < 0) decimals = 0;
  f.type = type;
  f.decimals = 0;
  switch (type) {
    case 'C':
      // A C field of length 0 could never be opened again.
      if (length < 1 || length > 65535) return false;
      f.length = static_cast<int>(length);
      return true;
    case 'N':
    case 'F':
      if (length < 1 || length > 255) return false;
      f.length = static_cast<int>(length);
      f.decimals = static_cast<int>(decimals > 255 ? 255 : decimals);
      return true;
    case 'L':
      f.length = 1;
      return true;
    case 'D':
      f.length = (length == 3 || length == 4) ? static_cast<int>(length) : 8;
      return true;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      f.length = length == 4 ? 4 : 10;
      return true;
    case 'I':
      f.length =
          (length == 1 || length == 2 || length == 3 || length == 8) ? static_cast<int>(length) : 4;
      f.decimals = static_cast<int>(decimals > 18 ? 18 : decimals);
      return true;
    case '2':
    case '4':
      // The type character is itself the length: '2' gives 2 bytes, '4' gives 4.
      f.length = type - '0';
      f.decimals = static_cast<int>(decimals > 18 ? 18 : decimals);
      return true;
    case 'B':
    case '8':
      f.length = 8;
      f.decimals = static_cast<int>(decimals > 255 ? 255 : decimals);
      return true;
    case 'Y':
      f.length = 8;
      // Fixed, because decode_field divides by 10,000 and encode_field scales by four places.
      f.decimals = 4;
      return true;
    case 'T':
      f.length = length == 4 ? 4 : 8;
      return true;
    case '@':
    case '=':
    case '^':
      f.length = 8;
      return true;
    case '+':
      f.length = 4;
      return true;
    case 'Q':
    case 'V':
      if (length < 1 || length > 255) return false;
      f.length = static_cast<int>(length);
      return true;
    default:
      return false;
  }
}

// Fills the field with what its type reads as empty: spaces for those kept as text, zero bytes for
// the binary ones. An 8-byte date of spaces and a shorter one of zeros both decode to day 0.
// Offsets start at 1, so byte 0 of the record is never touched.
void blank_field(const Field& f, unsigned char* rec) {
  assert(rec != nullptr && f.offset >= 1 && f.length >= 0);
  unsigned char* p = rec + f.offset;
  bool text_like = f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'L' ||
                   f.type == 'V' || (f.type == 'D' && f.length == 8) ||
                   (is_memo_type(f) && f.length == 10);
  std::memset(p, text_like ? ' ' : 0, static_cast<size_t>(f.length));
}

Value decode_field(const Field& f, const unsigned char* rec) {
  assert(rec != nullptr && f.offset >= 1 && f.length >= 0);
  const unsigned char* p = rec + f.offset;
  switch (f.type) {
    case 'C':
      return Value::chr(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.length));
    case 'N':
      return numeric_field_value(reinterpret_cast<const char*>(p), f.length, f.decimals);
    case 'F':
      return float_field_value(p, f.length, f.decimals);
    case 'L':
      // Every other byte counts as false, the space of a blank field included.
      return Value::logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
    case 'D':
      if (f.length == 8) return Value::date(date_from_text8(p));
      // The mask clears the sign bit, so a day number read from a short date field is never
      // negative.
      return Value::date(static_cast<std::int32_t>(get_signed(p, f.length) & 0x7fffffff));
    case 'I':
    case '2':
    case '4':
    case '+': {
      std::int64_t i = get_signed(p, f.length);
      int w = int_width(f.length);
      // The stored integer carries its decimals implied: 12345 with 2 decimals is 123.45. The
      // width grows by one for the point.
      if (f.decimals > 0)
        return Value::real(static_cast<double>(i) / pow10i(f.decimals), w + 1, f.decimals);
      return Value::integer(i, w);
    }
    case '^':
      return Value::integer(get_signed(p, 8), 20);
    case 'B':
    case '8':
      return Value::real(get_le_double(p), 20, f.decimals);
    case 'Y':
      return Value::real(static_cast<double>(get_signed(p, 8)) / 1e4, 20, 4);
    case 'T':
      // Only the first four bytes, the day, are read; encode_field sets the other four to zero.
      if (f.length == 8) return Value::date(static_cast<std::int32_t>(get_le32(p)));
      return Value::integer(get_signed(p, 4), 11);
    default:  // opaque types: their bytes as they stand
      return Value::chr(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.length));
  }
}

// Gives the same values as decode_field, but puts C, N and L straight into an existing Value.
// Those three are written out in both functions, so a change to one must be made in the other.
void decode_field_into(const Field& f, const unsigned char* rec, Value& out) {
  assert(rec != nullptr && f.offset >= 1 && f.length >= 0);
  const unsigned char* p = rec + f.offset;
  switch (f.type) {
    case 'C':
      out.set_chr(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.length));
      return;
    case 'N':
      numeric_field_value_into(reinterpret_cast<const char*>(p), f.length, f.decimals, out);
      return;
    case 'L':
      out.set_logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
      return;
    default:
      out = decode_field(f, rec);
  }
}

// Writes the value into the field's bytes of the record. TypeError means that the value's type
// does not suit the field, WidthError that the type is right but the value does not fit.
StoreResult encode_field(const Field& f, const Value& v, unsigned char* rec) {
  assert(rec != nullptr && f.offset >= 1 && f.length >= 0);
  unsigned char* p = rec + f.offset;
  auto n = static_cast<size_t>(f.length);
  switch (f.type) {
    case 'C':
    case 'V':
    case 'Q':
    case '@':
    case '=': {
      if (!v.is_chr()) return StoreResult::TypeError;
      const std::string& s = v.text();
      // A longer text is cut without an error: "ABCDE" in a field of 3 is stored as "ABC". A
      // shorter one is padded to the full length, so no old bytes remain.
      size_t k = s.size() < n ? s.size() : n;
      std::memcpy(p, s.data(), k);
      std::memset(p + k, f.type == 'C' || f.type == 'V' ? ' ' : 0, n - k);
      return StoreResult::Ok;
    }
    case 'N':
    case 'F':
      if (!v.is_num()) return StoreResult::TypeError;
      return number_to_text(v, f.length, f.decimals, reinterpret_cast<char*>(p))
                 ? StoreResult::Ok
                 : StoreResult::WidthError;
    case 'L':
      if (!v.is_log()) return StoreResult::TypeError;
      *p = v.log_value() ? 'T' : 'F';
      return StoreResult::Ok;
    case 'D':
      if (!v.is_date()) return StoreResult::TypeError;
      if (f.length == 8) {
        char text[8];
        // Built in a local buffer, so a date that cannot be written leaves the record as it was.
        if (!date_to_text8(v.day(), text)) return StoreResult::WidthError;
        std::memcpy(p, text, 8);
      } else {
        put_signed(p, f.length, v.day());
      }
      return StoreResult::Ok;
    case 'I':
    case '2':
    case '4':
    case '+':
    case '^':
    case 'Y': {
      if (!v.is_num()) return StoreResult::TypeError;
      // The number of places the integer is scaled by: 12.34 in a Y field is stored as 123400.
      int dec = f.type == 'Y' ? 4 : (f.type == '+' || f.type == '^') ? 0 : f.decimals;
      std::int64_t i;
      if (!scaled_integer(v, dec, f.length, i)) return StoreResult::WidthError;
      put_signed(p, f.length, i);
      return StoreResult::Ok;
    }
    case 'B':
    case '8': {
      if (!v.is_num()) return StoreResult::TypeError;
      double d = v.number();
      std::uint64_t bits;
      // Copies the bit pattern rather than converting the number, so the double is stored exactly.
      std::memcpy(&bits, &d, sizeof bits);
      put_le64(p, bits);
      return StoreResult::Ok;
    }
    case 'T':
      if (f.length == 8) {
        if (!v.is_date()) return StoreResult::TypeError;
        put_le32(p, static_cast<std::uint32_t>(v.day()));
        put_le32(p + 4, 0);
      } else {
        if (!v.is_num()) return StoreResult::TypeError;
        std::int64_t i;
        if (!scaled_integer(v, 0, 4, i)) return StoreResult::WidthError;
        put_signed(p, 4, i);
      }
      return StoreResult::Ok;
    default:  // memo references and system fields are not stored through values
      return StoreResult::TypeError;
  }
}

std::int32_t day_number(int y, int m, int d) {
  // a is 1 for January and February, which then count as months 10 and 11 of the year before. With
  // years starting in March the leap day comes last and the month formula needs no special case. 1
  // January 2000 gives a = 1, yy = 6799, mm = 10 and day 2451545.
  int a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  return static_cast<std::int32_t>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 +
                                   yy / 400 - 32045);
}

void calendar_date(std::int32_t day, int& year, int& month, int& dayofmonth) {
  // Undoes day_number by peeling off centuries, then years, then months, all starting in March.
  // 146097 is the number of days in 400 years and 1461 that in four. Day 2451545 gives b = 67, d =
  // 99, e = 306 and m = 10, which is 1 January 2000.
  long a = day + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  dayofmonth = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

bool date_to_text8(std::int32_t day, char* out) {
  // Day 0 or below is the empty date, written as eight spaces; date_from_text8 reads those back as
  // 0.
  if (day <= 0) {
    std::memset(out, ' ', 8);
    return true;
  }
  int y, m, d;
  calendar_date(day, y, m, d);
  if (y < 0 || y > 9999) return false;
  int parts[3] = {y, m, d};
  int widths[3] = {4, 2, 2};
  // Filled from the right, day first, so leading zeros come by themselves. Exactly eight
  // characters are written, with no terminating zero.
  int pos = 8;
  for (int i = 2; i >= 0; --i)
    for (int k = 0; k < widths[i]; ++k) {
      out[--pos] = static_cast<char>('0' + parts[i] % 10);
      parts[i] /= 10;
    }
  return true;
}

// Answers 0, the empty date, for anything that is not eight digits forming a real calendar date,
// so blank and malformed fields read alike.
std::int32_t date_from_text8(const unsigned char* p) {
  for (int i = 0; i < 8; ++i)
    if (!is_digit(p[i])) return 0;
  auto num = [p](int from, int n) {
    int v = 0;
    for (int i = from; i < from + n; ++i) v = v * 10 + (p[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(4, 2), d = num(6, 2);
  if (m < 1 || m > 12 || d < 1) return 0;
  // February is allowed 29 days here; the leap-year test below then refuses the 29th where the
  // year has none, so 19000229 gives 0 and 20000229 is a date.
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d > kDays[m - 1]) return 0;
  if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 0;
  return day_number(y, m, d);
}

}  // namespace tavix
