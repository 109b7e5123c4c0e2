// The string functions and STR, VAL, LOG (floor 1, core).
#include "core/strfuncs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "core/numtext.h"
#include "core/valueops.h"

namespace tavix {
namespace {

// Builds texts from numbers and takes texts apart, working on bytes. The public overloads check
// the types of their arguments first, because the accessors they then call fit one type each; a
// wrong type returns whatever argument_error brings back from the error handler. Numeric arguments
// pass through whole(), while the int overloads go straight to the shared helpers str_of,
// substr_of and space_of, which hold the rules for zero, negative and oversized requests. No state
// is kept between calls.
enum Subcode : int {
  kSubLog = 1095,
  kSubVal = 1098,
  kSubStr = 1099,
  kSubTrim = 1100,
  kSubLtrim = 1101,
  kSubSpace = 1105,
  kSubSubstr = 1110,
  kSubLen = 1111,
  kSubStrtran = 1126,
};

// Display widths are held in 16 bits; VAL of a very long text would otherwise
// claim more decimals than that.
constexpr std::size_t kMaxDecimals = 30000;

// A numeric argument as a whole number: truncated, saturated, NaN as 0.
std::int64_t whole(const Value& v) {
  // The integer and the double share storage in a Value, so is_int() has to choose which one is
  // read.
  if (v.is_int()) return v.int_value();
  double d = v.real_value();
  if (std::isnan(d)) return 0;
  // The limits sit a little inside the 64-bit range, because casting a double outside that range
  // is undefined. 9.21e18 therefore already gives the largest integer, while -2.9 goes on to the
  // cast and becomes -2.
  if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// The common end of the STR forms; n must already be known to be a number. A width of 0 can arrive
// only from str(n), since str_of replaces it by 10, and gives an empty text.
Value render(const Value& n, std::int64_t width, std::int64_t decimals) {
  if (width <= 0) return Value::chr(std::string());
  // Checked before the narrowing to int and the allocation below, both of which rely on width
  // being at most kMaxTextLength.
  if (static_cast<std::uint64_t>(width) > kMaxTextLength) {
    return argument_error("STR", kSubStr, "STR");
  }
  std::string s(static_cast<std::size_t>(width), ' ');
  // Clamping to the width also keeps a saturated 64-bit decimals argument within int.
  int d = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, width));
  number_to_text(n, static_cast<int>(width), d, s.data());
  return Value::chr(std::move(s));
}

Value str_of(const Value& n, std::int64_t width, std::int64_t decimals) {
  if (width <= 0) width = 10;
  // A single character has no room for a point and a digit, so the decimals are dropped.
  if (decimals < 0 || width == 1) decimals = 0;
  return render(n, width, decimals);
}

// Turns a start counted from 1 into an offset from 0. With 5 bytes, start 2 gives offset 1, start
// -2 gives offset 3 (the last two bytes) and start -9 is held at 0.
Value substr_of(const std::string& s, std::int64_t start, bool has_count, std::int64_t count) {
  const std::int64_t n = static_cast<std::int64_t>(s.size());
  std::int64_t offset =
      start > 0 ? start - 1 : (start == 0 ? 0 : std::max<std::int64_t>(0, n + start));
  // Past this test at least one byte remains, so the subtraction below is positive.
  if (offset >= n) return Value::chr(std::string());
  std::int64_t take = n - offset;
  if (has_count) {
    if (count <= 0) return Value::chr(std::string());
    // Limiting the count to what remains, rather than adding it to the offset, cannot overflow
    // even for a saturated count.
    take = std::min(take, count);
  }
  return Value::chr(s.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(take)));
}

Value space_of(std::int64_t n) {
  // Has to come before the unsigned cast, which would turn a negative count into a huge one and
  // raise an error instead of giving an empty text.
  if (n <= 0) return Value::chr(std::string());
  if (static_cast<std::uint64_t>(n) > kMaxTextLength) {
    return argument_error("SPACE", kSubSpace, "SPACE");
  }
  return Value::chr(std::string(static_cast<std::size_t>(n), ' '));
}

}  // namespace

