// The number-to-text and text-to-number rules (floor 1, core).
//
// The float path generates its digits one at a time in double precision, with
// the small +0.01 nudges and the look-ahead on a next digit of 4 that make
// values such as 8.995 (held as 8.99499999999999921...) come out the way they
// were written. printf-style rounding of the exact binary value gives other
// texts for such values, and output files are compared byte for byte, so the
// steps here must not be "simplified" into a library call.
#include "core/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

// The digit steps must round after every single operation: a fused
// multiply-add would change the digits of values near a rounding boundary.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace tavix {
namespace {

bool overflow(char* out, int width) {
  std::memset(out, '*', static_cast<std::size_t>(width));
  return false;
}

// Splits x into its integer part (returned) and its fraction (in *frac).
inline double split(double x, double* frac) {
  double i = std::trunc(x);
  *frac = x - i;
  return i;
}

// The next decimal digit of the fraction *f, which moves on by one digit:
// the integer part k of f * 10 (the rule's "integer part of k + 0.01" is k
// itself). f < 1 keeps f * 10 below 10 after rounding, so the conversion
// truncates exactly like trunc() and is much cheaper.
inline int next_digit(double* f) {
  double t = *f * 10;
  int k = static_cast<int>(t);
  *f = t - k;
  return k;
}

// Below 2^53 every integer is a double.
constexpr std::int64_t kExactMantissa = std::int64_t{1} << 53;

// Where the integer digits may be taken by integer division (see below).
constexpr double kExactIntegerDigits = 1099511627776.0;  // 2^40

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// m / 10^n; exact powers where they exist, and never inf / inf for long texts.
double divide_by_pow10(double m, int n) {
  if (n < 23) return m / kPow10[n];
  if (n <= 300) return m / std::pow(10.0, n);
  return m / 1e300 / std::pow(10.0, n - 300);
}

// Whether the shown digits round up, from the digits after them: a 5 or
// more does; a 4 does too when digits are missing to reach the 16th
// significant one (z < 0) and the look-ahead over them finds only nines, or
// ends on a 2 or more at the last one.
bool rounds_up(double* frac, int z) {
  const int next = next_digit(frac);
  if (next != 4 || z >= 0) return next >= 5;
  const int count = -z;
  for (int i = 1; i <= count; ++i) {
    const int k = next_digit(frac);
    if (k < 9) return i == count && k >= 2;
  }
  return true;
}

constexpr std::uint64_t kPow10Int[] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL,
                                       10000000000000000ULL};

int digit_count(std::uint64_t n) {
  int k = 1;
  while (k < 17 && n >= kPow10Int[k]) ++k;
  return k;
}

// n blanks at out (n <= 16) in a few overlapping stores: a call to memset
// costs more than the digits of a short field.
inline void fill_short_blanks(char* out, int n) {
  constexpr std::uint64_t kBlanks8 = 0x2020202020202020ULL;
  constexpr std::uint32_t kBlanks4 = 0x20202020U;
  if (n >= 8) {
    std::memcpy(out, &kBlanks8, 8);
    std::memcpy(out + n - 8, &kBlanks8, 8);
  } else if (n >= 4) {
    std::memcpy(out, &kBlanks4, 4);
    std::memcpy(out + n - 4, &kBlanks4, 4);
  } else {
    if (n >= 1) out[0] = ' ';
    if (n >= 2) out[1] = ' ';
    if (n >= 3) out[2] = ' ';
  }
}

// Texts of at most this many bytes can never hold more than 16 significant
// digits, so the steps below never cut digits off and never zero any.
constexpr int kShortText = 16;

