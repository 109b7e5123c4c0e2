// What the table store remembers to save work, and when it must not: the
// answers of a filter that declares what it reads, and the keys of an index
// made again on records that did not change; with the relations and keys
// whose results must stay what the statements give.
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "area_helpers.h"
#include "core/memvar.h"
#include "core/strfuncs.h"
#include "core/valueops.h"
#include "table/visibility.h"

namespace tavix::testing {
namespace {

using RememberedTest = TableTest;

// The filters a walk meets, by what they declare they read.
enum class Kind {
  Undeclared,      // N <= 2, declaring nothing: asked at every record
  DeclaresField,   // N <= 2, declaring N
  DeclaresLimit,   // N <= LIMIT, declaring N and LIMIT
  BeyondTheRecord  // N <= B->M, declaring nothing
};

// What happens between two walks.
enum class Disturbance {
  None,
  AssignLimit,      // LIMIT 2 -> 3
  AssignOther,      // a variable no filter reads
  WriteReadField,   // record 4's N to 0, a value no record held
  WriteOtherField,  // record 4's W
  Append,           // a record with N 2
  Pack,             // record 1 deleted and packed away
  MoveOtherArea     // B->M 2 -> 3
};

struct FilterCase {
  Kind kind;
  Disturbance disturbance;
  int asked_after;  // what the second walk works out afresh; -1: every record
};

std::ostream& operator<<(std::ostream& os, const FilterCase& c) {
  return os << "kind " << static_cast<int>(c.kind) << ", disturbance "
            << static_cast<int>(c.disturbance);
}

// Area 2 (B): "other" with M N 3 holding 2. Area 1: "t" with N and W (N 3), N
// holding 1 2 3 1 2 3 1 2 3 1, LIMIT 2, filtered as `kind` says.
void filtered(Kind kind) {
  memvars().assign(sym("LIMIT"), Value::integer(2));
  dbselectarea(2);
  table_of("other", "M", "N", 3, numbers({2}, 3));
  dbselectarea(1);
  ASSERT_TRUE(dbcreate("t", {TableTest::def("N", "N", 3), TableTest::def("W", "N", 3)}, true));
  for (long n : {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}) {
    dbappend();
    replace(sym("N"), Value::integer(n, 3));
  }
  const Block by_two =
      block([] { return Value::logical(less_equal(get(sym("N")), Value::integer(2))); });
  switch (kind) {
    case Kind::Undeclared:
      dbsetfilter(by_two, "n <= 2");
      break;
    case Kind::DeclaresField:
      dbsetfilter(by_two.reads({sym("N")}), "n <= 2");
      break;
    case Kind::DeclaresLimit:
      dbsetfilter(block([] {
                    return Value::logical(less_equal(get(sym("N")), get(sym("LIMIT"))));
                  }).reads({sym("N"), sym("LIMIT")}),
                  "n <= limit");
      break;
    case Kind::BeyondTheRecord:
      dbsetfilter(
          block([] { return Value::logical(less_equal(get(sym("N")), aliased("B", sym("M")))); }),
          "n <= b->m");
      break;
  }
}

void disturb(Disturbance d) {
  switch (d) {
    case Disturbance::None:
      break;
    case Disturbance::AssignLimit:
      memvars().assign(sym("LIMIT"), Value::integer(3));
      break;
    case Disturbance::AssignOther:
      memvars().assign(sym("OTHER"), Value::integer(1));
      break;
    case Disturbance::WriteReadField:
      dbgoto(4);
      replace(sym("N"), Value::integer(0, 3));
      break;
    case Disturbance::WriteOtherField:
      dbgoto(4);
      replace(sym("W"), Value::integer(7, 3));
      break;
    case Disturbance::Append:
      dbappend();
      replace(sym("N"), Value::integer(2, 3));
      break;
    case Disturbance::Pack:
      dbgoto(1);
      dbdelete();
      dbpack();
      break;
    case Disturbance::MoveOtherArea:
      dbselectarea(2);
      replace(sym("M"), Value::integer(3, 3));
      dbselectarea(1);
      break;
  }
}

// The records a walk must visit, worked out from the records themselves.
std::vector<int> expected(Kind kind) {
  const double limit = kind == Kind::DeclaresLimit     ? get(sym("LIMIT")).number()
                       : kind == Kind::BeyondTheRecord ? aliased("B", sym("M")).number()
                                                       : 2;
  std::vector<int> out;
  const std::int64_t count = lastrec();
  for (std::int64_t r = 1; r <= count; ++r) {
    dbgoto(r);
    if (get(sym("N")).number() <= limit) out.push_back(static_cast<int>(r));
  }
  return out;
}

class FilterAnswersTest : public TableTest, public ::testing::WithParamInterface<FilterCase> {};

// Every kind of filter gives the walk its records after every disturbance;
// a filter that declares what it reads is asked once per distinct bytes of
// its fields while nothing it declares changes, any other at every record.
TEST_P(FilterAnswersTest, AWalkShowsWhatTheFilterSays) {
  const FilterCase c = GetParam();
  filtered(c.kind);
  const bool declared = c.kind == Kind::DeclaresField || c.kind == Kind::DeclaresLimit;
  std::uint64_t before = table_stats().filter_asked;
  const std::vector<int> first = walk();
  const std::uint64_t asked_first = table_stats().filter_asked - before;
  EXPECT_EQ(first, expected(c.kind));
  if (declared) {
    EXPECT_EQ(asked_first, 3u);  // N is 1, 2 or 3
  }

  disturb(c.disturbance);
  before = table_stats().filter_asked;
  const std::vector<int> visited = walk();
  const std::uint64_t asked = table_stats().filter_asked - before;
  EXPECT_EQ(visited, expected(c.kind));
  if (c.asked_after >= 0) {
    EXPECT_EQ(asked, static_cast<std::uint64_t>(c.asked_after));
  } else {
    EXPECT_GE(asked, static_cast<std::uint64_t>(lastrec()));
  }
}

using K = Kind;
using D = Disturbance;
INSTANTIATE_TEST_SUITE_P(
    Kinds, FilterAnswersTest,
    ::testing::Values(
        FilterCase{K::Undeclared, D::None, -1}, FilterCase{K::Undeclared, D::WriteReadField, -1},
        FilterCase{K::Undeclared, D::Pack, -1}, FilterCase{K::DeclaresField, D::None, 0},
        FilterCase{K::DeclaresField, D::AssignLimit, 0},
        FilterCase{K::DeclaresField, D::WriteReadField, 1},  // only the new value 0
        FilterCase{K::DeclaresField, D::WriteOtherField, 0},
        FilterCase{K::DeclaresField, D::Append, 0}, FilterCase{K::DeclaresField, D::Pack, 0},
        FilterCase{K::DeclaresLimit, D::None, 0}, FilterCase{K::DeclaresLimit, D::AssignOther, 0},
        FilterCase{K::DeclaresLimit, D::AssignLimit, 3},  // every answer read LIMIT
        FilterCase{K::DeclaresLimit, D::WriteReadField, 1},
        FilterCase{K::DeclaresLimit, D::Append, 0}, FilterCase{K::BeyondTheRecord, D::None, -1},
        FilterCase{K::BeyondTheRecord, D::MoveOtherArea, -1}));

// The same walks with the records of the table in classes, as a large
// table's are: a skip then goes straight to the next class shown.
class FilterClassesTest : public FilterAnswersTest {
 protected:
  FilterClassesTest() { set_filter_classes_from(0); }
  ~FilterClassesTest() override { set_filter_classes_from(kFilterClassesFrom); }
};

TEST_P(FilterClassesTest, AWalkShowsWhatTheFilterSays) {
  const FilterCase c = GetParam();
  filtered(c.kind);
  EXPECT_EQ(walk(), expected(c.kind));
  disturb(c.disturbance);
  EXPECT_EQ(walk(), expected(c.kind));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilterClassesTest,
                         ::testing::Values(FilterCase{K::DeclaresField, D::WriteReadField, 0},
                                           FilterCase{K::DeclaresField, D::Append, 0},
                                           FilterCase{K::DeclaresField, D::Pack, 0},
                                           FilterCase{K::DeclaresLimit, D::AssignLimit, 0},
                                           FilterCase{K::DeclaresLimit, D::WriteReadField, 0},
                                           FilterCase{K::BeyondTheRecord, D::MoveOtherArea, 0}));

// A step onto a record whose kept answer showed it asks again once a
// variable the filter declares changed in the middle of a walk.
TEST_F(RememberedTest, AKeptAnswerOfTheNextRecordIsCheckedOnEveryStep) {
  filtered(Kind::DeclaresLimit);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 4, 5, 7, 8, 10}));
  dbgotop();
  EXPECT_EQ(rec(), 1);
  memvars().assign(sym("LIMIT"), Value::integer(1));
  dbskip(1);
  EXPECT_EQ(rec(), 4);
  memvars().assign(sym("LIMIT"), Value::integer(3));
  dbskip(1);
  EXPECT_EQ(where(), (Where{5, false, false, false}));
}

