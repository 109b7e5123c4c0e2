// Tables from elsewhere, made of awkward or damaged bytes: the inputs the
// table fuzz target found faults with, kept as regression cases, each with a
// readable case of the same fault beside it.
#include <gtest/gtest.h>

#include <cstring>

#include "table/dbf.h"
#include "table_fixture.h"

namespace tavix::testing {
namespace {

class RobustTableTest : public TableTest {};

// Opens `name`, appends a blank record and closes; returns the record count
// before and the count the table has when opened again.
std::pair<std::uint32_t, std::uint32_t> append_one_and_reopen(const std::string& name) {
  std::unique_ptr<Table> t = Table::open(name, false, false);
  if (t == nullptr) return {0, 0};
  std::uint32_t before = t->count();
  t->append_blank();
  t->close();
  t = Table::open(name, false, true);
  return {before, t == nullptr ? 0 : t->count()};
}

// A table without fields has records of one byte, as long as the end-of-file
// mark; the mark must not be taken for one more record.
TEST_F(RobustTableTest, TableWithoutFieldsDoesNotCountItsEndOfFileMark) {
  // One descriptor slot (the least a header may have), ended at once.
  Bytes b(64, 0);
  b[0] = 0x03;
  b[8] = 64;
  b[10] = 1;
  b[32] = 0x0D;
  const unsigned char records[] = {' ', '*', ' ', 0x1A};
  b.insert(b.end(), records, records + sizeof records);
  write_file("nofields.dbf", b);
  auto [before, after] = append_one_and_reopen("nofields.dbf");
  EXPECT_EQ(before, 3u);
  EXPECT_EQ(after, 4u);
  Bytes written = read_file("nofields.dbf");
  EXPECT_EQ(written.size(), 64u + 4 + 1);
  EXPECT_EQ(written.back(), 0x1A);

  // Without the mark, every byte is a record.
  b.pop_back();
  write_file("nomark.dbf", b);
  std::unique_ptr<Table> t = Table::open("nomark.dbf", false, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count(), 3u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(RobustTableTest, FuzzInputTableWithoutFieldsKeepsItsRecordCount) {
  // Version 0xF6, header length 87, the first descriptor slot begins with 0x0D.
  const unsigned char input[] = {
      0xf6, 0x00, 0x00, 0x00, 0x73, 0x00, 0x00, 0x00, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
      0x00, 0x00, 0x57, 0x00, 0x32, 0x8f, 0xc4, 0xd0, 0x55, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x9f,
      0x9f, 0x0d, 0x0d, 0x0d, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0xdf, 0x9f, 0x60, 0x60,
      0x60, 0x64, 0x60, 0x00, 0x00, 0x00, 0x57, 0x00, 0x00, 0x00, 0x00, 0x9f, 0x9f, 0x9f, 0x9f,
      0x9f, 0x00, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea,
      0xea, 0xea, 0xea, 0xea, 0xea, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x57, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xc3, 0x2a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x0a,
      0x00, 0x00, 0x00, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x00, 0x00};
  write_file("fuzz.dbf", Bytes(input, input + sizeof input));
  auto [before, after] = append_one_and_reopen("fuzz.dbf");
  EXPECT_EQ(before, 31u);
  EXPECT_EQ(after, 32u);
}

}  // namespace
}  // namespace tavix::testing