// The float steps for a short text (w <= kShortText, d already capped),
// with the shown digits gathered into one integer: the same digits, the
// same rounding decision and the same carry as the general steps below, in
// a fraction of the work. `shown` gets every digit shown as one number
// (decimals included) and `minus` whether a sign was written. -1 when the
// value is not one for this way (the general steps take it), else what
// number_to_text returns.
int short_real_text(double v, int w, int d, char* out, std::uint64_t& shown, bool& minus) {
  const int point = w - d - 1;
  const double x = std::fabs(v);
  // Not finite, or too large for these steps: NaN fails the test too.
  if ((d > 0 && point < 1) || !(x < kExactIntegerDigits)) return -1;
  // The integer part by conversion, which truncates as trunc() does and is
  // exact below 2^40; the fraction is then exact too.
  const auto n = static_cast<std::uint64_t>(x);
  double frac = x - static_cast<double>(n);
  const int int_end = d > 0 ? point : w;  // integer positions [0, int_end)
  if (n >= kPow10Int[int_end]) return overflow(out, w);

  std::uint64_t decimal_digits = 0;
  for (int k = 0; k < d; ++k)
    decimal_digits = decimal_digits * 10 + static_cast<std::uint64_t>(next_digit(&frac));

  // The first significant position as the general steps place it (for a
  // decimal, the position before it).
  bool have_first = true;
  int first = 0;
  if (n != 0)
    first = int_end - digit_count(n);
  else if (decimal_digits != 0)
    first = point + d - digit_count(decimal_digits);
  else
    have_first = false;
  const int z = have_first ? w - first - 16 - (d > 0 ? 1 : 0) : 0;

  const bool up = rounds_up(&frac, z);

  const std::uint64_t total = n * kPow10Int[d] + decimal_digits + (up ? 1 : 0);
  if (total >= kPow10Int[int_end + d]) return overflow(out, w);
  std::uint64_t rest = total;
  int p = w - 1;
  if (d > 0) {
    for (int k = 0; k < d; ++k) {
      out[p--] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    out[p--] = '.';
  }
  do {
    out[p--] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  minus = v < 0 && total != 0;
  if (minus) {
    if (p < 0) return overflow(out, w);
    out[p--] = '-';
  }
  fill_short_blanks(out, p + 1);
  shown = total;
  return 1;
}

}  // namespace

bool number_to_text(std::int64_t v, int width, int decimals, char* out) {
  if (width <= 0) return false;
  const int w = width;
  const int d = decimals < 0 ? 0 : (decimals > w ? w : decimals);
  const int point = w - d - 1;
  int pos = d > 0 ? point - 1 : w - 1;  // last integer position
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    if (pos < 0) return overflow(out, w);
    out[pos--] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) {
    if (pos < 0) return overflow(out, w);
    out[pos--] = '-';
  }
  if (w <= kShortText)
    fill_short_blanks(out, pos + 1);
  else
    std::memset(out, ' ', static_cast<std::size_t>(pos + 1));
  if (d > 0) {
    out[point] = '.';
    for (int k = point + 1; k < w; ++k) out[k] = '0';
  }
  return true;
}

bool number_to_text(double v, int width, int decimals, char* out) {
  if (width <= 0) return false;
  if (width <= kShortText) {
    const int d = decimals < 0 ? 0 : (decimals > width ? width : decimals);
    std::uint64_t shown;
    bool minus;
    const int r = short_real_text(v, width, d, out, shown, minus);
    if (r >= 0) return r == 1;
  }
  return number_to_text_by_steps(v, width, decimals, out);
}