// A filter that declares nothing may do anything: it is asked every time.
TEST_F(RememberedTest, AFilterThatDeclaresNothingIsAskedEveryTime) {
  table_of("t", "N", "N", 3, numbers({1, 2, 3, 4, 5}, 3));
  memvars().assign(sym("CALLS"), Value::integer(0));
  dbsetfilter(Block("TEST", 1,
                    [] {
                      assign(sym("CALLS"), get(sym("CALLS")) + 1);
                      return Value::logical(true);
                    }),
              "counts");
  walk();
  const double once = get(sym("CALLS")).number();
  walk();
  EXPECT_EQ(get(sym("CALLS")).number(), 2 * once);
}

// A declared filter whose declaration names what is neither a field nor a
// variable is asked as it stands, and raises as it would.
TEST_F(RememberedTest, ADeclaredNameThatIsNothingLeavesTheFilterToItsStatements) {
  table_of("t", "N", "N", 3, numbers({1, 2, 3}, 3));
  dbsetfilter(block([] {
                return Value::logical(less_equal(get(sym("N")), Value::integer(2)));
              }).reads({sym("N"), sym("NOSUCHNAME")}),
              "n <= 2");
  const std::uint64_t before = table_stats().filter_asked;
  EXPECT_EQ(walk(), (std::vector<int>{1, 2}));
  EXPECT_EQ(walk(), (std::vector<int>{1, 2}));
  EXPECT_GE(table_stats().filter_asked - before, 6u);
}

