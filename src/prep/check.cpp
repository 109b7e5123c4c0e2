// The check before a run.
#include "prep/check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/strfuncs.h"
#include "prep/codes.h"
#include "prep/ipc_classes.h"
#include "prep/keyruns.h"
#include "prep/prep_error.h"
#include "prep/store.h"
#include "table/setlevel.h"

namespace tavix::prep {
namespace {

// Inspects a directory before a run and gathers findings, which are then formatted as text or
// JSON. The tables are read in a fixed order, as later checks lean on earlier ones: the codes are
// matched against the patents and against the classes of the base map, and the similarity columns
// are compared with the map's codes. The window and disk checks come after them and use the years,
// marks and sizes collected on the way. A missing or unreadable directory throws PrepError, while
// a PrepError from reading a table becomes an error finding.
constexpr std::size_t kExamples = 3;

std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// Only exactly 1 takes the singular, so 0 gives "0 records".
std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Gives name, type and length, and the decimals only for types that can have them: "LABEL C 40"
// but "X N 10 4". check_similarity cuts the name off again at the first blank, so the name must
// stay in front.
std::string shape_of(const Field& f) {
  std::string s = f.name + " " + std::string(1, f.type) + " " + std::to_string(f.length);
  if (f.type != 'C' && f.type != 'D' && f.type != 'L' && f.type != 'M')
    s += " " + std::to_string(f.decimals);
  return s;
}

// check_map and check_similarity both decide by this list whether a field may be read as a number,
// so a type added here is accepted by both.
bool numeric_type(char t) {
  return t == 'N' || t == 'F' || t == 'I' || t == 'B' || t == 'Y' || t == '2' || t == '4' ||
         t == '8';
}

// A field that was not found (-1) gives facts with their default values, so callers can pass the
// result of find_field untested.
FieldFacts facts_of(const Table& t, int i) {
  if (i < 0) return {};
  const Field& f = t.fields()[static_cast<std::size_t>(i)];
  return {f.type, f.length, f.decimals};
}

// Both branches keep to the same open range, below 10^15 in size. 12.0 passes; 12.5, 10^15 and
// negative zero do not, and neither does a value that is no number, since it is unequal to itself.
bool whole_number(const Value& v) {
  if (v.is_int())
    return v.int_value() > -1'000'000'000'000'000 && v.int_value() < 1'000'000'000'000'000;
  const double d = v.real_value();
  return std::floor(d) == d && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d));
}

// Looks at the first ten characters only, so a time after the date does not matter. Both
// separators must be the same: "1999-03-12" and "1999/03/12" pass, "1999-03/12" does not. The
// length test must stay first, as the indexes go up to 9.
bool iso_like(std::string_view s) {
  auto dig = [](char c) { return c >= '0' && c <= '9'; };
  return s.size() >= 10 && dig(s[0]) && dig(s[1]) && dig(s[2]) && dig(s[3]) &&
         (s[4] == '-' || s[4] == '/') && dig(s[5]) && dig(s[6]) && s[7] == s[4] && dig(s[8]) &&
         dig(s[9]);
}