bool number_to_text_by_steps(double v, int width, int decimals, char* out) {
  if (width <= 0) return false;
  const int w = width;
  // Decimals of w or more leave no integer position and overflow below either
  // way; capping them keeps the position arithmetic in range.
  const int d = decimals < 0 ? 0 : (decimals > w ? w : decimals);
  const int point = w - d - 1;  // meaningful only when d > 0
  if (!std::isfinite(v)) return overflow(out, w);
  const bool negative = v < 0;

  double frac;
  double ip = split(std::fabs(v), &frac);
  bool have_first = false;  // a first significant position exists
  int first = 0;

  // Integer digits, least significant first.
  int pos = d > 0 ? point - 1 : w - 1;
  if (ip < kExactIntegerDigits) {
    // Below 2^40 the steps of the loop further down yield exactly the decimal
    // digits of ip (their rounding errors stay far below the 0.01 nudges), and
    // integer division gets them without a chain of float divisions.
    std::uint64_t n = static_cast<std::uint64_t>(ip);
    for (;;) {
      if (pos < 0) return overflow(out, w);
      int digit = static_cast<int>(n % 10);
      out[pos] = static_cast<char>('0' + digit);
      if (digit != 0) {
        first = pos;
        have_first = true;
      }
      n /= 10;
      if (n == 0) break;
      --pos;
    }
  } else {
    for (;;) {
      if (pos < 0) return overflow(out, w);
      double g;
      double rest = split(ip / 10 + 0.01, &g);
      int digit = static_cast<int>(g * 10 + 0.01);
      if (digit > 9) digit = 9;  // never for integral ip; keeps the text a digit
      out[pos] = static_cast<char>('0' + digit);
      if (digit != 0) {
        first = pos;
        have_first = true;
      }
      ip = rest;
      if (ip < 1) break;
      --pos;
    }
  }
  std::memset(out, ' ', static_cast<std::size_t>(pos));

  // Decimal digits, up to the 16th significant one.
  if (d > 0) {
    for (int p = point + 1; p < w; ++p) {
      int digit = next_digit(&frac);
      out[p] = static_cast<char>('0' + digit);
      if (!have_first) {
        if (digit != 0) {
          first = p - 1;
          have_first = true;
        }
      } else if (p >= first + 16) {
        break;
      }
    }
  }

  // Z: positions right of the 16th significant digit (negative: digits
  // missing to reach 16).
  int z = have_first ? w - first - 16 - (d > 0 ? 1 : 0) : 0;

  bool up = rounds_up(&frac, z);

  // Zero the positions beyond the 16th significant digit, then carry.
  for (int p = w - 1;; --p) {
    if (p < 0) {
      if (z > 0 || up) return overflow(out, w);
      break;
    }
    if (d > 0 && p == point) continue;
    if (z > 0) {
      if (d == 0 || p < point || p == point + 1) up = out[p] >= '5';
      out[p] = '0';
      --z;
      continue;
    }
    if (!up) break;
    char c = out[p];
    if (c == '9') {
      out[p] = '0';
      continue;
    }
    if (c == ' ') {
      out[p] = '1';
    } else {
      out[p] = static_cast<char>(c + 1);
    }
    // A carry into the "0" before the point makes an integer digit the first
    // significant one, even when a decimal had been taken for it.
    if (!have_first || p < first) {
      first = p;
      have_first = true;
    }
    break;
  }

  // Every shown digit is "0" exactly when no first significant position exists.
  if (negative && have_first) {
    int sign = (d > 0 && first >= point) ? point - 2 : first - 1;
    if (sign < 0) return overflow(out, w);
    out[sign] = '-';
  }
  if (d > 0) out[point] = '.';
  return true;
}

bool number_to_text(const Value& v, int width, int decimals, char* out) {
  if (!v.is_num()) {
    if (width > 0) overflow(out, width);
    return false;
  }
  return v.is_int() ? number_to_text(v.int_value(), width, decimals, out)
                    : number_to_text(v.real_value(), width, decimals, out);
}

bool number_to_field_text(const Value& v, int width, int decimals, char* out, Value& read) {
  // `read` may be `v` itself: v is not looked at once read is written.
  if (!v.is_num()) {
    if (width > 0) overflow(out, width);
    return false;
  }
  // The texts read in one pass (numeric_field_value_into) are what the
  // steps write for widths up to 15: their value is known without reading.
  constexpr int kReadInOnePass = 15;
  const int d = decimals < 0 ? 0 : (decimals > width ? width : decimals);
  if (width >= 1 && width <= kReadInOnePass) {
    if (v.is_int()) {
      const std::int64_t i = v.int_value();
      if (!number_to_text(i, width, decimals, out)) return false;
      if (decimals > 0)
        read.set_real(static_cast<double>(i), width, decimals);
      else
        read.set_integer(i, width);
      return true;
    }
    std::uint64_t shown;
    bool minus;
    const int r = short_real_text(v.real_value(), width, d, out, shown, minus);
    if (r == 0) return false;
    if (r == 1) {
      const auto signed_shown = static_cast<std::int64_t>(shown);
      if (decimals > 0) {
        const double m = static_cast<double>(shown) / kPow10[d];
        read.set_real(minus ? -m : m, width, decimals);
      } else {
        read.set_integer(minus ? -signed_shown : signed_shown, width);
      }
      return true;
    }
  }
  if (!number_to_text(v, width, decimals, out)) return false;
  numeric_field_value_into(out, width, decimals, read);
  return true;
}