// Area 4: "child" (K C 2, Y N 4) ordered by K and filtered by Y = YEAR;
// area 1: "parent" (K C 2) related into it on {|| K}.
void related(const std::vector<std::pair<std::string, long>>& child,
             const std::vector<std::string>& keys) {
  dbselectarea(4);
  ASSERT_TRUE(dbcreate("child", {TableTest::def("K", "C", 2), TableTest::def("Y", "N", 4)}, true));
  for (const auto& [k, y] : child) {
    dbappend();
    replace(sym("K"), Value::chr(k));
    replace(sym("Y"), Value::integer(y, 4));
  }
  ASSERT_TRUE(dbcreateindex("child", "k",
                            Block("TEST", 3, sym("K"), [](Symbol s) { return Value(get(s)); })));
  dbsetfilter(
      Block("TEST", 4, [] { return Value::logical(equal(get(sym("Y")), get(sym("YEAR")))); }),
      "y = year");
  dbselectarea(1);
  table_of("parent", "K", "C", 2, texts(keys));
  dbsetrelation(Value::chr("d"), Block("TEST", 5, sym("K"), [](Symbol s) { return Value(get(s)); }),
                "k");
  dbgotop();
}

// D->Y for each parent record, the found flag of the child beside it.
std::vector<std::pair<long, bool>> years() {
  std::vector<std::pair<long, bool>> out;
  for (dbgotop(); !eof(); dbskip(1)) {
    long y = static_cast<long>(aliased("D", sym("Y")).number());
    dbselectarea(4);
    out.emplace_back(y, found());
    dbselectarea(1);
  }
  return out;
}

