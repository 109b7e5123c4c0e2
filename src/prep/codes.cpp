// What the exports' cells are taken as.
#include "prep/codes.h"

#include <cctype>
#include <cstdio>

namespace tavix::prep {
namespace {

// Compared by range, not with std::isdigit, so neither the locale nor a negative char plays a
// part.
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// An empty text counts as no number, so callers may read the first character after this check.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!digit(c)) return false;
  return true;
}

// Checks nothing itself: callers pass only digits, at most four of them, so the int cannot
// overflow.
int number_of(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month is checked before it indexes the table. 29 February passes for 2000 but not for 1900.
bool calendar_day(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  return d <= days[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

std::string dotted(int y, int m, int d) {
  char out[40];
  std::snprintf(out, sizeof out, "%02d.%02d.%04d", d, m, y);
  return out;
}

// "d", "dd": one or two digits.
bool day_or_month(std::string_view s) {
  return (s.size() == 1 || s.size() == 2) && all_digits(s);
}

bool upper_letter(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

// n only chooses between singular and plural and is not part of the text; 0 takes the plural.
std::string reason_text(Reason r, std::uint64_t n) {
  const bool one = n == 1;
  switch (r) {
    case Reason::NoNumber:
      return one ? "row without a patent number" : "rows without a patent number";
    case Reason::LongNumber:
      return one ? "patent number longer than 64 characters"
                 : "patent numbers longer than 64 characters";
    case Reason::NoDate:
      return one ? "patent without a filing date" : "patents without a filing date";
    case Reason::UnknownDate:
      return one ? "patent whose filing date is unknown (9999-12-31)"
                 : "patents whose filing date is unknown (9999-12-31)";
    case Reason::NoYear:
      return one ? "filing date in none of the forms read (yyyy-mm-dd, dd.mm.yyyy, yyyymmdd, yyyy)"
                 : "filing dates in none of the forms read (yyyy-mm-dd, dd.mm.yyyy, yyyymmdd, "
                   "yyyy)";
    case Reason::NotADate:
      return one ? "filing date that is no calendar day" : "filing dates that are no calendar day";
    case Reason::NotIpc:
      return one ? "code that is no IPC symbol" : "codes that are no IPC symbol";
    case Reason::NoCode:
      return one ? "row without a code" : "rows without a code";
    case Reason::DateDiffers:
      return one ? "row whose date differs from its patent's first row"
                 : "rows whose date differs from their patent's first row";
    case Reason::kCount:
      break;
  }
  return "";
}

// The result is a view into the caller's characters, so it is valid only as long as they are.
std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The shape of the text picks the order of year, month and day; the value checks after that are
// shared by all forms. `why` is set only when nothing is returned.
std::optional<FilingDate> read_filing_date(std::string_view text, bool patstat, Reason& why) {
  std::string_view s = trimmed(text);
  if (s.empty()) {
    why = Reason::NoDate;
    return std::nullopt;
  }
  int y = 0, m = 0, d = 0;
  bool whole = true;  // a day and a month come with the year
  // The length is tested first, so the fixed positions exist. Both separators must be the same, so
  // 2005-03/17 is not taken; whatever follows the T or blank is not looked at.
  if (s.size() >= 10 && all_digits(s.substr(0, 4)) && (s[4] == '-' || s[4] == '/') &&
      s[7] == s[4] && all_digits(s.substr(5, 2)) && all_digits(s.substr(8, 2)) &&
      (s.size() == 10 || s[10] == 'T' || s[10] == ' ')) {
    // ISO (2005-03-17, 2005-03-17T00:00:00), or 2005/03/17.
    y = number_of(s.substr(0, 4));
    m = number_of(s.substr(5, 2));
    d = number_of(s.substr(8, 2));
  } else if (s.size() == 8 && all_digits(s)) {
    // Eight digits are read year first: 17032005 becomes year 1703, month 20, and ends as
    // NotADate.
    y = number_of(s.substr(0, 4));
    m = number_of(s.substr(4, 2));
    d = number_of(s.substr(6, 2));
  } else if (s.size() == 4 && all_digits(s)) {
    y = number_of(s);
    whole = false;
  } else {
    // For 17.3.2005 the dots are at 2 and 4, which leaves exactly four characters for the year.
    const std::size_t a = s.find('.');
    const std::size_t b = a == std::string_view::npos ? a : s.find('.', a + 1);
    if (b == std::string_view::npos || !day_or_month(s.substr(0, a)) ||
        !day_or_month(s.substr(a + 1, b - a - 1)) || s.size() - b - 1 != 4 ||
        !all_digits(s.substr(b + 1))) {
      why = Reason::NoYear;
      return std::nullopt;
    }
    d = number_of(s.substr(0, a));
    m = number_of(s.substr(a + 1, b - a - 1));
    y = number_of(s.substr(b + 1));
  }
  // This must come before the calendar check, which 9999-12-31 would pass, giving a patent filed
  // in 9999.
  if (patstat && y == 9999 && m == 12 && d == 31) {
    why = Reason::UnknownDate;
    return std::nullopt;
  }
  // Tested before the calendar, so 0000-00-00 is reported as NoYear and not as NotADate.
  if (y < 1000) {
    why = Reason::NoYear;
    return std::nullopt;
  }
  // A bare year still has month and day 0, which calendar_day() would refuse.
  if (whole && !calendar_day(y, m, d)) {
    why = Reason::NotADate;
    return std::nullopt;
  }
  FilingDate f;
  f.year = y;
  f.filed = whole ? dotted(y, m, d) : std::to_string(y);
  return f;
}

// Reads from left to right with one position, `at`; anything left over refuses the whole text.
// From "a61k 31/435" come the subclass A61K, main group 31 and subgroup 435, written as "A61K
// 31/435".
std::optional<std::string> read_ipc_symbol(std::string_view text) {
  std::string s;
  for (char c : trimmed(text)) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.size() < 3 || !upper_letter(s[0]) || !digit(s[1]) || !digit(s[2])) return std::nullopt;
  if (s.size() == 3) return s;
  if (!upper_letter(s[3])) return std::nullopt;
  if (s.size() == 4) return s;
  std::size_t at = 4;
  auto blanks = [&] {
    while (at < s.size() && s[at] == ' ') ++at;
  };
  // Stops after `most` digits and leaves the rest unread: in A61K12345/00 the 5 then stands where
  // the slash must be, and the symbol is refused. The view points into s, which must not change
  // while it is used.
  auto digits = [&](std::size_t most) {
    const std::size_t from = at;
    while (at < s.size() && digit(s[at]) && at - from < most) ++at;
    return std::string_view(s).substr(from, at - from);
  };
  blanks();
  const std::string_view main_group = digits(4);
  blanks();
  if (main_group.empty() || at >= s.size() || s[at] != '/') return std::nullopt;
  ++at;
  blanks();
  const std::string_view subgroup = digits(6);
  if (subgroup.empty() || at != s.size()) return std::nullopt;
  std::string out = s.substr(0, 4);
  // digits(4) gave at most four characters, so this subtraction cannot wrap around; 31 gets two
  // blanks before it.
  out.append(4 - main_group.size(), ' ');
  out.append(main_group);
  out += '/';
  out.append(subgroup);
  return out;
}

// Only joins the parts and checks no shape. "A", "61", "K", "31", "435" and "A", "A61", "A61K",
// "31", "435" both give "A61K 31/435".
std::string joined_ipc_symbol(std::string_view section, std::string_view cls,
                              std::string_view subclass, std::string_view main_group,
                              std::string_view subgroup) {
  section = trimmed(section);
  cls = trimmed(cls);
  subclass = trimmed(subclass);
  main_group = trimmed(main_group);
  subgroup = trimmed(subgroup);
  std::string code(section);
  // The class and the subclass may come with what precedes them.
  code = cls.size() == 3 && cls.substr(0, section.size()) == section ? std::string(cls)
                                                                     : code + std::string(cls);
  // Compared with the section and class joined above, so this step has to follow that one.
  if (subclass.size() == 4 && subclass.substr(0, 3) == code)
    code = std::string(subclass);
  else
    code += subclass;
  // One part is enough to write the slash: a main group without a subgroup gives "A61K 31/", which
  // read_ipc_symbol() refuses instead of taking it as the bare subclass.
  if (!main_group.empty() || !subgroup.empty()) {
    code += ' ';
    code += main_group;
    code += '/';
    code += subgroup;
  }
  return code;
}

// The length is measured in bytes after trimming, so blanks around a number do not count towards
// the limit.
std::optional<std::string> read_number(std::string_view text, Reason& why) {
  const std::string_view s = trimmed(text);
  if (s.empty()) {
    why = Reason::NoNumber;
    return std::nullopt;
  }
  if (s.size() > kMaxNumberLength) {
    why = Reason::LongNumber;
    return std::nullopt;
  }
  return std::string(s);
}

// Fifteen digits stay below 2^53, so a double holds them exactly. 007 is refused because it would
// read back as 7.
bool canonical_whole_number(std::string_view nr) {
  return all_digits(nr) && nr.size() <= 15 && nr[0] != '0';
}

}  // namespace tavix::prep