// Exactly eight digits and nothing else, so a plain year such as "1999" is not caught.
bool compact_like(std::string_view s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One entry per record of ti.dbf in record order, repeated numbers included. `year` is the filing
// year as the run would derive it, 0 when it has none, and `coded` stays false until check_codes
// finds a code with the same key.
struct Patent {
  std::uint64_t key;
  int year;
  bool coded;
};

// Holds the state that the checks pass to one another. An object serves a single run: findings,
// patents and key sets are only ever added to, so a second run would report everything twice.
class Checker {
 public:
  explicit Checker(std::string dir) { r_.dir = std::move(dir); }
  CheckReport run();

 private:
  // Findings are shown in the order they are added. An empty table name stands for the directory
  // itself, and an empty `expected` makes check_text print only what was found.
  void add(Severity s, std::string table, std::string field, std::string expected,
           std::string found) {
    r_.findings.push_back(
        {s, std::move(table), std::move(field), std::move(expected), std::move(found)});
  }
  std::string path(const char* name) const { return join_path(r_.dir, name); }
  // access follows links, so a link whose target is gone counts as absent.
  bool exists(const char* name) const { return ::access(path(name).c_str(), F_OK) == 0; }
  // Reads a table; a failure to open or read it is a finding.
  bool read(const char* name, const std::function<void(Table&)>& body);
  void check_patents(Table& t);
  void check_codes(Table& t);
  void check_map(Table& t);
  void check_similarity(Table& t, int level);
  void check_windows();
  void check_directory_room();

  CheckReport r_;
  // Facts noted by the checks as they go; run() hands them over at the end to choose the run's
  // forms.
  FormFacts forms_;
  std::vector<Patent> patents_;
  // Stays 0 when ti.dbf could not be read or has no NR, which tells check_codes that there is
  // nothing to match against.
  char nr_type_ = 0;
  std::uint64_t ti_records_ = 0, ic_records_ = 0, ti_bytes_ = 0;
  int ti_nr_length_ = 0, ic_nr_length_ = 0;
  // Set only after check_map has gone through every record. While it is false, codes and
  // similarity columns are not compared with the map.
  bool map_read_ = false;
  std::vector<std::string> map_codes_;   // IPC of ipc.dbf's records, trimmed
  std::set<std::string> level_keys_[2];  // the IPC bytes of each level's records
  std::uint64_t ipc_bytes_ = 0;
};

// The return value tells whether the body ran to its end. Findings that the body added before a
// failure stay in the report.
bool Checker::read(const char* name, const std::function<void(Table&)>& body) {
  try {
    read_table(path(name), name, body);
    return true;
  } catch (const PrepError& e) {
    std::string why = e.what();
    const std::string lead = std::string("cannot read ") + name + ": ";
    // Searching from the end with position 0 tests only the very start of the text. The lead is
    // dropped because the finding already names the table.
    if (why.rfind(lead, 0) == 0) why = why.substr(lead.size());
    add(Severity::Error, name, "", "a table tavix can open", why);
    return false;
  }
}

// Reports on the structure of ti.dbf first, then walks its records once to collect each patent's
// key and year and to sort doubtful dates into kinds. Each kind gives one finding with a count and
// up to kExamples examples, so a table full of bad dates does not flood the report.
void Checker::check_patents(Table& t) {
  const int nr = t.find_field("NR");
  const int filed = t.find_field("FILED");
  ti_records_ = t.count();
  std::string line = "ti.dbf: " + count_of(t.count(), "record", "records");
  if (nr >= 0) line += ", " + shape_of(t.fields()[static_cast<std::size_t>(nr)]);
  if (filed >= 0) line += ", " + shape_of(t.fields()[static_cast<std::size_t>(filed)]);
  r_.tables.push_back(line);
  forms_.ti_nr = facts_of(t, nr);
  if (nr < 0)
    add(Severity::Error, "ti.dbf", "NR", "a field NR, the patent number",
        "none: the run stops with \"Variable does not exist: NR\"");
  if (filed < 0) {
    add(Severity::Error, "ti.dbf", "FILED", "a character field FILED ending in the filing year",
        "none: the run stops with \"Variable does not exist: FILED\"");
  } else if (t.fields()[static_cast<std::size_t>(filed)].type != 'C') {
    add(Severity::Error, "ti.dbf", "FILED",
        "a character field (C) holding the date as text ending in the year",
        "type " + std::string(1, t.fields()[static_cast<std::size_t>(filed)].type) +
            ": the run stops with \"Argument error: TRIM\"; store the date as text "
            "(tavix-prep import does)");
  }
  // Without a number no patent can be keyed. patents_ stays empty, and so no windows are planned
  // either.
  if (nr < 0) return;
  nr_type_ = t.fields()[static_cast<std::size_t>(nr)].type;
  ti_nr_length_ = t.fields()[static_cast<std::size_t>(nr)].length;
  // With any other type of FILED every year stays 0; the error for that type has been added above.
  const bool char_filed = filed >= 0 && t.fields()[static_cast<std::size_t>(filed)].type == 'C';
  std::uint64_t iso = 0, compact = 0, blank = 0, odd = 0;
  std::vector<std::string> iso_eg, compact_eg, odd_eg;
  std::uint64_t blank_nr = 0;
  const Value four = Value::integer(4);
  patents_.reserve(t.count());
  for (std::uint32_t k = 1; k <= t.count(); ++k) {
    t.go(k);
    const Value& n = t.get(nr);
    // One number that is not whole is enough, and nothing sets the flag back afterwards.
    if (nr_type_ != 'C' && n.is_num() && !whole_number(n)) forms_.ti_nr_whole = false;
    if (nr_type_ == 'C' && trimmed(t.raw(nr)).empty()) ++blank_nr;
    int year = 0;
    if (char_filed) {
      // FYEAR as the preparation makes it: VAL(SUBSTR(FILED, LEN(TRIM(FILED)) - 3, 4)),
      // stored in N 4 0 (rounded half away from zero).
      const Value v = t.get(filed);
      // "12.03.1999" has ten characters, so four are taken from position 7 and the year is 1999.
      // "19991231" gives 1231 by the same rule.
      const Value y = val(substr(v, Value::integer(len(trim(v)).number() - 3), four));
      year = static_cast<int>(std::round(y.number()));
      const std::string_view text = trimmed(t.raw(filed));
      // The written form must be tested before the year: "19991231" gives 1231, which the last
      // test would let through as a year. Each text falls into one kind at most.
      if (text.empty()) {
        ++blank;
      } else if (iso_like(text)) {
        if (iso_eg.size() < kExamples) iso_eg.emplace_back(text);
        ++iso;
      } else if (compact_like(text)) {
        if (compact_eg.size() < kExamples) compact_eg.emplace_back(text);
        ++compact;
      } else if (year < 1000) {
        if (odd_eg.size() < kExamples) odd_eg.emplace_back(text);
        ++odd;
      }
    }
    // Records without a usable date are kept too, with year 0, because the run makes windows from
    // them as well.
    patents_.push_back({number_key(t, nr), year, false});
    ti_bytes_ += t.record_length();
  }
  // Applies the run's year rule again to each example, so the message shows the wrong year itself,
  // as in "19991231" gives 1231. The examples are trimmed already, so their size stands for the
  // trimmed length.
  auto examples = [](const std::vector<std::string>& eg) {
    std::string out;
    for (const std::string& e : eg) {
      const Value v = Value::chr(e);
      const Value y = val(
          substr(v, Value::integer(static_cast<std::int64_t>(e.size()) - 3), Value::integer(4)));
      if (!out.empty()) out += ", ";
      out += quoted(e);
      out += " gives ";
      out += std::to_string(static_cast<long long>(std::round(y.number())));
    }
    return out;
  };
  if (iso > 0)
    add(Severity::Error, "ti.dbf", "FILED",
        "dates ending in the four-digit year (dd.mm.yyyy or yyyy)",
        count_of(iso, "ISO date", "ISO dates") +
            " (yyyy-mm-dd): the run takes the last four characters as the year (" +
            examples(iso_eg) + "); write FILED as dd.mm.yyyy (tavix-prep import does)");
  if (compact > 0)
    add(Severity::Error, "ti.dbf", "FILED",
        "dates ending in the four-digit year (dd.mm.yyyy or yyyy)",
        count_of(compact, "date", "dates") +
            " written yyyymmdd: the run takes the last four characters as the year (" +
            examples(compact_eg) + ")");
  if (odd > 0)
    add(Severity::Error, "ti.dbf", "FILED", "dates ending in the four-digit year",
        count_of(odd, "value", "values") + " whose last four characters are no year (" +
            examples(odd_eg) + ")");
  if (blank > 0)
    add(Severity::Warning, "ti.dbf", "FILED", "a filing date in every record",
        count_of(blank, "blank date", "blank dates") +
            ": those patents get year 0, which starts a window of its own (vos30.txt)");
  if (blank_nr > 0)
    add(Severity::Warning, "ti.dbf", "NR", "a number in every record",
        count_of(blank_nr, "blank number", "blank numbers"));
  // Asks for the file's own permission as well, so the note appears only when write protection
  // goes with the read-only opening.
  if (t.read_only() && ::access(path("ti.dbf").c_str(), W_OK) != 0)
    add(Severity::Note, "ti.dbf", "", "",
        "write-protected: the run opens it read-only, as it only reads it");
}

// Needs the patents of check_patents and, for the class lookups, the keys of check_map. Each
// record is first matched to its patents by number and then looked up at both levels of the map. A
// missing NR or an unusable INTCLASS ends the check early, but the field facts for the choice of
// forms are recorded before that.
void Checker::check_codes(Table& t) {
  const int nr = t.find_field("NR");
  const int code = t.find_field("INTCLASS");
  ic_records_ = t.count();
  std::string line = "intclass.dbf: " + count_of(t.count(), "record", "records");
  if (nr >= 0) line += ", " + shape_of(t.fields()[static_cast<std::size_t>(nr)]);
  if (code >= 0) line += ", " + shape_of(t.fields()[static_cast<std::size_t>(code)]);
  r_.tables.push_back(line);
  forms_.intclass_nr = facts_of(t, nr);
  forms_.intclass_code = facts_of(t, code);
  if (nr < 0) {
    add(Severity::Error, "intclass.dbf", "NR", "a field NR, the patent number", "none");
    return;
  }
  if (code < 0) {
    add(Severity::Error, "intclass.dbf", "INTCLASS", "a character field INTCLASS, the IPC code",
        "none: the run stops with \"Variable does not exist: INTCLASS\"");
    return;
  }
  const Field& cf = t.fields()[static_cast<std::size_t>(code)];
  if (cf.type != 'C') {
    add(Severity::Error, "intclass.dbf", "INTCLASS", "a character field (C)",
        "type " + std::string(1, cf.type) + ": the run stops with \"Argument error: SUBSTR\"");
    return;
  }
  if (cf.length < 4)
    add(Severity::Error, "intclass.dbf", "INTCLASS", "at least 4 characters (the subclass)",
        "C " + std::to_string(cf.length) +
            ": a class alone (A01) counts for the first subclass that begins with it");
  const Field& nf = t.fields()[static_cast<std::size_t>(nr)];
  ic_nr_length_ = nf.length;
  // Can the two tables' numbers ever be equal?
  bool comparable = nr_type_ != 0;
  // Numeric fields of different widths can still hold equal numbers, so the width counts only for
  // character numbers.
  if (nr_type_ != 0 && (nr_type_ == 'C') != (nf.type == 'C')) {
    add(Severity::Error, "intclass.dbf", "NR",
        "the type of ti.dbf's NR (" + std::string(1, nr_type_) + ")",
        std::string(1, nf.type) + ": the run stops with \"Argument error: ==\" at the first code");
    // Turning the match off also silences the findings on unmatched codes further down, which
    // would only repeat this cause.
    comparable = false;
  } else if (nr_type_ == 'C' && nf.length != ti_nr_length_) {
    add(Severity::Error, "intclass.dbf", "NR",
        "C " + std::to_string(ti_nr_length_) + ", as in ti.dbf",
        "C " + std::to_string(nf.length) +
            ": character numbers of different widths are never equal, so no code finds its patent "
            "(every class 0.05, every diversity 0)");
    comparable = false;
  }
  std::vector<std::uint64_t> keys;
  keys.reserve(patents_.size());
  for (const Patent& p : patents_) keys.push_back(p.key);
  // Sorts positions instead of the patents, so patents_ keeps its record order. Keys 30, 10, 20
  // give the order 1, 2, 0 and the sorted keys 10, 20, 30, and order[j] leads from a sorted key
  // back to its patent.
  std::vector<std::size_t> order(patents_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::uint64_t> sorted_keys(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted_keys[i] = keys[order[i]];

  std::uint64_t matched = 0, blank_nr = 0;
  std::uint64_t lower = 0, leading = 0, off3 = 0, off4 = 0;
  std::vector<std::string> lower_eg, leading_eg, off_eg;
  for (std::uint32_t k = 1; k <= t.count(); ++k) {
    t.go(k);
    const Value& n = t.get(nr);
    if (nf.type != 'C' && n.is_num() && !whole_number(n)) forms_.intclass_nr_whole = false;
    // In a numeric field 0 counts as blank, as such a field has no blank text to look at here.
    if (nf.type == 'C' ? trimmed(t.raw(nr)).empty() : (n.is_num() && n.number() == 0)) ++blank_nr;
    if (comparable) {
      const std::uint64_t key = number_key(t, nr);
      auto it = std::lower_bound(sorted_keys.begin(), sorted_keys.end(), key);
      if (it != sorted_keys.end() && *it == key) {
        // Counts code records, not patents: three codes of one patent add 3 here but mark only one
        // patent as coded.
        ++matched;
        // Every patent with this number has a code.
        for (auto j = it; j != sorted_keys.end() && *j == key; ++j)
          patents_[order[static_cast<std::size_t>(j - sorted_keys.begin())]].coded = true;
      }
    }
    if (!map_read_) continue;
    const std::string_view raw = t.raw(code);
    const std::string_view p3 = raw.substr(0, 3), p4 = raw.substr(0, 4);
    // Asks whether some key of the level begins with p. The first key not below p is the only one
    // that needs a look, because in sorted order the keys beginning with p follow directly from
    // there. "A01" thus finds a key stored as "A01 ".
    auto finds = [&](int level, std::string_view p) {
      const auto& keys_of = level_keys_[level];
      auto it = keys_of.lower_bound(std::string(p));
      return it != keys_of.end() && it->compare(0, p.size(), p) == 0;
    };
    const bool in3 = finds(0, p3);
    // A code such as "A01 " names a class only, so the lack of a subclass is not held against it.
    const bool class_alone = raw.size() >= 4 && raw[3] == ' ';
    const bool in4 = class_alone || finds(1, p4);
    if (in3 && in4) continue;
    std::string upper;
    // toupper is defined only for values of unsigned char, so bytes past ASCII must be converted
    // first.
    for (char c : trimmed(raw))
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view text = trimmed(raw);
    // Each unmatched code is put down to one cause, tested in this order. Lower case is blamed
    // only when the upper-case form does find a class, so "a01b" goes there if A01 is on the map;
    // otherwise it is counted as off the map.
    if (!raw.empty() && raw[0] == ' ' && !text.empty()) {
      ++leading;
      if (leading_eg.size() < kExamples) leading_eg.emplace_back(raw.substr(0, 12));
    } else if (upper != text && finds(0, std::string_view(upper).substr(0, 3))) {
      ++lower;
      if (lower_eg.size() < kExamples) lower_eg.emplace_back(text);
    } else {
      // A code can count in both: one with an unknown class and an unknown subclass adds 1 to
      // each.
      if (!in3) ++off3;
      if (!in4) ++off4;
      if (off_eg.size() < kExamples && !text.empty()) off_eg.emplace_back(text);
    }
  }
  std::uint64_t coded = 0;
  for (const Patent& p : patents_) coded += p.coded ? 1 : 0;
  // The limit is half the patents: 49 coded of 100 is an error here, while 50 of 100 gives only
  // the note further down. The case of no match at all comes first, as it also falls below the
  // limit.
  if (comparable && t.count() > 0 && matched == 0)
    add(Severity::Error, "intclass.dbf", "NR", "codes whose NR is the number of a patent of ti.dbf",
        "none of " + std::to_string(t.count()) +
            " codes finds its patent: every class would be absent (0.05) in every window");
  else if (comparable && !patents_.empty() && coded * 2 < patents_.size())
    add(Severity::Error, "intclass.dbf", "NR", "codes for most patents of ti.dbf",
        "only " + std::to_string(coded) + " of " + std::to_string(patents_.size()) +
            " patents have a code (" + std::to_string(matched) + " of " +
            std::to_string(t.count()) +
            " codes find their patent): are the tables of the same data set?");
  // Left out when nothing matched, since the error above has then reported it.
  if (comparable && matched < t.count() && matched > 0)
    add(Severity::Note, "intclass.dbf", "NR", "",
        count_of(t.count() - matched, "code of an unknown patent", "codes of unknown patents") +
            ": a run never counts them");
  if (comparable && coded < patents_.size() && coded * 2 >= patents_.size())
    add(Severity::Note, "ti.dbf", "NR", "",
        count_of(patents_.size() - coded, "patent without codes", "patents without codes") +
            ": they count in no class");
  if (blank_nr > 0)
    add(Severity::Warning, "intclass.dbf", "NR", "a number in every record",
        count_of(blank_nr, "code with a blank NR", "codes with a blank NR") +
            ": they pass the window test in every window and count there as one patent");
  auto list = [](const std::vector<std::string>& eg) {
    std::string out;
    for (const std::string& e : eg) {
      if (!out.empty()) out += ", ";
      out += quoted(e);
    }
    return out;
  };
  if (lower > 0)
    add(Severity::Warning, "intclass.dbf", "INTCLASS",
        "upper-case codes (the map's IPC is compared byte for byte)",
        count_of(lower, "lower-case code", "lower-case codes") + " that find no class (" +
            list(lower_eg) + ")");
  if (leading > 0)
    add(Severity::Warning, "intclass.dbf", "INTCLASS", "codes from the first character",
        count_of(leading, "code after a leading blank", "codes after a leading blank") +
            " that find no class (" + list(leading_eg) + ")");
  if (off3 + off4 > 0)
    add(Severity::Warning, "intclass.dbf", "INTCLASS", "codes naming classes of ipc.dbf",
        std::to_string(off3) + " codes name no class and " + std::to_string(off4) +
            " no subclass of the base map (" + list(off_eg) +
            "); they count for no class, yet for k of their patent");
}

// Checks the fields the run needs, then the order of the records, and collects the class codes
// that check_codes and check_similarity compare with. It must run before those two.
void Checker::check_map(Table& t) {
  r_.tables.push_back("ipc.dbf: " + count_of(t.count(), "record", "records"));
  ipc_bytes_ = std::uint64_t{t.count()} * t.record_length();
  forms_.ipc_held_whole = ipc_bytes_ <= Table::kWholeTableBytes;
  struct Need {
    const char* name;
    const char* what;
    bool numeric;
  };
  const Need needs[] = {
      {"ID", "numeric: the class's id in the map files and class lists", true},
      {"LABEL", "character: the class's label", false},
      {"X", "numeric: the position", true},
      {"Y", "numeric: the position", true},
      {"WEIGHT", "numeric with decimals: the weights are summed in it", true},
      {"CLUSTER", "numeric of 4 digits or more (an absent class gets 1000)", true},
      {"IPC", "character: the class's code (A01, A01B)", false},
      {"COUNT", "numeric: the hits are counted in it", true}};
  // Each field gets at most one finding: presence is tested first, then the type, then the width
  // or decimals. For a text field only type C will do, so a date field is refused although it is
  // not numeric either.
  for (const Need& n : needs) {
    const int i = t.find_field(n.name);
    if (i < 0) {
      add(Severity::Error, "ipc.dbf", n.name, n.what, "none");
      continue;
    }
    const Field& f = t.fields()[static_cast<std::size_t>(i)];
    if (n.numeric != numeric_type(f.type) || (!n.numeric && f.type != 'C')) {
      add(Severity::Error, "ipc.dbf", n.name, n.what, shape_of(f));
    } else if (std::string_view(n.name) == "WEIGHT" && f.decimals == 0) {
      add(Severity::Error, "ipc.dbf", n.name, n.what,
          shape_of(f) + ": every addition of a share is rounded to a whole number");
    } else if (std::string_view(n.name) == "CLUSTER" && f.type == 'N' && f.length < 4) {
      add(Severity::Error, "ipc.dbf", n.name, n.what,
          shape_of(f) + ": the first absent class stops the run with \"Data width error\"");
    }
  }
  forms_.weight = facts_of(t, t.find_field("WEIGHT"));
  forms_.count = facts_of(t, t.find_field("COUNT"));
  const int ipc = t.find_field("IPC");
  // Leaves map_read_ false, so no code is reported as unknown just because the map has no usable
  // IPC.
  if (ipc < 0 || t.fields()[static_cast<std::size_t>(ipc)].type != 'C') return;
  std::uint64_t misplaced = 0, counted = 0;
  std::string first_misplaced;
  std::set<std::string> seen;
  std::string repeated;
  const int count_field = t.find_field("COUNT");
  for (std::uint32_t k = 1; k <= t.count(); ++k) {
    t.go(k);
    const std::string_view raw = t.raw(ipc);
    // The level filter: LEN(TRIM(IPC)) = 3 or 4 (trailing blanks only).
    std::string_view kept = raw;
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    // Record 124 must hold three characters and record 125 four. A class in record 125 is
    // misplaced, even though its code is well formed.
    const std::size_t want = k <= static_cast<std::uint32_t>(kClassCount) ? 3 : 4;
    // Misplaced records are added too, so that the index stays the record number less one.
    map_codes_.emplace_back(kept);
    // The level follows from the trimmed length, 3 giving 0 and 4 giving 1, but the key keeps the
    // field's bytes with their trailing blanks.
    if (kept.size() == 3 || kept.size() == 4) level_keys_[kept.size() - 3].emplace(raw);
    if (kept.size() != want || k > static_cast<std::uint32_t>(kBaseMapRecords)) {
      if (misplaced++ == 0)
        first_misplaced = "record " + std::to_string(k) + " holds " + quoted(kept);
    }
    // The insertion must stand first in the condition, so that it happens for every record even
    // after a repeat has been noted.
    if (!seen.insert(std::string(kept)).second && repeated.empty()) repeated = std::string(kept);
    // The type is tested before the value is read, so number() is asked only of a numeric field.
    if (count_field >= 0 && numeric_type(t.fields()[static_cast<std::size_t>(count_field)].type) &&
        t.get(count_field).number() != 0)
      ++counted;
  }
  map_read_ = true;
  std::uint64_t n3 = 0, n4 = 0;
  for (const std::string& c : map_codes_) {
    if (c.size() == 3) ++n3;
    if (c.size() == 4) ++n4;
  }
  // Both tests are needed: a table cut off after record 700 may have every record in its place and
  // still be too short.
  if (t.count() != static_cast<std::uint32_t>(kBaseMapRecords) || misplaced > 0)
    add(Severity::Error, "ipc.dbf", "IPC",
        "the 124 classes (three characters) in records 1-124, then the 630 subclasses in records "
        "125-754",
        count_of(t.count(), "record", "records") + ", " + std::to_string(n3) + " classes and " +
            std::to_string(n4) + " subclasses" + (misplaced > 0 ? "; " + first_misplaced : "") +
            ": the vector files say *Vertices 124 and *Vertices 630 whatever they hold, and the "
            "similarity tables are read by record position");
  if (!repeated.empty())
    add(Severity::Error, "ipc.dbf", "IPC", "every class once",
        quoted(repeated) + " more than once: a code finds only the first");
  if (counted > 0)
    add(Severity::Note, "ipc.dbf", "COUNT", "",
        count_of(counted, "class holds", "classes hold") +
            " a COUNT other than 0: it is added to every window's count and share");
  if (t.read_only() && ::access(path("ipc.dbf").c_str(), W_OK) != 0)
    add(Severity::Note, "ipc.dbf", "", "",
        "write-protected: the run opens it read-only, as it only reads it");
}

// Level 0 is the class table and level 1 the subclass table, each expected to be square with one
// row and one column per class. Shape and column names are checked first; the values are read only
// when every column in use is numeric.
void Checker::check_similarity(Table& t, int level) {
  const char* name = level == 0 ? "cos_ipc3.dbf" : "cos_ipc4.dbf";
  const std::uint32_t n = level == 0 ? kClassCount : kSubclassCount;
  // Position of the level's first class in map_codes_, so column c belongs to map_codes_[first +
  // c]. For the subclasses, column 0 is compared with the code of record 125.
  const std::size_t first = level == 0 ? 0 : kClassCount;
  r_.tables.push_back(std::string(name) + ": " + count_of(t.count(), "record", "records") + " of " +
                      count_of(static_cast<std::uint64_t>(t.field_count()), "field", "fields"));
  const std::string square =
      std::to_string(n) + " records of " + std::to_string(n) + " numeric fields";
  if (t.field_count() < static_cast<int>(n))
    add(Severity::Error, name, "", square,
        std::to_string(t.field_count()) +
            " fields: the pair loop stops with \"Syntax error: &\" at a column past them");
  if (t.count() < n)
    add(Severity::Error, name, "", square,
        std::to_string(t.count()) +
            " records: the classes past them are taken as similar to nothing (0)");
  // Only a warning, as extra rows and columns do no harm to a run. It can stand beside one of the
  // errors above, for instance with too many fields but too few records.
  if (t.count() > n || t.field_count() > static_cast<int>(n))
    add(Severity::Warning, name, "", square,
        std::to_string(t.count()) + " records of " + std::to_string(t.field_count()) +
            " fields: the rest is never read");
  // Columns as the pair loop finds them: by the name at the position.
  std::unordered_map<std::string, int> first_of;
  bool columns_ok = true;
  std::string not_numeric, repeated, misnamed;
  for (int c = 0; c < t.field_count() && c < static_cast<int>(n); ++c) {
    const Field& f = t.fields()[static_cast<std::size_t>(c)];
    // emplace keeps the first column of a name and reports failure for a later one, which is how a
    // repeat shows.
    if (!first_of.emplace(f.name, c).second && repeated.empty()) repeated = f.name;
    if (!numeric_type(f.type) && not_numeric.empty()) not_numeric = shape_of(f);
    // Stricter than the test for the finding: a numeric column of another type than N draws no
    // error but still rules out the form that needs plain N columns.
    if (f.type != 'N') columns_ok = false;
    // The bound protects against a map with fewer records than the table has columns. Only the
    // first difference is kept, since one shift would make all later names differ.
    if (map_read_ && first + static_cast<std::size_t>(c) < map_codes_.size() &&
        f.name != map_codes_[first + static_cast<std::size_t>(c)] && misnamed.empty())
      misnamed = "field " + std::to_string(c + 1) + " is " + quoted(f.name) + " for " +
                 quoted(map_codes_[first + static_cast<std::size_t>(c)]);
  }
  if (!repeated.empty()) {
    columns_ok = false;
    add(Severity::Error, name, repeated, "a name for each column",
        quoted(repeated) + " names two columns: the run reads the first for both");
  }
  if (!not_numeric.empty())
    add(Severity::Error, name, not_numeric.substr(0, not_numeric.find(' ')), "numeric fields",
        not_numeric + ": the pair loop stops with \"Argument error: +\"");
  if (!misnamed.empty())
    add(Severity::Warning, name, "", "columns named after the base map's classes, in its order",
        misnamed + ": made for another base map?");
  // Columns past the expected number do not matter here, but too few clear the flag.
  forms_.cos_columns_numeric[level] = columns_ok && t.field_count() >= static_cast<int>(n);
  // A column that is not numeric has no number to compare, and a table without records has nothing
  // to look at.
  if (!not_numeric.empty() || t.count() == 0) return;
  // Symmetry and the diagonal, over what can be read.
  const std::uint32_t rows = std::min<std::uint32_t>(t.count(), n);
  const int cols = std::min<int>(t.field_count(), static_cast<int>(n));
  // Holds the whole square in memory because the mirror of an entry lies in another record. At
  // most 630 x 630 values of 8 bytes are kept, about 3.2 million bytes.
  std::vector<double> m(std::size_t{rows} * static_cast<std::size_t>(cols));
  for (std::uint32_t r = 1; r <= rows; ++r) {
    t.go(r);
    for (int c = 0; c < cols; ++c)
      m[(r - 1) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] = t.get(c).number();
  }
  std::uint64_t asym = 0, diag = 0, out = 0;
  std::string asym_eg;
  for (std::uint32_t i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double v = m[i * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)];
      // Looks at every entry read, including the half below the diagonal.
      if (v < 0 || v > 1) ++out;
      if (static_cast<int>(i) == j) {
        if (std::fabs(v - 1) > 1e-4) ++diag;
      } else if (static_cast<std::uint32_t>(j) < rows && static_cast<int>(i) < j) {
        const double w = m[static_cast<std::size_t>(j) * static_cast<std::size_t>(cols) + i];
        // The counter moves only when the difference is large enough, since the right side of the
        // condition is skipped otherwise. The text is made for the first pair alone.
        if (std::fabs(v - w) > 1e-4 && asym++ == 0)
          asym_eg = "row " + std::to_string(i + 1) + ", column " + std::to_string(j + 1);
      }
    }
  if (asym > 0)
    add(Severity::Warning, name, "", "a symmetric table (the run reads the upper triangle only)",
        count_of(asym, "pair", "pairs") + " differ from their mirror (first " + asym_eg + ")");
  if (diag > 0)
    add(Severity::Warning, name, "", "1 on the diagonal (a class is like itself)",
        count_of(diag, "diagonal entry", "diagonal entries") +
            " other than 1 (never read by the run)");
  if (out > 0)
    add(Severity::Warning, name, "", "cosines between 0 and 1",
        count_of(out, "entry", "entries") + " outside");
}

// Plans the windows for widths of 1 to 9 years from the years of the patents. It has to come after
// check_codes, which marks the patents that have a code.
void Checker::check_windows() {
  std::map<int, std::uint64_t> coded_by_year;
  for (const Patent& p : patents_) {
    ++r_.patents_by_year[p.year];
    if (p.coded) ++coded_by_year[p.year];
  }
  if (r_.patents_by_year.empty()) {
    // With records but no patents collected, the cause has been reported already, so only a table
    // that was read and is truly empty gets this warning.
    if (ti_records_ == 0 && forms_.ti_read)
      add(Severity::Warning, "ti.dbf", "", "patents", "no records: the run writes no window");
    return;
  }
  const int end = r_.patents_by_year.rbegin()->first;
  for (int n = 1; n <= 9; ++n) {
    WindowPlan w;
    w.years = n;
    // A window starts only in a year that has patents and must end by the last such year. With
    // 1990, 1991 and 1995 and a width of 3, the starts are 1990 and 1991; 1995 would reach 1997.
    // The years ascend, so the first that does not fit ends the loop.
    for (const auto& [y, count] : r_.patents_by_year) {
      if (y + n - 1 > end) break;
      w.starts.push_back(y);
      std::uint64_t coded = 0;
      // The start year itself may have no coded patent, so the search begins at the first coded
      // year from there on.
      for (auto it = coded_by_year.lower_bound(y);
           it != coded_by_year.end() && it->first <= y + n - 1; ++it)
        coded += it->second;
      if (coded == 0) w.empty.push_back(y);
    }
    r_.windows.push_back(w);
  }
  const WindowPlan& one = r_.windows.front();
  // When every year lacks codes, the table of codes or the match with it has already given an
  // error, so only the mixed case is reported here.
  if (!one.empty.empty() && one.empty.size() < one.starts.size())
    add(Severity::Warning, "ti.dbf", "FILED", "patents with codes in every window",
        count_of(one.empty.size(), "single year has", "single years have") +
            " no patent with a code: their maps show every class absent");
}

// Tests whether the run can write its outputs: the directory, the files already there under their
// names, and the free space. The sizes come from the earlier checks and count as 0 for a table
// that was not read.
void Checker::check_directory_room() {
  const std::string& d = r_.dir;
  if (::access(d.c_str(), W_OK | X_OK) != 0)
    add(Severity::Error, "", "", "a directory tavix can write its working tables and results into",
        d + " is not writable: the run stops with \"Create error\"");
  const char* outputs[] = {"ti2.dbf",  "temp.dbf",  "rao.dbf",  "vos.dbf",  "fyear.ntx",
                           "nr.ntx",   "ipcnr.ntx", "ipc.ntx",  "temp.txt", "labels.txt",
                           "ipc3.vec", "ipc4.vec",  "ipc3.cls", "ipc4.cls", "ti2.dbt"};
  const char* inputs[] = {"ti.dbf", "intclass.dbf", "ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"};
  for (const char* o : outputs) {
    struct stat so {};
    // lstat looks at the name itself, so a link without a target is not passed over as an absent
    // file.
    if (::lstat(path(o).c_str(), &so) != 0) continue;
    if (::access(path(o).c_str(), W_OK) != 0)
      add(Severity::Error, "", o, "an output tavix can write over",
          std::string(o) + " is write-protected: \"Create error\"");
    struct stat sf {};
    if (::stat(path(o).c_str(), &sf) != 0) continue;
    for (const char* in : inputs) {
      struct stat si {};
      // Equal device and inode numbers mean one and the same file. stat follows links, so this
      // finds symbolic and hard links alike; writing the output would overwrite the input.
      if (::stat(path(in).c_str(), &si) == 0 && si.st_dev == sf.st_dev && si.st_ino == sf.st_ino)
        add(Severity::Error, "", o, "an output apart from the inputs",
            std::string(o) + " is " + in + " (a link): the run refuses it with \"Create error\"");
    }
  }
  // Room for what a run writes: the working tables, the indexes, a map
  // file of each level per window.
  std::uint64_t windows = r_.windows.empty() ? 0 : r_.windows.front().starts.size();
  // Bytes reckoned per index entry: a number of 8 characters is taken as 10 and gives 18.
  const std::uint64_t key = static_cast<std::uint64_t>(std::max(ti_nr_length_, 10)) + 8;
  // An estimate. The map files are reckoned from the single-year windows, as no other width gives
  // more of them; 20 windows add 20 x 754 x 80 = 1,206,400 bytes. The last term adds 1 MiB, so the
  // figure in the message is never 0.
  const std::uint64_t need = ti_bytes_ + 5 * ti_records_ + 1024 + (8 + 8) * ti_records_ +
                             key * ti_records_ + key * ic_records_ + 2 * ipc_bytes_ +
                             windows * 754 * 80 + (1 << 20);
  struct statvfs fs {};
  if (::statvfs(d.c_str(), &fs) == 0) {
    // f_bavail is the space open to ordinary users, counted in units of f_frsize. It is widened
    // first so that the product is formed in 64 bits. If statvfs fails, nothing is reported about
    // room.
    const std::uint64_t room = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    if (room < need)
      add(Severity::Error, "", "",
          "room for the run's outputs (about " + std::to_string(need >> 20) + " MiB)",
          std::to_string(room >> 20) + " MiB free on the disk");
  }
}

// Tests the directory, reports absent tables, then reads those that are there. The order of the
// calls matters, since each check uses what the ones before it left in the members.
CheckReport Checker::run() {
  struct stat st {};
  if (::stat(r_.dir.c_str(), &st) != 0) throw PrepError(r_.dir + ": no such directory");
  if (!S_ISDIR(st.st_mode)) throw PrepError(r_.dir + " is not a directory");
  if (::access(r_.dir.c_str(), R_OK | X_OK) != 0)
    throw PrepError("cannot read the directory " + r_.dir + ": " + std::strerror(errno));
  forms_.statement_forms_set = !set_level_allowed();

  for (const char* required : {"ti.dbf", "intclass.dbf"})
    if (!exists(required))
      add(Severity::Error, required, "", "the table", "none: the run stops with \"Open error\"");
  if (!exists("ipc.dbf"))
    add(Severity::Error, "ipc.dbf", "", "the base map",
        "none: the run writes no map and ends with status 1 (\"The file ipc.dbf is missing.\"); "
        "tavix-prep basemap makes one from the data");
  const bool cos3 = exists("cos_ipc3.dbf"), cos4 = exists("cos_ipc4.dbf");
  forms_.cos_present[0] = cos3;
  forms_.cos_present[1] = cos4;
  if (cos3 != cos4)
    add(Severity::Error, cos3 ? "cos_ipc4.dbf" : "cos_ipc3.dbf", "",
        "both similarity tables, or neither",
        std::string("only ") + (cos3 ? "cos_ipc3.dbf" : "cos_ipc4.dbf") +
            ": no diversity is computed at either level and rao.dbf stays empty");
  else if (!cos3)
    add(Severity::Warning, "cos_ipc3.dbf", "",
        "the similarity tables cos_ipc3.dbf and cos_ipc4.dbf",
        "neither: the maps are written, but no diversity (rao.dbf stays empty)");

  // The test for existence keeps an absent table from being reported a second time as unreadable.
  // The flag then stays false, as it does after a failed read.
  forms_.ipc_read = exists("ipc.dbf") && read("ipc.dbf", [&](Table& t) { check_map(t); });
  forms_.ti_read = exists("ti.dbf") && read("ti.dbf", [&](Table& t) { check_patents(t); });
  forms_.intclass_read =
      exists("intclass.dbf") && read("intclass.dbf", [&](Table& t) { check_codes(t); });
  // With only one of the two present the run computes no diversity at either level, so its
  // contents are not worth checking.
  if (cos3 && cos4) {
    forms_.cos_read[0] = read("cos_ipc3.dbf", [&](Table& t) { check_similarity(t, 0); });
    forms_.cos_read[1] = read("cos_ipc4.dbf", [&](Table& t) { check_similarity(t, 1); });
  }
  check_windows();
  check_directory_room();
  // Comes last because the checks above are still adding facts to forms_ until here.
  r_.forms = set_level_forms_for(forms_);
  return r_;
}

const char* severity_name(Severity s) {
  return s == Severity::Error ? "error" : s == Severity::Warning ? "warning" : "note";
}

// Tables hold bytes of no stated encoding: each byte past ASCII is taken as
// Latin-1 and escaped, so the output is ASCII and always parses.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Serves both the text report and the JSON arrays, so it must stay a plain list of numbers. An
// empty list gives an empty text, which makes a valid empty array.
std::string years_list(const std::vector<int>& ys) {
  std::string out;
  for (int y : ys) {
    if (!out.empty()) out += ", ";
    out += std::to_string(y);
  }
  return out;
}

}  // namespace

// Errors alone decide; a report with warnings and notes is still sound.
bool CheckReport::sound() const {
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.severity == Severity::Error; });
}