TEST_F(RememberedTest, ARepeatedPositioningGivesWhatTheSeekGives) {
  memvars().assign(sym("YEAR"), Value::integer(2000));
  related({{"aa", 1999}, {"aa", 2000}, {"bb", 1999}}, {"aa", "aa", "aa", "bb", "bb", "cc"});
  using R = std::vector<std::pair<long, bool>>;
  TableStats before = table_stats();
  EXPECT_EQ(years(),
            (R{{2000, true}, {2000, true}, {2000, true}, {0, false}, {0, false}, {0, false}}));
  EXPECT_EQ(table_stats().positionings, before.positionings + 6);

  // The child moved by itself: positioned again.
  dbgoto(2);
  EXPECT_EQ(aliased("D", sym("Y")).number(), 2000);
  dbselectarea(4);
  dbgotop();
  EXPECT_EQ(rec(), 2);
  dbselectarea(1);
  dbgoto(3);
  EXPECT_EQ(aliased("D", sym("Y")).number(), 2000);
  dbselectarea(4);
  EXPECT_TRUE(found());
  // A record the filter read changed: the same key finds another record.
  replace(sym("Y"), Value::integer(1998, 4));
  dbselectarea(1);
  dbgoto(1);
  EXPECT_EQ(aliased("D", sym("Y")).number(), 0);
  // The variable the filter reads changed.
  memvars().assign(sym("YEAR"), Value::integer(1999));
  EXPECT_EQ(years(),
            (R{{1999, true}, {1999, true}, {1999, true}, {1999, true}, {1999, true}, {0, false}}));
}

// Asked about the child's own record while its parent has moved, a
// declared filter answers for that record: the repositioning waits.
TEST_F(RememberedTest, AChildAskedOutOfTurnIsNotRepositionedFirst) {
  memvars().assign(sym("YEAR"), Value::integer(2000));
  related({{"aa", 2000}, {"bb", 1999}}, {"aa", "bb"});
  dbselectarea(4);
  dbsetfilter(block([] {
                return Value::logical(equal(get(sym("Y")), get(sym("YEAR"))));
              }).reads({sym("Y"), sym("YEAR")}),
              "y = year");
  dbgoto(1);  // aa 2000, shown
  dbselectarea(1);
  dbgoto(2);  // the child would go to bb 1999 once read
  EXPECT_TRUE(shows_out_of_turn(work_area(4), 1));
  EXPECT_FALSE(shows_out_of_turn(work_area(4), 2));
  dbselectarea(4);
  EXPECT_EQ(rec(), 3);  // the repositioning, still owed: bb 1999 is filtered out
}

TEST_F(RememberedTest, AKeyThatNamesNoFieldIsTheVariable) {
  memvars().assign(sym("YEAR"), Value::integer(2000));
  memvars().assign(sym("WANT"), Value::chr("bb"));
  dbselectarea(4);
  ASSERT_TRUE(dbcreate("child", {TableTest::def("K", "C", 2), TableTest::def("Y", "N", 4)}, true));
  for (const char* k : {"aa", "bb"}) {
    dbappend();
    replace(sym("K"), Value::chr(k));
  }
  ASSERT_TRUE(dbcreateindex("child", "k", field_block("K")));
  dbselectarea(1);
  table_of("parent", "K", "C", 2, texts({"aa", "aa"}));
  // {|| WANT}: the parent has no field WANT, so the variable is sought.
  dbsetrelation(Value::chr("d"),
                Block("TEST", 5, sym("WANT"), [](Symbol s) { return Value(get(s)); }), "want");
  dbgotop();
  EXPECT_EQ(aliased("D", sym("K")).text(), "bb");
  memvars().assign(sym("WANT"), Value::chr("aa"));
  dbskip(1);
  EXPECT_EQ(aliased("D", sym("K")).text(), "aa");
}

}  // namespace
}  // namespace tavix::testing

namespace tavix::testing {
namespace {

Block name_block(const char* name) {
  return Block("TEST", 7, sym(name), [](Symbol s) { return Value(get(s)); });
}

// Area 1: "keys" (K C 3) holding the given keys, indexed on {|| K} into k.ntx.
void indexed_keys(const std::vector<std::string>& keys) {
  table_of("keys", "K", "C", 3, texts(keys));
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
}

// What another program might do to keys.dbf while no area has it: swap the
// keys of its first two records in place (same size, other records).
void swap_first_two_keys() {
  Bytes b = TableTest::read_file("keys.dbf");
  const std::size_t hl = b[8] | (b[9] << 8);
  std::swap_ranges(b.begin() + hl + 1, b.begin() + hl + 4, b.begin() + hl + 4 + 1);
  TableTest::write_file("keys.dbf", b);
}

using KeptOrderTest = TableTest;

TEST_F(KeptOrderTest, AnIndexMadeAgainOnTheSameRecordsTakesTheKeysItHad) {
  indexed_keys({"ccc", "aaa", "bbb", "aaa"});
  const Bytes fresh = read_file("k.ntx");
  TableStats before = table_stats();
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept + 1);
  EXPECT_EQ(walk(), (std::vector<int>{2, 4, 3, 1}));
  EXPECT_EQ(read_file("k.ntx"), fresh);