Value str(const Value& n) {
  if (!n.is_num()) return argument_error("STR", kSubStr, "STR");
  // Uses the width and decimals the number carries, so val() followed by str() follows the layout
  // of the written text.
  return render(n, n.width(), n.decimals());
}

Value str(const Value& n, const Value& width) {
  if (!n.is_num() || !width.is_num()) return argument_error("STR", kSubStr, "STR");
  return str_of(n, whole(width), 0);
}

Value str(const Value& n, const Value& width, const Value& decimals) {
  if (!n.is_num() || !width.is_num() || !decimals.is_num()) {
    return argument_error("STR", kSubStr, "STR");
  }
  return str_of(n, whole(width), whole(decimals));
}

Value str(const Value& n, int width) {
  if (!n.is_num()) return argument_error("STR", kSubStr, "STR");
  return str_of(n, width, 0);
}

Value str(const Value& n, int width, int decimals) {
  if (!n.is_num()) return argument_error("STR", kSubStr, "STR");
  return str_of(n, width, decimals);
}

Value val(const Value& s) {
  if (!s.is_chr()) return argument_error("VAL", kSubVal, "VAL");
  const std::string& t = s.text();
  const std::size_t length = t.size();
  ParsedNumber p = text_to_number(t);
  const void* dot = length == 0 ? nullptr : std::memchr(t.data(), '.', length);
  if (dot == nullptr) {
    if (p.is_int) {
      // Up to 10 bytes the whole text sets the width, blanks included: a number read from '  42'
      // gets width 4. Longer texts get the default width for the number's size.
      int w = length <= 10 ? static_cast<int>(length) : default_int_width(p.i);
      return Value::integer(p.i, w);
    }
    int w = length <= 10 ? static_cast<int>(length) : default_real_int_width(p.d);
    return Value::real(p.d, w, 0);
  }
  // The width and decimals come from where the first point stands in the
  // whole text, even when the number ended before it ('12/31.5').
  const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(dot) - t.data());
  // With the cap, the widest result is 20 + 30000 + 1 = 30021, which still fits the 16-bit width.
  const int decimals = static_cast<int>(std::min(length - k - 1, kMaxDecimals));
  const double v = p.number();
  int int_width;
  // A text such as '.5' has nothing before the point, but room is kept for a leading zero: 1 + 1 +
  // 1 gives width 3.
  if (k == 0) {
    int_width = 1;
  } else if (k == 1) {
    // With one byte before the point, a negative number can only have its sign there, as in '-.5';
    // the second place is for the zero of '-0.5'.
    int_width = v < 0 ? 2 : 1;
  } else if (k <= 10) {
    int_width = static_cast<int>(k);
  } else {
    int_width = default_real_int_width(v);
  }
  if (p.is_int && decimals == 0) return Value::integer(p.i, int_width);
  // The extra 1 is for the point, which takes no room when there are no decimals. '12/31.5' gets 5
  // + 1 + 1 = 7.
  return Value::real(v, decimals > 0 ? int_width + decimals + 1 : int_width, decimals);
}

Value ltrim(const Value& s) {
  if (!s.is_chr()) return argument_error("LTRIM", kSubLtrim, "LTRIM");
  const std::string& t = s.text();
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return Value::chr(std::string_view(t).substr(i));
}

namespace {
// Both names share the operation name and subcode of TRIM in an error; only the call-stack frame
// tells RTRIM apart.
Value trim_right(const Value& s, const char* builtin) {
  if (!s.is_chr()) return argument_error("TRIM", kSubTrim, builtin);
  const std::string& t = s.text();
  std::size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') --n;
  return Value::chr(std::string_view(t).substr(0, n));
}
}  // namespace

Value trim(const Value& s) {
  return trim_right(s, "TRIM");
}
Value rtrim(const Value& s) {
  return trim_right(s, "RTRIM");
}