std::int64_t shown_step(double x, int decimals) {
  if (!(x > 0) || decimals < 0 || decimals > 8 || !(x < 1e9)) return -1;
  const double y = x * kPow10[decimals];
  const double whole = std::floor(y);
  const double r = y - whole;
  constexpr double kMargin = 1e-5;
  // Near a whole number the sum's digits end in 0s or 9s: either way the
  // rule shows the nearest whole number.
  if (r < 0.4 - kMargin) return static_cast<std::int64_t>(whole);
  if (r > 0.5 + kMargin) return static_cast<std::int64_t>(whole) + 1;
  return -1;
}

std::string number_to_text(const Value& v, int width, int decimals) {
  if (width <= 0) return std::string();
  std::string s(static_cast<std::size_t>(width), ' ');
  number_to_text(v, width, decimals, s.data());
  return s;
}

ParsedNumber text_to_number(const char* p, std::size_t n) {
  const char* end = p + n;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const char* const digits = p;
  std::int64_t acc = 0;
  double dacc = 0;
  bool in_double = false;
  bool point = false;
  int decimals = 0;
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') {
      int digit = c - '0';
      if (!in_double) {
        if (acc >= kMax / 10 && acc > (kMax - digit) / 10) {
          in_double = true;
          dacc = static_cast<double>(acc) * 10 + digit;
        } else {
          acc = acc * 10 + digit;
        }
      } else if (!point || dacc < 1e300) {
        // Decimals that no longer change a mantissa this large are dropped,
        // so that a very long text cannot end as inf / inf.
        dacc = dacc * 10 + digit;
      } else {
        continue;
      }
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  ParsedNumber r;
  r.had_point = point;
  if (!point && !in_double) {
    r.is_int = true;
    r.i = negative ? -acc : acc;
    return r;
  }
  r.is_int = false;
  double m;
  if (in_double) {
    m = point ? divide_by_pow10(dacc, decimals) : dacc;
  } else if (acc < kExactMantissa && decimals < 23) {
    m = static_cast<double>(acc) / kPow10[decimals];  // exact operands: one rounding
  } else {
    // The 64-bit mantissa is exact, but converting it to a double first would
    // round twice; the digits read, divided by the power of ten, correctly
    // rounded, is what [digits, p) spells.
    std::from_chars_result r2 = std::from_chars(digits, p, m, std::chars_format::fixed);
    if (r2.ec != std::errc() || r2.ptr != p)
      m = divide_by_pow10(static_cast<double>(acc), decimals);
  }
  r.d = negative ? -m : m;
  return r;
}

namespace {

// Kept out of line: the one-pass read below then needs no stack frame of
// its own.
[[gnu::noinline]] void numeric_field_value_general(const char* p, int length, int decimals,
                                                   Value& out) {
  ParsedNumber n = text_to_number(p, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (decimals > 0)
    out.set_real(n.number(), length, decimals);
  else if (n.is_int)
    out.set_integer(n.i, length);
  else
    out.set_real(n.d, length, 0);
}

}  // namespace

void numeric_field_value_into(const char* p, int length, int decimals, Value& out) {
  // Fields of up to 15 bytes hold at most 15 digits: their mantissa is exact
  // in a double and no overflow can occur, so the common texts (blanks, a
  // sign, digits, a point, digits) are read here in one pass; anything else
  // goes the general way.
  if (length > 0 && length <= 15) {
    const char* q = p;
    const char* const end = p + length;
    while (q < end && *q == ' ') ++q;
    bool negative = false;
    if (q < end && *q == '-') {
      negative = true;
      ++q;
    }
    std::int64_t acc = 0;
    while (q < end && static_cast<unsigned char>(*q - '0') < 10) acc = acc * 10 + (*q++ - '0');
    if (q == end || *q == ' ') {
      if (negative) acc = -acc;
      if (decimals > 0)
        out.set_real(static_cast<double>(acc), length, decimals);
      else
        out.set_integer(acc, length);
      return;
    }
    if (*q == '.') {
      const char* const point = ++q;
      while (q < end && static_cast<unsigned char>(*q - '0') < 10) acc = acc * 10 + (*q++ - '0');
      if (q == end || *q == ' ') {
        double m = static_cast<double>(acc) / kPow10[q - point];  // exact operands: one rounding
        out.set_real(negative ? -m : m, length, decimals);
        return;
      }
    }
  }
  numeric_field_value_general(p, length, decimals, out);
}

Value numeric_field_value(const char* p, int length, int decimals) {
  Value v;
  numeric_field_value_into(p, length, decimals, v);
  return v;
}

}  // namespace tavix