  // The file changed meanwhile (same size): written afresh.
  ordlistclear();
  Bytes other = fresh;
  other[other.size() - 1] ^= 1;
  write_file("k.ntx", other);
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept + 2);
  EXPECT_EQ(read_file("k.ntx"), fresh);

  // Reopened while it is still the file written: no read, the same order.
  ordlistclear();
  ASSERT_TRUE(ordlistadd("k"));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept + 3);
  EXPECT_EQ(walk(), (std::vector<int>{2, 4, 3, 1}));
  // Reopened after it changed: read and checked as any file.
  ordlistclear();
  write_file("k.ntx", other);
  recorder().reply_with(ErrorRecorder::Reply::Quit);
  EXPECT_THROW(ordlistadd("k"), RunEnd);
  EXPECT_TRUE(is_error(errors().back(), {.gencode = 32}));
  recorder().reply_with(ErrorRecorder::Reply::Default);

  // A changed record: built again.
  write_file("k.ntx", fresh);
  dbgoto(1);
  replace(sym("K"), Value::chr("000"));
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept + 3);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 4, 3}));
}

// A table file whose times have not settled when it is closed proves
// nothing at its next open: the keys are made again from its records.
TEST_F(KeptOrderTest, AReopenedTableStartsAfreshWhileItsTimesProveNothing) {
  struct NeverSettled {
    NeverSettled() { set_times_granularity_ns(std::numeric_limits<std::int64_t>::max() / 2); }
    ~NeverSettled() { set_times_granularity_ns(0); }
  } never;
  indexed_keys({"ccc", "aaa", "bbb"});
  ASSERT_TRUE(dbusearea("keys"));
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  TableStats before = table_stats();
  ASSERT_TRUE(dbusearea("keys"));
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept);
  EXPECT_EQ(walk(), (std::vector<int>{2, 3, 1}));

  // Another program swaps two keys in place: same size, other records.
  swap_first_two_keys();
  ASSERT_TRUE(dbusearea("keys"));
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept);
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 2}));
}

// A table file that had settled before it was closed is proved unchanged at
// its next open by its identity and times: the records it held whole go on
// to that open (no read of the file), and the kept keys stand without a
// check of the records. One that another program changed meanwhile is read
// as it is now.
TEST_F(KeptOrderTest, ATableFileThatSettledIsProvedByItsTimes) {
  struct ShortTimes {
    ShortTimes() { set_times_granularity_ns(20'000'000); }
    ~ShortTimes() { set_times_granularity_ns(0); }
  } short_times;
  indexed_keys({"ccc", "aaa", "bbb"});
  ASSERT_TRUE(dbusearea("keys"));
  current_area().table->take_in();
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  TableStats before = table_stats();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(dbusearea("keys"));
    faults::reset();
    faults::arm(faults::Op::Read, 1, EIO);
    ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
    EXPECT_EQ(walk(), (std::vector<int>{2, 3, 1}));
    dbgoto(1);
    EXPECT_EQ(get(sym("K")).text(), "ccc");
    EXPECT_EQ(faults::count(faults::Op::Read), 0) << round;
    faults::reset();
  }
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept + 2);

  // Another program swaps two keys in place: same size, other records.
  ASSERT_TRUE(dbusearea("keys"));
  dbcloseall();
  swap_first_two_keys();
  ASSERT_TRUE(dbusearea("keys"));
  ASSERT_TRUE(dbcreateindex("k", "k", name_block("K")));
  EXPECT_EQ(table_stats().orders_kept, before.orders_kept + 2);
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 2}));
  dbgoto(1);
  EXPECT_EQ(get(sym("K")).text(), "aaa");
}

}  // namespace
}  // namespace tavix::testing
