// Tables from elsewhere, made of awkward or damaged bytes: the inputs the
// table fuzz target found faults with, kept as regression cases, each with a
// readable case of the same fault beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Writes a fuzz input kept in data/: the table, and the memo file after the
// marker the table fuzz target splits its inputs at.
bool write_fuzz_input(const char* input_name, const char* table, const char* memo) {
  std::string path = std::string(__FILE__);
  path = path.substr(0, path.rfind('/')) + "/data/" + input_name;
  Bytes input = TableTest::read_file(path);
  const std::string marker("\0TAVIXMEMO\0", 11);
  auto cut = std::search(input.begin(), input.end(), marker.begin(), marker.end());
  if (cut == input.end()) return false;
  TableTest::write_file(table, Bytes(input.begin(), cut));
  TableTest::write_file(memo, Bytes(cut + static_cast<std::ptrdiff_t>(marker.size()), input.end()));
  return true;
}

// A memo table with the texts given, one record each.
void make_memo_table(const std::string& name, const std::vector<std::string>& texts) {
  TableTest::make_table(name, {TableTest::def("NOTE", "M", 10)});
  for (const std::string& t : texts) {
    dbappend();
    replace(sym("NOTE"), Value::chr(t));
  }
  dbcloseall();
}

std::vector<std::string> memo_texts_of(const std::string& name) {
  std::vector<std::string> out;
  std::unique_ptr<Table> t = Table::open(name, false, true);
  for (std::uint32_t k = 1; t != nullptr && k <= t->count(); ++k) {
    t->go(k);
    out.push_back(t->get(0).text());
  }
  return out;
}

// A memo file whose header names a next free block inside the file or far
// past its end (a stale or damaged header): a new text goes right after what
// the file holds, not over the texts of other records, never into the
// header, and not gigabytes away.
TEST_F(RobustTableTest, NewMemoTextsGoRightAfterWhatTheMemoFileHolds) {
  for (std::uint32_t next_free : {1u, 0u, 0x7FFFFFFFu}) {
    make_memo_table("notes", {"first text", std::string(700, 's')});
    Bytes memo = read_file("notes.dbt");
    for (int i = 0; i < 4; ++i) memo[i] = static_cast<unsigned char>(next_free >> (8 * i));
    write_file("notes.dbt", memo);

    std::unique_ptr<Table> t = Table::open("notes.dbf", false, false);
    ASSERT_NE(t, nullptr);
    t->append_blank();
    EXPECT_EQ(t->put(0, Value::chr("the new one")), StoreResult::Ok);
    t->close();
    ASSERT_EQ(std::filesystem::file_size("notes.dbt"), memo.size() + 512)
        << "next free block " << next_free;
    EXPECT_EQ(memo_texts_of("notes.dbf"),
              (std::vector<std::string>{"first text", std::string(700, 's'), "the new one"}))
        << "next free block " << next_free;
  }
  EXPECT_TRUE(errors().empty());
}

// The fuzz input: a table whose memo file (512-byte blocks) says block 3 is
// the next free one, while it holds seven blocks and texts that run on
// through them.
TEST_F(RobustTableTest, FuzzInputMemoTextsSurviveAnAppend) {
  ASSERT_TRUE(write_fuzz_input("memo_next_free_inside_file.fuzz", "fuzz.dbf", "fuzz.dbt"));
  std::vector<std::string> before = memo_texts_of("fuzz.dbf");
  ASSERT_EQ(before.size(), 3u);

  std::unique_ptr<Table> t = Table::open("fuzz.dbf", false, false);
  ASSERT_NE(t, nullptr);
  t->go(1);
  Value first = t->get(0);
  t->append_blank();
  EXPECT_EQ(t->put(0, first), StoreResult::Ok);
  t->close();
  std::vector<std::string> after = memo_texts_of("fuzz.dbf");
  ASSERT_EQ(after.size(), 4u);
  // Texts whose length runs past the end of the file read more once the file
  // grew; what they held is kept.
  for (std::size_t k = 0; k < before.size(); ++k)
    EXPECT_EQ(after[k].substr(0, before[k].size()), before[k]) << "record " << k + 1;
  EXPECT_EQ(after[3], first.text());
}

// The fuzz input: a memo file of the alternate layout (version 0xF5) whose
// header names block 0x03000000 as the next free one, 3 GB into the file.
TEST_F(RobustTableTest, FuzzInputMemoFileDoesNotGrowToGigabytes) {
  ASSERT_TRUE(write_fuzz_input("memo_next_free_far_past_end.fuzz", "fuzz.dbf", "fuzz.fpt"));
  const auto size = std::filesystem::file_size("fuzz.fpt");
  std::unique_ptr<Table> t = Table::open("fuzz.dbf", false, false);
  ASSERT_NE(t, nullptr);
  t->append_blank();
  EXPECT_EQ(t->put(0, Value::chr("a new text")), StoreResult::Ok);
  t->close();
  EXPECT_LE(std::filesystem::file_size("fuzz.fpt"), size + 64 + 64);
  EXPECT_EQ(memo_texts_of("fuzz.dbf").back(), "a new text");
}

// A damaged length in a text's block header reads what the file holds.
TEST_F(RobustTableTest, MemoLengthPastTheEndOfTheFileReadsWhatIsThere) {
  make_memo_table("notes", {"short"});
  Bytes memo = read_file("notes.dbt");
  // The counted form of the block-terminated layout: FF FF 08 00, total length.
  const unsigned char head[8] = {0xFF, 0xFF, 0x08, 0x00, 0xF0, 0xFF, 0xFF, 0xFF};
  std::memcpy(memo.data() + 512, head, sizeof head);
  write_file("notes.dbt", memo);
  std::vector<std::string> texts = memo_texts_of("notes.dbf");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), memo.size() - 512 - 8);
}

}  // namespace
}  // namespace tavix::testing
