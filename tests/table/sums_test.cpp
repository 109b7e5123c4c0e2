// Running sums worked out before they are stored (table/sums.h), held to
// the assignments they stand for: F := F + x, one record after another,
// stored and read back each time. A share whose step the rule must look at
// (1/32 in 4 decimals is 312.5 units: the tie) goes the long way between
// short ones; a sum beyond the field's width is refused before anything is
// stored.
#include <gtest/gtest.h>

#include <vector>

#include "core/valueops.h"
#include "table/sums.h"
#include "table_fixture.h"

namespace tavix::testing {
using namespace literals;

namespace {

class FieldSumsTest : public TableTest {
 protected:
  // Two tables of the same records: W N 10 4, C N 8 0, S N 4 2 (small).
  void SetUp() override {
    TableTest::SetUp();
    for (const char* name : {"stmt", "sums"}) {
      make_table(name, {def("W", "N", 10, 4), def("C", "N", 8, 0), def("S", "N", 4, 2)});
      for (int r = 0; r < 5; ++r) {
        dbappend();
        replace(sym("W"), Value::integer(0));
        replace(sym("C"), Value::integer(r == 4 ? 7 : 0));
        replace(sym("S"), Value::integer(0));
      }
      dbcloseall();
    }
  }
};

// records[i] gets xs[which[i]]: by statements in `stmt`, by add_each in `sums`.
void add_both_ways(const char* field, const std::vector<std::uint32_t>& records,
                   const std::vector<std::uint32_t>& which, const std::vector<Value>& xs,
                   bool fits) {
  ASSERT_TRUE(dbusearea("stmt"));
  const Symbol f = sym(field);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] == 0) continue;
    dbgoto(records[i]);
    replace(f, get(f) + xs[which[i]]);
  }
  dbcloseall();
  ASSERT_TRUE(dbusearea("sums"));
  std::optional<FieldSums> sums = FieldSums::of(current_area(), {f});
  ASSERT_TRUE(sums.has_value());
  EXPECT_EQ(sums->add_each(records.data(), which.data(), records.size(), sums->column(f), xs),
            fits);
  if (fits) sums->store();
  dbcloseall();
}

TEST_F(FieldSumsTest, SharesAddedAtOnceLeaveTheBytesTheAssignmentsLeave) {
  const std::vector<Value> shares = {1_n / 2_n, 1_n / 3_n, 1_n / 32_n, 1_n / 7_n};
  struct Case {
    const char* what;
    std::vector<std::uint32_t> records;
    std::vector<std::uint32_t> which;
  };
  const Case cases[] = {
      {"short steps only", {1, 2, 0, 1, 3, 1}, {0, 1, 1, 3, 0, 1}},
      {"the tie among them", {1, 2, 1, 1, 2}, {0, 2, 2, 1, 0}},
      {"the tie alone", {3, 3, 3}, {2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    add_both_ways("W", c.records, c.which, shares, true);
    EXPECT_EQ(read_file("stmt.dbf"), read_file("sums.dbf"));
  }
  // Whole numbers into a field without decimals, from a count it holds.
  add_both_ways("C", {4, 1, 4, 0, 4}, {0, 0, 0, 0, 0}, {1_n}, true);
  EXPECT_EQ(read_file("stmt.dbf"), read_file("sums.dbf"));
}

TEST_F(FieldSumsTest, ASumBeyondTheFieldIsRefusedAndNothingIsStored) {
  const Bytes before = read_file("sums.dbf");
  ASSERT_TRUE(dbusearea("sums"));
  std::optional<FieldSums> sums = FieldSums::of(current_area(), {sym("S")});
  ASSERT_TRUE(sums.has_value());
  // S N 4 2 shows up to 9.99: the fourth 3 would need 12.00.
  const std::vector<std::uint32_t> records = {2, 2, 2, 2};
  const std::vector<std::uint32_t> which = {0, 0, 0, 0};
  EXPECT_FALSE(sums->add_each(records.data(), which.data(), 4, sums->column(sym("S")), {3_n}));
  dbcloseall();
  EXPECT_EQ(read_file("sums.dbf"), before);
}

}  // namespace
}  // namespace tavix::testing