CheckReport check_directory(const std::string& dir) {
  return Checker(dir).run();
}

std::string check_text(const CheckReport& r) {
  std::string out = "tavix-prep check " + r.dir + "\n";
  for (const std::string& t : r.tables) out += "  " + t + "\n";
  if (!r.patents_by_year.empty()) {
    out += "  filing years (FYEAR as the run reads it):";
    int k = 0;
    for (const auto& [y, n] : r.patents_by_year) {
      // Starts a new line before the first year and then after every six.
      if (k++ % 6 == 0) out += "\n   ";
      out += " " + std::to_string(y) + " (" + std::to_string(n) + ")";
    }
    out += "\n  windows by answer:\n";
    for (const WindowPlan& w : r.windows) {
      out += "    " + std::to_string(w.years) + ": ";
      if (w.starts.empty()) {
        out += "no window (the years span less)\n";
        continue;
      }
      // Shows the span from the first start to the end of the last window: starts 1990 and 1991
      // with a width of 3 give "1990-1993".
      out += count_of(w.starts.size(), "window", "windows") + ", " +
             std::to_string(w.starts.front()) + "-" + std::to_string(w.starts.back() + w.years - 1);
      if (!w.empty.empty()) out += "; without a coded patent: " + years_list(w.empty);
      out += "\n";
    }
  }
  out += "  the run's forms:\n";
  for (const std::string& why : r.forms.why) out += "    " + why + "\n";
  std::size_t errors = 0, warnings = 0;
  for (const Finding& f : r.findings) {
    // A comparison adds 1 or 0, which counts the findings of each severity while they are printed.
    // Notes are printed but left out of the totals.
    errors += f.severity == Severity::Error;
    warnings += f.severity == Severity::Warning;
    std::string where = f.table.empty() ? r.dir : f.table;
    if (!f.field.empty()) where += " " + f.field;
    out += std::string(severity_name(f.severity)) + ": " + where + ": ";
    if (!f.expected.empty()) out += "expected " + f.expected + "; found ";
    out += f.found + "\n";
  }
  out += r.sound() ? "sound: a run here would use these tables rightly"
                   : "not sound: a run here would stop or give wrong results";
  out += " (" + count_of(errors, "error", "errors") + ", " +
         count_of(warnings, "warning", "warnings") + ")\n";
  return out;
}

