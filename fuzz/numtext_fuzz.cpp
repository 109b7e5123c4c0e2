// libFuzzer target: the number-to-text and text-to-number rules (text layer,
// floor 1), checked for their properties, not only for crashes.
//
// Input: byte 0 chooses what is tested (low two bits), byte 1 the width
// (1 to 30), byte 2 the decimals (-2 to 9; a negative count is 0):
//   0  a double made of bytes 3-10        2  text_to_number on bytes 1...
//   1  an int64 made of bytes 3-10        3  a double read by strtod from bytes 3...
//
// Number to text, for width W and decimals D:
//   - exactly W bytes are written (the buffer is W bytes, under ASan), and the
//     result is false exactly when they are all "*"; NaN and infinity never fit;
//   - a text that fits has the shape blanks, an optional "-", digits, and with
//     D > 0 the point at W - D - 1 followed by D digits; the "-" is there
//     exactly when the value is negative and a digit other than "0" is shown;
//   - read back (exactly, by strtod) it is the value rounded to D decimals: the
//     difference is at most half a unit of the last decimal, plus what the
//     rule's rounding on the 16th significant digit may move (a unit of that
//     digit covers it and the float steps of the digit generation);
//   - it is all "*" exactly when the rounded value needs more than W
//     positions (sign, integer digits, point and decimals), judged only where
//     the rounding is not within 1e-12 of a change in that width;
//   - integers render exactly (an independent rendering is compared byte for
//     byte), and an integral double below 10^15 renders as the same integer;
//   - the Value overloads render as the plain ones, and every text is the
//     written steps' (number_to_text_by_steps) byte for byte.
// Text to number, on arbitrary bytes (copied into a buffer of exactly their
// length): it reads nothing past the end; it gives an integer exactly when
// the text has no point and its digits fit 64 bits, with the exact value;
// otherwise a double equal to strtod's reading of the same sign, digits and
// point (exactly when the digits fit the double's mantissa, else within a
// relative error that grows with the number of digits).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/numtext.h"
#include "core/value.h"

using namespace tavix;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "numtext_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::string describe(double v, int w, int d, const std::string& text) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "value %.17g width %d decimals %d text '", v, w, d);
  return buf + text + "'";
}

// The text of v in a buffer of exactly W bytes.
std::string render(double v, int w, int d, bool& ok) {
  std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(w)]);
  ok = number_to_text(v, w, d, out.get());
  return std::string(out.get(), static_cast<std::size_t>(w));
}
std::string render(std::int64_t v, int w, int d, bool& ok) {
  std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(w)]);
  ok = number_to_text(v, w, d, out.get());
  return std::string(out.get(), static_cast<std::size_t>(w));
}

bool all_stars(const std::string& s) {
  return s.find_first_not_of('*') == std::string::npos;
}

// The shape of a text that fits; true when a digit other than "0" is shown.
bool check_shape(const std::string& s, int d, const std::string& what) {
  const int w = static_cast<int>(s.size());
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool sign = i < s.size() && s[i] == '-';
  if (sign) ++i;
  std::size_t digits = 0;
  bool nonzero = false;
  const int point = d > 0 ? w - d - 1 : w;
  for (; i < s.size(); ++i) {
    if (static_cast<int>(i) == point) {
      if (s[i] != '.') fail("no point where the decimals begin", what);
      continue;
    }
    if (s[i] < '0' || s[i] > '9') fail("not blanks, sign, digits and point", what);
    if (s[i] != '0') nonzero = true;
    if (static_cast<int>(i) < point) ++digits;
  }
  if (digits == 0) fail("no digit before the point", what);
  if (sign && !nonzero) fail("a sign before a text of zeros", what);
  return nonzero;
}

// The exact value of a rendered text, in long double so that the double
// nearest to it does not blur the comparison (the rule's own reading of long
// texts is checked on its own, below).
long double read_back(const std::string& s) {
  return std::strtold(s.c_str(), nullptr);
}

// How far the text may lie from the value beyond half a unit of its last
// decimal, in units of the value's 16th significant digit. The rule rounds
// on at most 16 significant digits, and its look-ahead on a next digit of 4
// rounds up when the digits up to the 17th are 9s and a last digit of 2 or
// more: at most (10 - 2) tenths of a unit beyond the half. From 10^15 on, the
// rule generates the integer digits by repeated division in double
// precision (I / 10 + 0.01), whose fractions no longer hold a digit exactly:
// the digits from the 16th on are then off by a few units (measured: at most
// 6 in 10^15 .. 10^30).
double units_beyond_half(double magnitude) {
  return magnitude < 1e15 ? 0.8 : 8.0;
}

