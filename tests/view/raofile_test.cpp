// The rao reader: rao.dbf as the table store writes it, read without a change.
#include "view/raofile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "core/fileio.h"
#include "core/symbol.h"
#include "support/scratch_dir.h"
#include "table/tablestore.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

// rao.dbf: header 32 + 3 x 32 + 2 bytes, records of 1 + 4 + 8 + 8 bytes.
constexpr size_t kHeaderLength = 130;
constexpr size_t kRecordLength = 21;

// Answers an error with logical false. Its address matters too: a test compares it with
// error_handler() after a read, to see that read_rao put back the handler it found.
Value quiet_default(Error&) {
  return Value::logical(false);
}

class RaoFile : public ::testing::Test {
 protected:
  void SetUp() override { set_error_handler(quiet_default); }
  // Runs before dir_ is destroyed, so the tables are closed before the directory object goes.
  void TearDown() override {
    dbcloseall();
    set_error_handler(nullptr);
  }

  // rao.dbf with YEAR N 4 0, IPC3 N 8 4, IPC4 N 8 4 and the given records.
  static void write_rao(const std::vector<std::array<double, 3>>& rows) {
    // Each entry is name, type, length, decimals. The order fixes the offsets that a test patches:
    // after the deletion flag at 0, YEAR starts at 1, IPC3 at 5 and IPC4 at 13.
    FieldDefs defs = {
        {Value::chr("YEAR"), Value::chr("N"), Value::integer(4), Value::integer(0)},
        {Value::chr("IPC3"), Value::chr("N"), Value::integer(8), Value::integer(4)},
        {Value::chr("IPC4"), Value::chr("N"), Value::integer(8), Value::integer(4)},
    };
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with whatever
    // file there is.
    ASSERT_TRUE(dbcreate("rao", defs, true));
    for (const auto& r : rows) {
      ASSERT_TRUE(dbappend());
      replace(intern("YEAR"), Value::integer(static_cast<std::int64_t>(r[0]), 4));
      // Four decimals match the field, so a value such as 0.1875 reads back equal; one with more
      // decimals would come back rounded.
      replace(intern("IPC3"), Value::real(r[1], 8, 4));
      replace(intern("IPC4"), Value::real(r[2], 8, 4));
    }
    dbcloseall();
  }

  // A read that succeeds gives "(no error)", so a missing failure shows as a text mismatch.
  // Exceptions other than ViewError pass through to the test framework.
  static std::string message_of(const std::string& path) {
    try {
      read_rao(path, path);
    } catch (const ViewError& e) {
      return e.what();
    }
    return "(no error)";
  }

  testing::ScratchDir dir_;
};

TEST_F(RaoFile, ReadsEveryRecordAndChangesNothing) {
  write_rao({{1995, 0.375, 0.1875}, {1996, 0, 0}, {1997, 0.9192, 0.9311}});
  std::string before = testing::read_file("rao.dbf");
  RaoTable table = read_rao("rao.dbf", "rao.dbf");
  const auto& records = table.records;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(table.decimals3, 4);
  EXPECT_EQ(table.decimals4, 4);
  EXPECT_EQ(records[0].year, 1995);
  EXPECT_DOUBLE_EQ(*records[0].ipc3, 0.375);
  EXPECT_DOUBLE_EQ(*records[0].ipc4, 0.1875);
  // A stored 0 is a number and fills the optional, unlike asterisks, which leave it empty.
  EXPECT_DOUBLE_EQ(*records[1].ipc3, 0);
  EXPECT_EQ(records[2].year, 1997);
  EXPECT_DOUBLE_EQ(*records[2].ipc4, 0.9311);
  EXPECT_EQ(testing::read_file("rao.dbf"), before);
  // The program's own handler is back in place.
  EXPECT_EQ(error_handler(), &quiet_default);
}

TEST_F(RaoFile, AnEmptyTableHasNoRecords) {
  write_rao({});
  EXPECT_TRUE(read_rao("rao.dbf", "rao.dbf").records.empty());
}

TEST_F(RaoFile, AsterisksAreNoNumberAndDeletedRecordsAreLeftOut) {
  write_rao({{1995, 0.5, 0.5}, {1996, 0.25, 0.25}, {1997, 0.125, 0.125}});
  std::string bytes = testing::read_file("rao.dbf");
  // Record 1: IPC4 did not fit and holds asterisks; record 2 is deleted.
  bytes.replace(kHeaderLength + 1 + 4 + 8, 8, "********");
  // Offset 130 + 21 = 151 is the deletion flag of the second record. The asterisks went to 143
  // through 150 and replaced as many bytes, so this offset has not moved.
  bytes[kHeaderLength + kRecordLength] = '*';
  testing::write_file("rao.dbf", bytes);
  auto records = read_rao("rao.dbf", "rao.dbf").records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_DOUBLE_EQ(*records[0].ipc3, 0.5);
  EXPECT_FALSE(records[0].ipc4.has_value());
  EXPECT_EQ(records[1].year, 1997);
}

TEST_F(RaoFile, ClearMessages) {
  testing::write_file("junk.dbf", "this is not a table at all, not even close to one......");
  EXPECT_EQ(message_of("junk.dbf"), "cannot read junk.dbf: Corruption detected (not a table file, or a damaged one)");
  EXPECT_EQ(message_of("none.dbf"), "cannot read none.dbf: Open error (no such file)");

  FieldDefs defs = {{Value::chr("YEAR"), Value::chr("N"), Value::integer(4), Value::integer(0)},
                    {Value::chr("IPC3"), Value::chr("C"), Value::integer(8), Value::integer(0)}};
  ASSERT_TRUE(dbcreate("other", defs, false));
  EXPECT_EQ(message_of("other.dbf"), "other.dbf: the field IPC3 is not numeric");
  FieldDefs year_only = {
      {Value::chr("YEAR"), Value::chr("N"), Value::integer(4), Value::integer(0)}};
  ASSERT_TRUE(dbcreate("short", year_only, false));
  // IPC4 is missing as well, but the message names just the first field not found.
  EXPECT_EQ(message_of("short.dbf"), "short.dbf: the table has no field IPC3");
}

TEST_F(RaoFile, ATableHeldByARunningTavixIsInUse) {
  write_rao({{1995, 0.5, 0.5}});
  OsFile held;  // what tavix does: the table open exclusive
  ASSERT_EQ(held.open("rao.dbf", Access::ReadWrite, Lock::Exclusive), 0);
  EXPECT_EQ(message_of("rao.dbf"), "cannot read rao.dbf: Open error (in use by another program)");
  held.close();
  // The same file reads once the lock is gone, so the refusal came from the lock and not from the
  // contents.
  EXPECT_EQ(read_rao("rao.dbf", "rao.dbf").records.size(), 1u);
}

}  // namespace
}  // namespace tavix::view