// Builds one line of JSON by hand. Texts from the tables or the directory name must go through
// json_string; only the fixed severity words, the switches and the numbers are put in directly.
std::string check_json(const CheckReport& r) {
  std::string out =
      "{\"directory\": " + json_string(r.dir) + ", \"sound\": " + (r.sound() ? "true" : "false");
  out += ", \"findings\": [";
  for (std::size_t i = 0; i < r.findings.size(); ++i) {
    const Finding& f = r.findings[i];
    // The separator is made a std::string first, because two plain character pointers cannot be
    // joined with +.
    out += std::string(i ? ", " : "") + "{\"severity\": \"" + severity_name(f.severity) +
           "\", \"table\": " + json_string(f.table) + ", \"field\": " + json_string(f.field) +
           ", \"expected\": " + json_string(f.expected) + ", \"found\": " + json_string(f.found) +
           "}";
  }
  out += "], \"tables\": [";
  for (std::size_t i = 0; i < r.tables.size(); ++i)
    out += std::string(i ? ", " : "") + json_string(r.tables[i]);
  out += "], \"patents_by_year\": {";
  bool first = true;
  for (const auto& [y, n] : r.patents_by_year) {
    // The year is written between quotes because the keys of a JSON object must be strings, while
    // the count stays a number.
    out += std::string(first ? "" : ", ") + "\"" + std::to_string(y) + "\": " + std::to_string(n);
    first = false;
  }
  out += "}, \"windows\": [";
  for (std::size_t i = 0; i < r.windows.size(); ++i) {
    const WindowPlan& w = r.windows[i];
    out += std::string(i ? ", " : "") + "{\"years\": " + std::to_string(w.years) +
           ", \"starts\": [" + years_list(w.starts) + "], \"empty\": [" + years_list(w.empty) +
           "]}";
  }
  out += "], \"set_level\": {\"weighting\": " + std::string(r.forms.weighting ? "true" : "false") +
         ", \"diversity\": " + (r.forms.diversity ? "true" : "false") + ", \"why\": [";
  for (std::size_t i = 0; i < r.forms.why.size(); ++i)
    out += std::string(i ? ", " : "") + json_string(r.forms.why[i]);
  out += "]}}\n";
  return out;
}

}  // namespace tavix::prep