void check_double(double v, int w, int decimals) {
  const int d = decimals < 0 ? 0 : decimals;
  bool ok = false;
  std::string s = render(v, w, decimals, ok);
  const std::string what = describe(v, w, decimals, s);
  if (ok == all_stars(s)) fail("the result flag disagrees with the asterisks", what);
  {
    // Short texts take a shorter way: it must give the written steps' bytes.
    std::unique_ptr<char[]> steps(new char[static_cast<std::size_t>(w)]);
    const bool sok = number_to_text_by_steps(v, w, decimals, steps.get());
    if (sok != ok || std::memcmp(steps.get(), s.data(), s.size()) != 0)
      fail("the text differs from the written steps'", what);
  }
  if (!std::isfinite(v)) {
    if (ok) fail("NaN or infinity rendered", what);
    return;
  }
  {
    char direct[32];
    Value val = Value::real(v, w, d);
    bool vok = number_to_text(val, w, decimals, direct);
    if (vok != ok || std::memcmp(direct, s.data(), s.size()) != 0)
      fail("the Value overload renders otherwise", what);
  }

  const double a = std::fabs(v);
  const double half_unit = 0.5 * std::pow(10.0, -d);
  // The width the rounded value needs, where it is unambiguous.
  const double up = a + half_unit;  // rounding reaches this at most
  bool judge = true;
  int int_digits = 1;
  if (up >= 1) {
    double lg = std::log10(up);
    double p10 = std::pow(10.0, std::round(lg));
    if (std::fabs(up - p10) <= 1e-12 * up) judge = false;
    int_digits = static_cast<int>(std::floor(lg)) + 1;
    if (std::pow(10.0, int_digits - 1) > up) --int_digits;  // log10 rounding at the edge
    if (std::pow(10.0, int_digits) <= up) ++int_digits;
  }
  bool shown_nonzero = a >= half_unit;
  if (std::fabs(a - half_unit) <= 1e-12 * half_unit) judge = false;
  const int needed = int_digits + (d > 0 ? d + 1 : 0) + (v < 0 && shown_nonzero ? 1 : 0);
  if (judge && ok != (needed <= w))
    fail(ok ? "rendered although it needs more positions" : "asterisks although it fits", what);
  if (!ok) return;

  bool nonzero = check_shape(s, d, what);
  bool has_sign = s.find('-') != std::string::npos;
  if (has_sign != (v < 0 && nonzero)) fail("sign shown wrongly", what);

  // Rounded to the decimals, or on the 16th significant digit.
  const long double back = read_back(s);
  const int e = a > 0 ? static_cast<int>(std::floor(std::log10(a))) : -400;
  const long double unit16 = std::pow(10.0L, e - 15);
  const long double tolerance =
      static_cast<long double>(half_unit) * (1 + 1e-15L) + units_beyond_half(a) * unit16;
  if (!(std::fabs(back - static_cast<long double>(v)) <= tolerance))
    fail("read back too far from the value", what);

  // Below 10^15 the rule's digits of an integral double are exact.
  if (v == std::trunc(v) && a < 1e15) {
    bool iok = false;
    std::string t = render(static_cast<std::int64_t>(v), w, decimals, iok);
    // -0.0 renders as 0 either way.
    if (iok != ok || t != s) fail("an integral double renders unlike the integer", what);
  }
}

void check_int(std::int64_t v, int w, int decimals) {
  const int d = decimals < 0 ? 0 : decimals;
  bool ok = false;
  std::string s = render(v, w, decimals, ok);
  const std::string what = describe(static_cast<double>(v), w, decimals, s);
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string want;
  do {
    want.insert(want.begin(), static_cast<char>('0' + m % 10));
    m /= 10;
  } while (m != 0);
  if (v < 0) want.insert(want.begin(), '-');
  if (d > 0) want += "." + std::string(static_cast<std::size_t>(d), '0');
  if (static_cast<int>(want.size()) > w) {
    if (ok || !all_stars(s)) fail("an integer too wide is not all asterisks", what);
  } else {
    want.insert(want.begin(), static_cast<std::size_t>(w) - want.size(), ' ');
    if (!ok || s != want) fail("an integer renders wrongly", what + " want '" + want + "'");
  }
  char direct[32];
  bool vok = number_to_text(Value::integer(v, w), w, decimals, direct);
  if (vok != ok || std::memcmp(direct, s.data(), s.size()) != 0)
    fail("the Value overload renders otherwise", what);
  ParsedNumber p = text_to_number(s.data(), s.size());
  // The digits of the lowest int64 leave the 64-bit range before the sign
  // applies: the rule reads them on as a double.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  if (ok && d == 0 &&
      (v == kLowest ? p.is_int || p.d != static_cast<double>(v) : !p.is_int || p.i != v))
    fail("an integer does not read back", what);
  if (ok && d > 0) {
    // Digits beyond 64 bits are read on in double precision: exact only
    // while the integer and its zero decimals fit 64 bits.
    const double x = static_cast<double>(v);
    const auto digits =
        std::count_if(want.begin(), want.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool exact = digits < 19;
    if (p.is_int || (exact ? p.d != x : !(std::fabs(p.d - x) <= 1e-14 * std::fabs(x))))
      fail("an integer with decimals does not read back", what);
  }
}

