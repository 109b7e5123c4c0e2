// The sample-data generator: catalogue, the generated tables and their
// awkward cases, the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "gendata/catalogue.h"
#include "gendata/cli.h"
#include "gendata/generator.h"
#include "prep/cooccurrence.h"
#include "tools/memory_sink.h"

namespace gendata {
namespace {

using tavix::prep::CoOccurrence;
using testing::MemorySink;
using testing::MemoryTable;

// Eight years, 2001 to 2008, and a fixed seed, so two runs differ only by the options a test
// changes.
Options small(std::uint64_t patents = 1500) {
  Options o;
  o.patents = patents;
  o.years = 8;
  o.first_year = 2001;
  o.seed = 7;
  return o;
}

// Runs the generator into memory. The options are validated first, so a test that asks for an
// impossible combination reports that message as well.
MemorySink run(const Options& o) {
  EXPECT_EQ(validate(o), "");
  MemorySink sink;
  generate(o, sink);
  return sink;
}

// The key a record's NR gives, as text, or "" when blank.
std::string nr_key(const MemoryTable& t, std::size_t r) {
  const auto& c = t.at(r, "NR");
  if (c.blank) return "";
  // The cast drops decimals: a number of 12.5 gives the key "12", the same as a whole 12.
  return c.is_number ? std::to_string(static_cast<long long>(c.number)) : c.text;
}

// Whether `s` has the shape of `pattern`: '9' any digit, ' ' a blank or a
// digit (a right-aligned number), anything else itself.
bool matches(const std::string& s, const std::string& pattern) {
  if (s.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    // For example, "  12" has the shape "   9": blanks or digits in the first three places and a
    // digit in the last.
    if (pattern[i] == '9'   ? !digit
        : pattern[i] == ' ' ? !(digit || s[i] == ' ')
                            : s[i] != pattern[i])
      return false;
  }
  return true;
}

// Numbers are compared without a tolerance, since equal options have to give equal values and not
// merely close ones.
bool same_cells(const testing::Cell& a, const testing::Cell& b) {
  return a.blank == b.blank && a.text == b.text && a.number == b.number;
}

// The deletion flag is part of a record, so marking one deleted counts as a change even when its
// cells stay the same.
bool same_record(const testing::MemoryRecord& a, const testing::MemoryRecord& b) {
  if (a.deleted != b.deleted || a.cells.size() != b.cells.size()) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i)
    if (!same_cells(a.cells[i], b.cells[i])) return false;
  return true;
}

// Compares the records in order; the field definitions are not looked at.
bool same_table(const MemoryTable& a, const MemoryTable& b) {
  if (a.records.size() != b.records.size()) return false;
  for (std::size_t i = 0; i < a.records.size(); ++i)
    if (!same_record(a.records[i], b.records[i])) return false;
  return true;
}

TEST(GendataCatalogue, HoldsTheBaseMapClassesInOrder) {
  const Catalogue& cat = catalogue();
  ASSERT_EQ(cat.classes.size(), 124u);
  ASSERT_EQ(cat.subclasses.size(), 630u);
  std::set<std::string> codes;
  int section = 1;
  for (const IpcClass& c : cat.classes) {
    EXPECT_EQ(c.code.size(), 3u);
    // insert tells whether the code was new. The subclass codes further down go into the same set,
    // so the codes must be unique over both levels.
    EXPECT_TRUE(codes.insert(c.code).second) << c.code;
    // Sections may repeat from one class to the next but not go back; together with the final
    // value of 8 this gives the order A to H.
    EXPECT_GE(c.section, section) << c.code;  // sections in order A..H
    section = c.section;
    EXPECT_EQ(c.section, c.code[0] - 'A' + 1);
    EXPECT_FALSE(c.label.empty());
    EXPECT_LE(c.label.size(), 40u) << c.code;
    EXPECT_GE(c.subclass_count, 1) << c.code;
  }
  EXPECT_EQ(section, 8);
  for (std::size_t i = 0; i < cat.subclasses.size(); ++i) {
    const IpcSubclass& s = cat.subclasses[i];
    // A subclass refers to its class by index, and its own code must begin with that class's code.
    const IpcClass& c = cat.classes[static_cast<std::size_t>(s.cls)];
    EXPECT_EQ(s.code.size(), 4u);
    EXPECT_TRUE(codes.insert(s.code).second) << s.code;
    EXPECT_EQ(s.code.substr(0, 3), c.code);
    // The subclasses of a class form one unbroken run, from first_subclass up to but not including
    // first_subclass + subclass_count.
    EXPECT_GE(static_cast<int>(i), c.first_subclass);
    EXPECT_LT(static_cast<int>(i), c.first_subclass + c.subclass_count);
    EXPECT_LE(s.label.size(), 40u) << s.code;
    EXPECT_GT(s.popularity, 0);
    // An index of 0 or more is a technology field; a negative one would mean that the subclass has
    // none.
    EXPECT_GE(cat.home_field[i], 0) << s.code << " belongs to no technology field";
  }
  for (const TechField& f : cat.fields) {
    EXPECT_FALSE(f.members.empty()) << f.name;
    EXPECT_FALSE(f.related.empty()) << f.name;
  }
}

TEST(GendataTables, SameSeedSameTablesOtherSeedOthers) {
  const MemorySink a = run(small(600));
  const MemorySink b = run(small(600));
  Options other = small(600);
  other.seed = 8;
  const MemorySink c = run(other);
  // The tables must also arrive at the sink in the order that table_names() gives.
  EXPECT_EQ(a.order, table_names());
  for (const std::string& name : table_names()) {
    EXPECT_TRUE(same_table(a.tables.at(name), b.tables.at(name))) << name;
    EXPECT_TRUE(a.tables.at(name).closed) << name;
  }
  // One table is enough to show that the seed matters. Others, such as the base map, need not
  // depend on it.
  EXPECT_FALSE(same_table(a.tables.at("intclass.dbf"), c.tables.at("intclass.dbf")));
}

TEST(GendataTables, LayoutsAndContentOfAPlainDataSet) {
  const Options o = small();
  const MemorySink s = run(o);
  const MemoryTable& ti = s.tables.at("ti.dbf");
  const MemoryTable& ic = s.tables.at("intclass.dbf");
  const MemoryTable& ipc = s.tables.at("ipc.dbf");
  const Catalogue& cat = catalogue();

  ASSERT_EQ(ti.fields.size(), 3u);
  EXPECT_EQ(ti.fields[0].name, "NR");
  // The two tables are joined by NR, so by default type and length are the same in both.
  EXPECT_EQ(ti.fields[0].type, ic.fields[0].type);
  EXPECT_EQ(ti.fields[0].length, ic.fields[0].length);
  EXPECT_EQ(ic.fields[1].name, "INTCLASS");

  // Patents: unique numbers, dates of the span, more filings late than early.
  ASSERT_EQ(ti.records.size(), o.patents);
  std::set<std::string> nrs;
  std::map<int, int> per_year;
  for (std::size_t r = 0; r < ti.records.size(); ++r) {
    EXPECT_TRUE(nrs.insert(nr_key(ti, r)).second);
    // Two letters and eight digits make ten characters. This fixed width is what lets the keys be
    // compared as text further down.
    EXPECT_EQ(nr_key(ti, r).size(), 10u);
    const std::string filed = ti.at(r, "FILED").text;
    ASSERT_TRUE(matches(filed, "99.99.9999")) << filed;
    // The year starts at position 6 of "dd.mm.yyyy".
    const int year = std::stoi(filed.substr(6));
    EXPECT_GE(year, 2001);
    EXPECT_LE(year, 2008);
    EXPECT_GE(std::stoi(filed.substr(0, 2)), 1);
    EXPECT_LE(std::stoi(filed.substr(0, 2)), 31);
    EXPECT_LE(std::stoi(filed.substr(3, 2)), 12);
    ++per_year[year];
    EXPECT_FALSE(ti.at(r, "TITLE").text.empty());
    EXPECT_LE(ti.at(r, "TITLE").text.size(), 60u);
    EXPECT_FALSE(ti.records[r].deleted);
  }
  EXPECT_EQ(per_year.size(), 8u);
  // Filings grow over the span by default, so the last year has to hold more patents than the
  // first.
  EXPECT_GT(per_year[2008], per_year[2001]);

  // Codes: three per patent, every one of a known patent and a known subclass,
  // every subclass at least once.
  EXPECT_EQ(ic.records.size(), 3 * o.patents);
  std::set<std::string> subclasses, with_codes;
  for (std::size_t r = 0; r < ic.records.size(); ++r) {
    // A code has four characters of subclass, four places for the main group, the slash and two to
    // four digits, which gives lengths from 11 to 13.
    const std::string c = ic.at(r, "INTCLASS").text;
    // "A01B" + main group right-aligned in four places + "/" + two to four digits.
    EXPECT_TRUE(c.size() >= 11 && c.size() <= 13 && c[0] >= 'A' && c[0] <= 'H' &&
                matches(c.substr(1, 2), "99") && c[3] >= 'A' && c[3] <= 'Z' &&
                matches(c.substr(4, 4), "   9") && matches(c.substr(8, 3), "/99") &&
                matches(c.substr(11), std::string(c.size() - 11, '9')))
        << c;
    EXPECT_EQ(c.find('/'), 8u) << c;  // the main group right-aligned in four places
    subclasses.insert(c.substr(0, 4));
    EXPECT_TRUE(nrs.count(nr_key(ic, r))) << nr_key(ic, r);
    with_codes.insert(nr_key(ic, r));
    // Records come patent by patent.
    if (r > 0) {
      // Keys never decrease, so the records of one patent stand together. Code that gathers a
      // patent's codes while reading, as the cosine test below does, depends on this.
      EXPECT_GE(nr_key(ic, r), nr_key(ic, r - 1));
    }
  }
  EXPECT_EQ(subclasses.size(), 630u);
  EXPECT_EQ(with_codes.size(), o.patents);

  // The base map: classes in records 1-124, subclasses in 125-754.
  ASSERT_EQ(ipc.records.size(), 754u);
  const char* names[] = {"ID", "LABEL", "X", "Y", "WEIGHT", "CLUSTER", "IPC", "COUNT"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(ipc.fields[i].name, names[i]);
  EXPECT_EQ(ipc.fields[6].length, 4);
  for (std::size_t r = 0; r < 754; ++r) {
    const bool cls = r < 124;
    // The first 124 records are the classes, so record index 124 is subclass 0.
    const std::string expect = cls ? cat.classes[r].code : cat.subclasses[r - 124].code;
    EXPECT_EQ(ipc.at(r, "ID").number, static_cast<double>(r + 1));
    EXPECT_EQ(ipc.at(r, "IPC").text, expect);
    // Without a number of clusters the cluster is the section, counted from A = 1 to H = 8.
    EXPECT_EQ(ipc.at(r, "CLUSTER").number, expect[0] - 'A' + 1);
    EXPECT_LE(std::fabs(ipc.at(r, "X").number), 1.0);
    EXPECT_LE(std::fabs(ipc.at(r, "Y").number), 1.0);
    // Weight and count are left at 0 here: the base map holds places and names, not results.
    EXPECT_EQ(ipc.at(r, "WEIGHT").number, 0);
    EXPECT_EQ(ipc.at(r, "COUNT").number, 0);
    EXPECT_FALSE(ipc.at(r, "LABEL").text.empty());
  }
}

// A base map of 20 clusters: every level uses all 20, numbered from the
// largest, and each class lies nearest the middle of its own cluster (what
// grouping by place means); the rest of the data set is as without.
TEST(GendataTables, ABaseMapOfClustersByPlace) {
  Options o = small(600);
  o.clusters = 20;
  const MemorySink s = run(o);
  const MemorySink plain = run(small(600));
  // Grouping the base map must not draw from the random numbers behind the codes, otherwise this
  // table would change with it.
  EXPECT_TRUE(same_table(s.tables.at("intclass.dbf"), plain.tables.at("intclass.dbf")));
  const MemoryTable& ipc = s.tables.at("ipc.dbf");
  ASSERT_EQ(ipc.records.size(), 754u);
  // The two levels are grouped separately. Each pair is the first record index and the one after
  // the last: 0 to 123 and 124 to 753.
  for (auto [first, last] : {std::pair<std::size_t, std::size_t>{0, 124}, {124, 754}}) {
    std::map<int, std::vector<std::pair<double, double>>> members;
    for (std::size_t r = first; r < last; ++r)
      members[static_cast<int>(ipc.at(r, "CLUSTER").number)].push_back(
          {ipc.at(r, "X").number, ipc.at(r, "Y").number});
    ASSERT_EQ(members.size(), 20u);
    EXPECT_EQ(members.begin()->first, 1);
    EXPECT_EQ(members.rbegin()->first, 20);
    std::map<int, std::pair<double, double>> middle;
    for (const auto& [c, points] : members) {
      // Cluster 1 is the largest; a later one may be as large as the one before it but not larger.
      if (c > 1) {
        EXPECT_LE(points.size(), members[c - 1].size()) << "cluster " << c;
      }
      for (const auto& [x, y] : points) {
        // Dividing each coordinate by the number of points before adding gives the mean directly.
        // A cluster that is new in the map starts from 0, 0.
        middle[c].first += x / static_cast<double>(points.size());
        middle[c].second += y / static_cast<double>(points.size());
      }
    }
    // Squared distances are enough for deciding which middle is nearest, so no square root is
    // taken.
    auto d2 = [](std::pair<double, double> a, std::pair<double, double> b) {
      return (a.first - b.first) * (a.first - b.first) +
             (a.second - b.second) * (a.second - b.second);
    };
    // The stored places are rounded to 4 decimals: a little slack.
    for (const auto& [c, points] : members)
      for (const auto& p : points)
        for (const auto& [other, m] : middle)
          EXPECT_LE(d2(p, middle[c]), d2(p, m) + 1e-3) << "cluster " << c << " vs " << other;
  }
}

// Rebuilds the cosines from the classification records as written and
// compares them with the tables: the similarities describe the data set.
TEST(GendataTables, CosineTablesMatchTheWrittenCodes) {
  const MemorySink s = run(small(800));
  const MemoryTable& ic = s.tables.at("intclass.dbf");
  const Catalogue& cat = catalogue();
  std::map<std::string, int> index3, index4;
  for (std::size_t i = 0; i < cat.classes.size(); ++i)
    index3[cat.classes[i].code] = static_cast<int>(i);
  for (std::size_t i = 0; i < cat.subclasses.size(); ++i)
    index4[cat.subclasses[i].code] = static_cast<int>(i);
  // One counter per level, sized to the number of classes and of subclasses in the catalogue.
  CoOccurrence co3(124), co4(630);
  std::vector<int> c3, c4;
  std::string current;
  // Hands the codes gathered for one patent to both counters and empties the lists for the next.
  auto flush = [&] {
    co3.add_patent(c3);
    co4.add_patent(c4);
    c3.clear();
    c4.clear();
  };
  for (std::size_t r = 0; r < ic.records.size(); ++r) {
    // The number changes when a new patent begins. The first record differs from the empty start
    // value too, so the first call passes empty lists, which have to add nothing.
    if (nr_key(ic, r) != current) flush();
    current = nr_key(ic, r);
    const std::string code = ic.at(r, "INTCLASS").text;
    // at() throws for a code outside the catalogue. That is fine here, because this data set has
    // none of the awkward codes switched on.
    c3.push_back(index3.at(code.substr(0, 3)));
    c4.push_back(index4.at(code.substr(0, 4)));
  }
  // No later record announces the end of the last patent, so its codes are handed over here.
  // Without this the expected cosines would lack one patent.
  flush();
  for (int level : {3, 4}) {
    const MemoryTable& t = s.tables.at(level == 3 ? "cos_ipc3.dbf" : "cos_ipc4.dbf");
    const int n = level == 3 ? 124 : 630;
    const std::vector<double> expect = (level == 3 ? co3 : co4).cosines();
    ASSERT_EQ(t.records.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(t.fields.size(), static_cast<std::size_t>(n));
    std::set<std::string> names;
    int related = 0;
    for (int r = 0; r < n; ++r) {
      EXPECT_TRUE(names.insert(t.fields[r].name).second);
      EXPECT_LE(t.fields[r].name.size(), 10u);
      EXPECT_EQ(t.fields[r].type, 'N');
      for (int c = 0; c < n; ++c) {
        const double v = t.records[r].cells[c].number;
        // The matrix is symmetric, and exactly so: both halves must hold the same value, not two
        // separately rounded ones.
        EXPECT_EQ(v, t.records[c].cells[r].number);
        // The expected cosines are one row after another: row r, column c is at r * n + c.
        EXPECT_NEAR(v, expect[r * n + c], 1e-12);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        if (r == c) {
          EXPECT_EQ(v, 1.0);
        }
        // Counts cells off the diagonal, so a related pair counts twice, once in each half. The
        // check below asks for more than two related classes per class on average.
        if (r != c && v > 0.05) ++related;
      }
    }
    EXPECT_GT(related, 2 * n) << "co-classification should tie classes together";
  }
}

TEST(GendataTables, ClassesWithoutPatentsAreSimilarOnlyToThemselves) {
  Options o = small(3);
  // Switches off the guarantee that each subclass occurs at least once. Three patents with three
  // codes each can then use at most 9 of the 630 subclasses, which leaves at least 621 without a
  // patent.
  o.cover = false;
  const MemorySink s = run(o);
  const MemoryTable& cos = s.tables.at("cos_ipc4.dbf");
  std::set<std::string> used;
  const MemoryTable& ic = s.tables.at("intclass.dbf");
  for (std::size_t r = 0; r < ic.records.size(); ++r)
    used.insert(ic.at(r, "INTCLASS").text.substr(0, 4));
  int empty = 0;
  for (std::size_t r = 0; r < 630; ++r) {
    // The columns are named by the subclass codes, so a column name can be looked up directly
    // among the codes in use.
    if (used.count(cos.fields[r].name)) continue;
    ++empty;
    // A class with no patents would have a cosine of 0 divided by 0; the tables hold 1 on its
    // diagonal and 0 elsewhere instead.
    for (std::size_t c = 0; c < 630; ++c)
      EXPECT_EQ(cos.records[r].cells[c].number, r == c ? 1.0 : 0.0);
  }
  EXPECT_GT(empty, 600);
}

TEST(GendataTables, EmptyYearsAndZeroPatents) {
  Options o = small();
  o.empty_years = 3;
  const MemorySink s = run(o);
  std::set<int> years;
  const MemoryTable& ti = s.tables.at("ti.dbf");
  for (std::size_t r = 0; r < ti.records.size(); ++r)
    years.insert(std::stoi(ti.at(r, "FILED").text.substr(6)));
  // Eight years less three empty ones leaves five. The first and last year are never among the
  // empty ones, so the span itself does not shrink.
  EXPECT_EQ(years.size(), 5u);
  EXPECT_TRUE(years.count(2001));
  EXPECT_TRUE(years.count(2008));

  // With no patents the base map is still complete and the cosine tables still have their diagonal
  // of 1.
  const MemorySink none = run(small(0));
  EXPECT_TRUE(none.tables.at("ti.dbf").records.empty());
  EXPECT_TRUE(none.tables.at("intclass.dbf").records.empty());
  EXPECT_EQ(none.tables.at("ipc.dbf").records.size(), 754u);
  EXPECT_EQ(none.tables.at("cos_ipc3.dbf").records[5].cells[5].number, 1.0);
}

// Each awkward case applies to exactly the records asked for, and switching
// one on changes nothing else.
struct AwkwardCase {
  const char* name;
  // Pointers to members let one loop set the option and read the matching counter of every case
  // without naming either.
  Amount Options::*member;
  const char* table;
  // Whether a record of `table` shows the case.
  bool (*shows)(const MemoryTable&, std::size_t);
  std::uint64_t Summary::*applied;
};

// Applies a test to the code of one record. It takes a plain function pointer, which the lambdas
// below fit because they capture nothing.
bool code_is(const MemoryTable& t, std::size_t r, bool (*p)(const std::string&)) {
  return p(t.at(r, "INTCLASS").text);
}

// Each entry pairs an option with the table it changes, a test that recognises a changed record by
// its content alone, and the counter the generator reports. The tests must not be true of any
// record in a plain data set, or the counts would be off. The letter Y, for instance, lies outside
// the sections A to H.
const AwkwardCase kAwkward[] = {
    {"unknown", &Options::unknown_codes, "intclass.dbf",
     [](const MemoryTable& t, std::size_t r) {
       return code_is(t, r, [](const std::string& c) { return c[0] == 'Y'; });
     },
     &Summary::unknown_codes},
    {"lower", &Options::lower_codes, "intclass.dbf",
     [](const MemoryTable& t, std::size_t r) {
       return code_is(t, r, [](const std::string& c) { return c[0] >= 'a' && c[0] <= 'h'; });
     },
     &Summary::lower_codes},
    {"three", &Options::three_char_codes, "intclass.dbf",
     [](const MemoryTable& t, std::size_t r) {
       return code_is(t, r, [](const std::string& c) { return c.size() == 3; });
     },
     &Summary::three_char_codes},
    {"lead", &Options::blank_lead_codes, "intclass.dbf",
     [](const MemoryTable& t, std::size_t r) {
       // Exactly one leading blank. A field that is blank throughout does not count as this case.
       return code_is(t, r, [](const std::string& c) { return c[0] == ' ' && c[1] != ' '; });
     },
     &Summary::blank_lead_codes},
    {"blank_nr_ic", &Options::blank_nr_intclass, "intclass.dbf",
     [](const MemoryTable& t, std::size_t r) { return t.at(r, "NR").blank; },
     &Summary::blank_nr_intclass},
    {"deleted_ic", &Options::deleted_intclass, "intclass.dbf",
     [](const MemoryTable& t, std::size_t r) { return t.records[r].deleted; },
     &Summary::deleted_intclass},
    {"blank_nr_ti", &Options::blank_nr_ti, "ti.dbf",
     [](const MemoryTable& t, std::size_t r) { return t.at(r, "NR").blank; },
     &Summary::blank_nr_ti},
    {"blank_date", &Options::blank_dates, "ti.dbf",
     [](const MemoryTable& t, std::size_t r) { return t.at(r, "FILED").blank; },
     &Summary::blank_dates},
    {"deleted_ti", &Options::deleted_ti, "ti.dbf",
     [](const MemoryTable& t, std::size_t r) { return t.records[r].deleted; },
     &Summary::deleted_ti},
    {"deleted_ipc", &Options::deleted_ipc, "ipc.dbf",
     [](const MemoryTable& t, std::size_t r) { return t.records[r].deleted; },
     &Summary::deleted_ipc},
};

TEST(GendataAwkward, EachCaseTouchesExactlyTheRecordsAskedFor) {
  const Options base = small(700);
  const MemorySink plain = run(base);
  for (const AwkwardCase& c : kAwkward) {
    SCOPED_TRACE(c.name);
    Options o = base;
    // Each case starts again from the base options, so exactly one of them is switched on at a
    // time.
    o.*c.member = Amount::of_count(5);
    MemorySink s;
    const Summary sum = generate(o, s);
    const MemoryTable& got = s.tables.at(c.table);
    const MemoryTable& was = plain.tables.at(c.table);
    ASSERT_EQ(got.records.size(), was.records.size());
    std::uint64_t shown = 0, changed = 0;
    for (std::size_t r = 0; r < got.records.size(); ++r) {
      shown += c.shows(got, r);
      // Every changed record must show the case. With both counts at 5, the records that changed
      // and those that show the case are then the same five.
      if (!same_record(got.records[r], was.records[r])) {
        ++changed;
        EXPECT_TRUE(c.shows(got, r)) << r;
      }
    }
    EXPECT_EQ(shown, 5u);
    EXPECT_EQ(changed, 5u);
    EXPECT_EQ(sum.*c.applied, 5u);
    // The remaining tables stay as they were. For the cases that spoil a code this includes the
    // cosine tables, which are therefore built from the codes before they are spoiled.
    for (const std::string& other : table_names())
      if (other != c.table) {
        EXPECT_TRUE(same_table(s.tables.at(other), plain.tables.at(other))) << other;
      }
  }
}

TEST(GendataAwkward, RatesAreOfTheRecordsEachCaseCouldApplyTo) {
  // All at once: each case draws from its own stream, so they do not disturb
  // one another's counts.
  Options o = small(700);
  for (const AwkwardCase& c : kAwkward) o.*c.member = Amount::of_rate(0.01);
  MemorySink s;
  const Summary sum = generate(o, s);
  for (const AwkwardCase& c : kAwkward) {
    SCOPED_TRACE(c.name);
    const MemoryTable& got = s.tables.at(c.table);
    std::uint64_t shown = 0;
    for (std::size_t r = 0; r < got.records.size(); ++r) shown += c.shows(got, r);
    // For 2100 classification records this gives 2150 / 100 = 21, for 700 patents 7, and for the
    // 754 records of the base map 804 / 100 = 8.
    const std::uint64_t expect = (got.records.size() + 50) / 100;  // 1%, rounded
    EXPECT_EQ(shown, expect);
    EXPECT_EQ(sum.*c.applied, expect);
  }
}

TEST(GendataAwkward, CorruptedCodesKeepTheirOriginAndExcludeEachOther) {
  Options o = small(700);
  o.lower_codes = Amount::of_count(40);
  o.three_char_codes = Amount::of_count(40);
  o.blank_lead_codes = Amount::of_count(40);
  o.unknown_codes = Amount::of_count(40);
  const MemorySink plain = run(small(700));
  const MemorySink s = run(o);
  // Both runs use the same seed, so record r of one is record r of the other and the two codes can
  // be compared directly.
  const MemoryTable& was = plain.tables.at("intclass.dbf");
  const MemoryTable& got = s.tables.at("intclass.dbf");
  int changed = 0;
  for (std::size_t r = 0; r < got.records.size(); ++r) {
    const std::string a = was.at(r, "INTCLASS").text, b = got.at(r, "INTCLASS").text;
    if (a == b) continue;
    ++changed;
    std::string lower = a;
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The four permitted results for "A01B   1/00" are the lower-case code, "A01", the code moved
    // right by one blank and kept to 15 characters, and a code starting with Y.
    EXPECT_TRUE(b == lower || b == a.substr(0, 3) || b == (" " + a).substr(0, 15) || b[0] == 'Y')
        << a << " -> " << b;
  }
  // Four times 40. If one record could receive two cases, fewer than 160 would have changed.
  EXPECT_EQ(changed, 160);
}

TEST(GendataAwkward, PatentLevelCases) {
  Options o = small(700);
  o.no_code_patents = Amount::of_count(4);
  o.orphan_codes = Amount::of_count(9);
  o.duplicate_nr = Amount::of_count(3);
  const MemorySink s = run(o);
  const MemoryTable& ti = s.tables.at("ti.dbf");
  const MemoryTable& ic = s.tables.at("intclass.dbf");
  std::map<std::string, int> ti_count;
  for (std::size_t r = 0; r < ti.records.size(); ++r) ++ti_count[nr_key(ti, r)];
  // The three duplicates are additional records, 700 + 3, and do not replace other patents, so 700
  // different numbers remain.
  EXPECT_EQ(ti.records.size(), 703u);
  EXPECT_EQ(ti_count.size(), 700u);
  int repeated = 0;
  // A duplicate follows directly after its original and equals it in every cell, so comparing
  // neighbours finds it.
  for (std::size_t r = 1; r < ti.records.size(); ++r)
    repeated += same_record(ti.records[r], ti.records[r - 1]);
  EXPECT_EQ(repeated, 3);

  std::set<std::string> with_codes;
  int orphans = 0;
  for (std::size_t r = 0; r < ic.records.size(); ++r) {
    with_codes.insert(nr_key(ic, r));
    // An orphan is a classification record whose number is in no patent record; the comparison
    // adds 0 or 1.
    orphans += ti_count.count(nr_key(ic, r)) == 0;
    if (r > 0) {
      EXPECT_GE(nr_key(ic, r), nr_key(ic, r - 1));  // orphans slot in between
    }
  }
  EXPECT_EQ(orphans, 9);
  // 700 patents less the 4 without codes are 696, and 3 * 696 + 9 orphans makes 2097 records.
  EXPECT_EQ(ic.records.size(), 3u * 696 + 9);  // --codes default: 3 per patent with codes
  int without = 0;
  // ti_count has one entry per number, so a patent that stands in the table twice is counted once.
  for (const auto& [nr, n] : ti_count) without += with_codes.count(nr) == 0;
  EXPECT_EQ(without, 4);
}

TEST(GendataAwkward, NumericNumbersAndShuffledBlocks) {
  Options o = small(500);
  o.numeric_nr = true;
  const MemorySink s = run(o);
  for (const char* t : {"ti.dbf", "intclass.dbf"}) {
    const auto& f = s.tables.at(t).fields[0];
    EXPECT_EQ(f.type, 'N');
    EXPECT_EQ(f.length, 8);
    EXPECT_EQ(f.decimals, 0);
    EXPECT_TRUE(s.tables.at(t).records[0].cells[0].is_number);
  }

  Options b = small(500);
  // The classification records are shuffled inside blocks of 64, so no record moves further than
  // its own block.
  b.shuffle_block = 64;
  const MemorySink plain = run(small(500));
  const MemorySink shuffled = run(b);
  auto codes = [](const MemorySink& m) {
    std::vector<std::string> v;
    const MemoryTable& ic = m.tables.at("intclass.dbf");
    for (std::size_t r = 0; r < ic.records.size(); ++r)
      v.push_back(nr_key(ic, r) + ic.at(r, "INTCLASS").text);
    return v;
  };
  std::vector<std::string> x = codes(plain), y = codes(shuffled);
  // The order as a whole must differ; otherwise the block check below would also pass if nothing
  // had been shuffled.
  EXPECT_NE(x, y);
  // Within blocks only: the same records in each block of 64.
  for (std::size_t i = 0; i < x.size(); i += 64) {
    // 500 patents give 1500 records: 23 full blocks and a last one of 28, which is why the end is
    // limited.
    const std::size_t end = std::min(x.size(), i + 64);
    std::vector<std::string> bx(x.begin() + i, x.begin() + end), by(y.begin() + i, y.begin() + end);
    std::sort(bx.begin(), bx.end());
    std::sort(by.begin(), by.end());
    EXPECT_EQ(bx, by);
  }
}

TEST(GendataAwkward, NrFieldsOfEachTableNegativeAndFractionalNumbers) {
  Options o = small(400);
  // Nine places hold eight digits and a sign. The other table needs a decimal place as well, since
  // the fractional numbers are written there.
  o.nr_ti = NrField{'N', 9, 0};
  o.nr_intclass = NrField{'N', 12, 1};
  o.negative_nr = Amount::of_count(25);
  o.fractional_nr = Amount::of_count(7);
  const MemorySink s = run(o);
  const MemoryTable& ti = s.tables.at("ti.dbf");
  const MemoryTable& ic = s.tables.at("intclass.dbf");
  EXPECT_EQ(ti.fields[0].length, 9);
  EXPECT_EQ(ti.fields[0].decimals, 0);
  EXPECT_EQ(ic.fields[0].length, 12);
  EXPECT_EQ(ic.fields[0].decimals, 1);
  std::set<double> negative;
  for (const auto& r : ti.records)
    if (r.cells[0].number < 0) negative.insert(r.cells[0].number);
  // The numbers are collected in a set, so 25 means 25 different negative patents.
  EXPECT_EQ(negative.size(), 25u);
  // A negative patent's codes keep its number; a fractional NR is in no patent.
  std::set<double> numbers;
  for (const auto& r : ti.records) numbers.insert(r.cells[0].number);
  int fractional = 0, of_negative = 0;
  for (const auto& r : ic.records) {
    const double v = r.cells[0].number;
    if (v != std::floor(v)) {
      ++fractional;
      // A fractional number must match no patent, because ti holds whole numbers only.
      EXPECT_EQ(numbers.count(v), 0u);
      // The fraction of one half is added away from zero: 12 becomes 12.5 and -12 becomes -12.5.
      // Taking it off again, with the sign in mind, must give an existing patent.
      EXPECT_EQ(numbers.count(v < 0 ? v + 0.5 : v - 0.5), 1u) << v;
    } else {
      EXPECT_EQ(numbers.count(v), 1u) << v;
      of_negative += v < 0;
    }
  }
  EXPECT_EQ(fractional, 7);
  // Each of the 25 negative patents has codes, which carry the negative number too.
  EXPECT_GE(of_negative, 25);

  // Character numbers of different widths: the same text in each.
  Options c = small(50);
  c.nr_intclass = NrField{'C', 12, 0};
  const MemorySink w = run(c);
  EXPECT_EQ(w.tables.at("ti.dbf").fields[0].length, 10);
  EXPECT_EQ(w.tables.at("intclass.dbf").fields[0].length, 12);
  // Fields of 10 and 12 characters receive the same text; the generator hands it over without
  // padding it to the field.
  EXPECT_EQ(w.tables.at("intclass.dbf").records[0].cells[0].text,
            w.tables.at("ti.dbf").records[0].cells[0].text);
}

TEST(GendataCommandLine, ReadsOptionsAndAmounts) {
  const CommandLine cl = parse_command_line({"--out",
                                             "d",
                                             "--patents",
                                             "100",
                                             "--codes=250",
                                             "--years",
                                             "5",
                                             "--first-year",
                                             "1995",
                                             "--seed",
                                             "42",
                                             "--lower-codes",
                                             "3",
                                             "--unknown-codes",
                                             "2%",
                                             "--deleted-ti",
                                             "0.1",
                                             "--numeric-nr",
                                             "--empty-years",
                                             "1",
                                             "--growth",
                                             "0.1",
                                             "--clusters",
                                             "20"});
  // A refused command line may leave options unset, and codes is dereferenced below, so the test
  // stops here if there was an error.
  ASSERT_EQ(cl.error, "");
  EXPECT_EQ(cl.out, "d");
  EXPECT_EQ(cl.options.patents, 100u);
  EXPECT_EQ(*cl.options.codes, 250u);
  EXPECT_EQ(cl.options.years, 5);
  EXPECT_EQ(cl.options.first_year, 1995);
  EXPECT_EQ(cl.options.seed, 42u);
  // The way an amount is written decides its meaning: "3" is a number of records, while "2%" and
  // "0.1" are rates, 0.02 and 0.1.
  EXPECT_FALSE(cl.options.lower_codes.is_rate);
  EXPECT_EQ(cl.options.lower_codes.count, 3u);
  EXPECT_DOUBLE_EQ(cl.options.unknown_codes.rate, 0.02);
  EXPECT_DOUBLE_EQ(cl.options.deleted_ti.rate, 0.1);
  EXPECT_TRUE(cl.options.numeric_nr);
  EXPECT_EQ(cl.options.clusters, 20);
  // 0 stands for no grouping by place, as the default. It cannot be asked for by name: "--clusters
  // 0" is refused.
  EXPECT_EQ(parse_command_line({"--out", "d"}).options.clusters, 0);
  // Asking for help works without --out, which is otherwise required.
  EXPECT_TRUE(parse_command_line({"--help"}).help);

  // An NR field is written as type letter, length and optional decimals, so "N12.2" is a number of
  // 12 places with 2 decimals. Values may follow a blank or an equals sign.
  const CommandLine nr = parse_command_line(
      {"--out", "d", "--nr-ti", "N9", "--nr-intclass=N12.2", "--negative-nr", "1%"});
  ASSERT_EQ(nr.error, "");
  EXPECT_EQ(nr.options.nr_ti->type, 'N');
  EXPECT_EQ(nr.options.nr_ti->length, 9);
  EXPECT_EQ(nr.options.nr_intclass->length, 12);
  EXPECT_EQ(nr.options.nr_intclass->decimals, 2);
  EXPECT_DOUBLE_EQ(nr.options.negative_nr.rate, 0.01);
}

TEST(GendataCommandLine, RefusesWhatItCannotDo) {
  // Some limits follow from other options. Three years allow one empty year, because the first and
  // last stay filled. Ten patents have 30 codes, and 20 lower-case plus 11 unknown would need 31,
  // as a code takes one case only. The base map has 754 records, so 755 cannot be deleted, and its
  // 124 classes cannot form 125 clusters. A negative number needs a ninth place in both NR fields.
  const std::vector<std::vector<std::string>> bad = {
      {"--patents", "10"},                                // no --out
      {"--out", "d", "--bogus"},                          // unknown option
      {"--out", "d", "--patents"},                        // missing value
      {"--out", "d", "--patents", "-5"},                  // negative count
      {"--out", "d", "--patents", "12x"},                 // not a number
      {"--out", "d", "--lower-codes", "1.5"},             // rate above 1
      {"--out", "d", "--lower-codes", "200%"},            // rate above 100%
      {"--out", "d", "--growth", "nan"},                  // not a plain decimal
      {"--out", "d", "--patents", "10", "--codes", "5"},  // fewer codes than patents
      {"--out", "d", "--years", "0"},
      {"--out", "d", "--years", "3", "--empty-years", "2"},
      {"--out", "d", "--first-year", "999"},
      {"--out", "d", "--patents", "10", "--no-code-patents", "11"},
      {"--out", "d", "--patents", "10", "--lower-codes", "20", "--unknown-codes", "11"},
      {"--out", "d", "--deleted-ipc", "755"},
      {"--out", "d", "--patents", "50000000"},
      {"--out", "d", "--nr-ti", "X10"},
      {"--out", "d", "--nr-ti", "C12.1"},     // decimals of a character field
      {"--out", "d", "--nr-ti", "C8"},        // too narrow for EP and 8 digits
      {"--out", "d", "--nr-intclass", "N7"},  // too narrow for 8 digits
      {"--out", "d", "--nr-ti", "N8", "--nr-intclass", "N8", "--negative-nr", "1"},  // sign
      {"--out", "d", "--negative-nr", "1"},                                          // character NR
      {"--out", "d", "--numeric-nr", "--fractional-nr", "1"},                        // no decimals
      {"--out", "d", "--clusters", "0"},
      {"--out", "d", "--clusters", "125"},
  };
  for (const auto& args : bad) {
    const CommandLine cl = parse_command_line(args);
    // The arguments are joined for the failure message, since the entries have no names.
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_NE(cl.error, "") << joined;
  }
}

}  // namespace
}  // namespace gendata
