// What the table store remembers to save work, and when it must not: a
// filter's answers per record, a relation's last positioning, and keys that
// are the value of one name ({|| NR}).
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "area_helpers.h"
#include "core/memvar.h"
#include "core/strfuncs.h"
#include "core/valueops.h"

namespace tavix::testing {
namespace {

using RememberedTest = TableTest;

int g_evaluations = 0;  // counts filter evaluations (the test's own, unseen by the store)

// Area 1: "t" with N N 3 holding 1 .. 10, filtered by N <= LIMIT.
void limited_table(long limit) {
  memvars().assign(sym("LIMIT"), Value::integer(limit));
  table_of("t", "N", "N", 3, numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3));
  dbsetfilter(Block("TEST", 1,
                    [] {
                      ++g_evaluations;
                      return Value::logical(less_equal(get(sym("N")), get(sym("LIMIT"))));
                    }),
              "n <= limit");
  g_evaluations = 0;
}

TEST_F(RememberedTest, FilterAnswersStandWhileTheRecordAndTheVariablesDo) {
  limited_table(5);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5}));
  int first = g_evaluations;
  EXPECT_GE(first, 6);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(g_evaluations, first);  // every answer remembered

  memvars().assign(sym("LIMIT"), Value::integer(7));  // a variable the filter read
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_GT(g_evaluations, first);

  memvars().assign(sym("OTHER"), Value::integer(1));  // one it did not read
  int before = g_evaluations;
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(g_evaluations, before);

  dbgoto(3);  // a changed record is asked again, the others are not
  replace(sym("N"), Value::integer(99, 3));
  dbgoto(9);
  replace(sym("N"), Value::integer(0, 3));  // a value no other record holds
  before = g_evaluations;
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 4, 5, 6, 7, 9}));
  EXPECT_EQ(g_evaluations, before + 2);

  dbsetfilter(Block("TEST", 2, [] { return Value::logical(true); }), ".t.");
  EXPECT_EQ(walk().size(), 10u);  // a new filter knows nothing of the old one's answers
}

// A step onto a record whose kept answer showed it asks again once a
// variable the answer read changed in the middle of a walk.
TEST_F(RememberedTest, AKeptAnswerOfTheNextRecordIsCheckedOnEveryStep) {
  limited_table(5);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5}));
  dbgotop();
  dbskip(1);
  EXPECT_EQ(rec(), 2);
  memvars().assign(sym("LIMIT"), Value::integer(2));
  const int before = g_evaluations;
  dbskip(1);
  EXPECT_TRUE(eof());
  EXPECT_GT(g_evaluations, before);
  memvars().assign(sym("LIMIT"), Value::integer(9));
  dbgotop();
  dbskip(1);
  dbskip(1);
  EXPECT_EQ(where(), (Where{3, false, false, false}));
}