void check_text(const unsigned char* data, std::size_t n) {
  std::unique_ptr<char[]> buf(new char[n == 0 ? 1 : n]);
  if (n > 0) std::memcpy(buf.get(), data, n);
  ParsedNumber p = text_to_number(buf.get(), n);

  // An independent reading of the same bytes.
  std::size_t i = 0;
  while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  bool negative = false;
  if (i < n && (data[i] == '+' || data[i] == '-')) negative = data[i++] == '-';
  std::string whole, frac;
  while (i < n && data[i] >= '0' && data[i] <= '9') whole += static_cast<char>(data[i++]);
  bool point = i < n && data[i] == '.';
  if (point) {
    ++i;
    while (i < n && data[i] >= '0' && data[i] <= '9') frac += static_cast<char>(data[i++]);
  }
  std::string what(reinterpret_cast<const char*>(data), n < 80 ? n : 80);

  if (p.had_point != point) fail("point read wrongly", what);
  std::string sig = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  bool fits = sig.size() < 19 || (sig.size() == 19 && sig <= "9223372036854775807");
  bool want_int = !point && fits;
  if (p.is_int != want_int) fail("integer or not read wrongly", what);
  if (want_int) {
    std::int64_t mag = 0;
    for (char c : sig) mag = mag * 10 + (c - '0');
    if (p.i != (negative ? -mag : mag)) fail("integer value wrong", what);
    return;
  }
  std::string canon = (negative ? "-" : "") + (whole.empty() ? std::string("0") : whole) + "." +
                      (frac.empty() ? std::string("0") : frac);
  errno = 0;
  double want = std::strtod(canon.c_str(), nullptr);
  // All digits, whole and fraction, fit 64 bits: the rule reads them exactly
  // and divides once (or reads the text itself), so it rounds correctly.
  std::string all = whole + frac;
  all = all.substr(std::min(all.find_first_not_of('0'), all.size()));
  bool exact = all.size() < 19 || (all.size() == 19 && all <= "9223372036854775807");
  if (exact) {
    if (p.d != want && !(std::fabs(want) < 1e-290 && std::fabs(p.d - want) <= 1e-300))
      fail("decimal value not the correctly rounded one", what);
    return;
  }
  if (std::isinf(want) || std::isinf(p.d)) {
    if (!(p.d == want || std::fabs(std::isinf(want) ? p.d : want) > 1e308))
      fail("overflowing value read wrongly", what);
    return;
  }
  double rel = static_cast<double>(whole.size() + frac.size() + 4) * 4e-16;
  if (!(std::fabs(p.d - want) <= rel * std::fabs(want) + 1e-300))
    fail("long decimal value too far from strtod's", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 3;
  if (mode == 2) {
    check_text(data + 1, size - 1);
    return 0;
  }
  if (size < 3) return 0;
  const int w = 1 + data[1] % 30;
  const int d = data[2] % 12 - 2;
  unsigned char bits[8] = {};
  std::memcpy(bits, data + 3, std::min<std::size_t>(size - 3, 8));
  switch (mode) {
    case 0: {
      double v;
      std::memcpy(&v, bits, sizeof v);
      check_double(v, w, d);
      break;
    }
    case 1: {
      std::int64_t v;
      std::memcpy(&v, bits, sizeof v);
      check_int(v, w, d);
      break;
    }
    default: {
      std::string text(reinterpret_cast<const char*>(data + 3),
                       std::min<std::size_t>(size - 3, 40));
      double v = std::strtod(text.c_str(), nullptr);
      check_double(v, w, d);
      break;
    }
  }
  return 0;
}