Value substr(const Value& s, const Value& start) {
  if (!s.is_chr() || !start.is_num()) return argument_error("SUBSTR", kSubSubstr, "SUBSTR");
  return substr_of(s.text(), whole(start), false, 0);
}

Value substr(const Value& s, const Value& start, const Value& count) {
  if (!s.is_chr() || !start.is_num() || !count.is_num()) {
    return argument_error("SUBSTR", kSubSubstr, "SUBSTR");
  }
  return substr_of(s.text(), whole(start), true, whole(count));
}

Value substr(const Value& s, int start) {
  if (!s.is_chr()) return argument_error("SUBSTR", kSubSubstr, "SUBSTR");
  return substr_of(s.text(), start, false, 0);
}

Value substr(const Value& s, int start, int count) {
  if (!s.is_chr()) return argument_error("SUBSTR", kSubSubstr, "SUBSTR");
  return substr_of(s.text(), start, true, count);
}

Value len(const Value& s) {
  if (!s.is_chr()) return argument_error("LEN", kSubLen, "LEN");
  // Counts bytes, not characters of a multi-byte encoding.
  return Value::integer(static_cast<std::int64_t>(s.text().size()));
}

Value space(const Value& n) {
  if (!n.is_num()) return argument_error("SPACE", kSubSpace, "SPACE");
  return space_of(whole(n));
}

Value space(int n) {
  return space_of(n);
}

Value strtran(const Value& s, const Value& search, const Value& replace) {
  if (!s.is_chr() || !search.is_chr() || !replace.is_chr()) {
    return argument_error("STRTRAN", kSubStrtran, "STRTRAN");
  }
  // The views point into the arguments' own text, so nothing is copied until the result is built.
  const std::string_view t = s.text();
  const std::string_view what = search.text();
  const std::string_view with = replace.text();
  if (what.empty() || what.size() > t.size()) return s;

  // A first pass counts the matches, so that the size of the result is known before anything is
  // allocated.
  std::size_t hits = 0;
  for (std::size_t at = t.find(what); at != std::string_view::npos;
       at = t.find(what, at + what.size())) {
    ++hits;
  }
  if (hits == 0) return s;
  // A result beyond the longest text is refused before it is built.
  if (with.size() > what.size() &&
      (with.size() - what.size()) > (kMaxTextLength - std::min(t.size(), kMaxTextLength)) / hits) {
    return argument_error("STRTRAN", kSubStrtran, "STRTRAN");
  }
  std::string out;
  // Matches do not overlap, so hits * what.size() is at most t.size() and the unsigned subtraction
  // cannot wrap.
  out.reserve(t.size() - hits * what.size() + hits * with.size());
  std::size_t from = 0;
  // The search resumes after the matched bytes of the source, so inserted text is never searched
  // again. Replacing 'aa' in 'aaa' finds one match and keeps the last 'a'.
  for (std::size_t at = t.find(what); at != std::string_view::npos; at = t.find(what, from)) {
    out.append(t.substr(from, at - from));
    out.append(with);
    from = at + what.size();
  }
  out.append(t.substr(from));
  return Value::chr(std::move(out));
}

Value log(const Value& x) {
  if (!x.is_num()) return argument_error("LOG", kSubLog, "LOG");
  double v = x.number();
  // NaN fails both comparisons and is returned as it is.
  double r = v > 0 ? std::log(v) : (v <= 0 ? -std::numeric_limits<double>::infinity() : v);
  return Value::real_default(r, 2);
}

// Unlike str(), takes a value of any type and raises no argument error itself.
std::string text_form(const Value& v) {
  switch (v.type()) {
    case ValueType::Character:
      return v.text();
    case ValueType::Numeric:
      return number_to_text(v, v.width(), v.decimals());
    case ValueType::Logical:
      return v.log_value() ? ".T." : ".F.";
    case ValueType::Nil:
      return "NIL";
    case ValueType::Date:
      return std::to_string(v.day());
  }
  return "";
}

}  // namespace tavix