// A filter that reads no variable keeps its answers whatever variables
// change; one that reads a variable only for some records forgets them
// when that variable changes, the answers made before it read one too.
TEST_F(RememberedTest, AnswersOfAFilterThatReadsNoVariableOutliveEveryAssignment) {
  memvars().assign(sym("LIMIT"), Value::integer(5));
  table_of("t", "N", "N", 3, numbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3));
  dbsetfilter(Block("TEST", 1,
                    [] {
                      ++g_evaluations;
                      return Value::logical(less_equal(get(sym("N")), Value::integer(3)));
                    }),
              "n <= 3");
  g_evaluations = 0;
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
  const int first = g_evaluations;
  memvars().assign(sym("LIMIT"), Value::integer(6));
  memvars().assign(sym("OTHER"), Value::integer(1));
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(g_evaluations, first);

  // N <= 3 .OR. N <= LIMIT: the first three records never read LIMIT.
  dbsetfilter(Block("TEST", 2,
                    [] {
                      ++g_evaluations;
                      return Value::logical(less_equal(get(sym("N")), Value::integer(3)) ||
                                            less_equal(get(sym("N")), get(sym("LIMIT"))));
                    }),
              "n <= 3 .or. n <= limit");
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  memvars().assign(sym("LIMIT"), Value::integer(4));
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4}));
  memvars().assign(sym("LIMIT"), Value::integer(8));
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(RememberedTest, AFilterThatReachesBeyondItsRecordIsAskedEveryTime) {
  dbselectarea(2);
  table_of("other", "M", "N", 3, numbers({3}, 3));
  dbselectarea(1);
  table_of("t", "N", "N", 3, numbers({1, 2, 3, 4, 5}, 3));
  memvars().assign(sym("CALLS"), Value::integer(0));
  // Counts its calls in a variable: every evaluation must happen.
  dbsetfilter(Block("TEST", 1,
                    [] {
                      assign(sym("CALLS"), get(sym("CALLS")) + 1);
                      return Value::logical(true);
                    }),
              "counts");
  walk();
  double once = get(sym("CALLS")).number();
  walk();
  EXPECT_EQ(get(sym("CALLS")).number(), 2 * once);

  // Reads another area: follows that area's record.
  dbsetfilter(
      Block("TEST", 2,
            [] { return Value::logical(less_equal(get(sym("N")), aliased("B", sym("M")))); }),
      "n <= b->m");
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
  dbselectarea(2);
  replace(sym("M"), Value::integer(4, 3));
  dbselectarea(1);
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RememberedTest, RecordsThatAgreeInTheFieldsReadShareAnAnswer) {
  memvars().assign(sym("LIMIT"), Value::integer(2));
  table_of("t", "N", "N", 3, numbers({1, 2, 3, 1, 2, 3, 1, 2, 3, 1}, 3));
  auto by_n = [] {
    ++g_evaluations;
    return Value::logical(less_equal(get(sym("N")), get(sym("LIMIT"))));
  };
  dbsetfilter(Block("TEST", 1, by_n), "n <= limit");
  g_evaluations = 0;
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 4, 5, 7, 8, 10}));
  EXPECT_EQ(g_evaluations, 3);  // once per value of N

  dbgoto(3);  // a record changed to a value already answered: not asked
  replace(sym("N"), Value::integer(1, 3));
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 10}));
  EXPECT_EQ(g_evaluations, 3);

  memvars().assign(sym("LIMIT"), Value::integer(1));  // the answers by value go too
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 4, 7, 10}));
  EXPECT_EQ(g_evaluations, 6);

  // An answer that also depends on the record number is the record's alone.
  dbsetfilter(
      Block("TEST", 2,
            [] {
              ++g_evaluations;
              return Value::logical(greater(get(sym("N")), Value::integer(0)) && recno() <= 4);
            }),
      "n > 0 .and. recno() <= 4");
  g_evaluations = 0;
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(g_evaluations, 10);
}

TEST_F(RememberedTest, AWriteBackOfFieldsTheFilterDidNotReadKeepsTheAnswers) {
  // C 10 is more than the answers by value take: each record has its own.
  ASSERT_TRUE(dbcreate("t", {TableTest::def("IPC", "C", 10), TableTest::def("W", "N", 3)}, true));
  for (const char* code : {"A61", "A61K", "B01", "C07D", "H04"}) {
    dbappend();
    replace(sym("IPC"), Value::chr(code));
  }
  dbsetfilter(Block("TEST", 1,
                    [] {
                      ++g_evaluations;
                      return Value::logical(equal(len(trim(get(sym("IPC")))), Value::integer(3)));
                    }),
              "len(trim(ipc)) = 3");
  g_evaluations = 0;
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(g_evaluations, 5);

  dbgoto(3);  // a weight stored: the answer stands
  replace(sym("W"), Value::integer(7, 3));
  dbgoto(1);
  EXPECT_EQ(walk(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(g_evaluations, 5);

  dbgoto(3);  // the class itself changed: asked again
  replace(sym("IPC"), Value::chr("B01J"));
  dbgoto(1);
  EXPECT_EQ(walk(), (std::vector<int>{1, 5}));
  EXPECT_EQ(g_evaluations, 6);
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
  EXPECT_EQ(table_stats().repeated, before.repeated + 3);  // the second and third aa, the second bb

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
  recorder().quit = true;
  EXPECT_THROW(ordlistadd("k"), RunEnd);
  EXPECT_EQ(errors().back().gencode, 32);
  recorder().quit = false;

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
