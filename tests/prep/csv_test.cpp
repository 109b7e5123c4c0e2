// Reading exports: records, their lines, quoting, byte-order marks, gzip,
// and the errors that name the file and the line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "prep/csv.h"
#include "prep/keyruns.h"
#include "prep/prep_error.h"

namespace tavix::prep {
namespace {

class CsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavix-prep-csv-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& bytes, bool gzip = false) {
    const std::string path = (dir_ / name).string();
    if (gzip) {
      gzFile g = gzopen(path.c_str(), "wb");
      gzwrite(g, bytes.data(), static_cast<unsigned>(bytes.size()));
      gzclose(g);
    } else {
      std::ofstream(path, std::ios::binary) << bytes;
    }
    return path;
  }
  // Every record after the header, its line and its kept cells.
  std::vector<CsvRecord> read(const std::string& path, const std::vector<int>& keep) {
    CsvFile f(path);
    f.keep(keep);
    std::vector<CsvRecord> out;
    CsvRecord r;
    while (f.next(r)) out.push_back(r);
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(CsvTest, QuotingLineEndsAndTheLinesRecordsBeginOn) {
  for (bool gzip : {false, true}) {
    const std::string path =
        file(gzip ? "a.csv.gz" : "a.csv",
             "\xEF\xBB\xBF"
             "id,code,note\r\n1,A01B,plain\r\n\r\n2,\"G06F, \"\"x\"\"\",\"two\nlines\"\n"
             "3, keeps blanks ,\n4",
             gzip);
    CsvFile f(path);
    EXPECT_EQ(f.header(), (std::vector<std::string>{"id", "code", "note"}));
    EXPECT_EQ(f.column("CODE"), 1);
    EXPECT_EQ(f.column("nothing"), -1);
    f.keep({1, 0, 7});
    std::vector<CsvRecord> rs;
    CsvRecord r;
    while (f.next(r)) rs.push_back(r);
    ASSERT_EQ(rs.size(), 4u);
    EXPECT_EQ(rs[0].line, 2u);
    EXPECT_EQ(rs[0].cells, (std::vector<std::string>{"A01B", "1", ""}));
    EXPECT_EQ(rs[1].line, 4u);  // after a blank line; its field holds a line end
    EXPECT_EQ(rs[1].cells[0], "G06F, \"x\"");
    EXPECT_EQ(rs[2].line, 6u);
    EXPECT_EQ(rs[2].cells[0], " keeps blanks ");
    EXPECT_EQ(rs[3].line, 7u);  // no line end at the end of the file
    EXPECT_EQ(rs[3].fields, 1u);
  }
}

// Stray quotes are read as RFC 4180 readers commonly read them: text after a
// closing quote belongs to the field, a quote inside an unquoted field is a
// byte. No record after them is swallowed.
TEST_F(CsvTest, StrayQuotesKeepEveryRecord) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"Smart\" phone", "Smart phone"},
      {"the 5\"", "the 5\""},
      {"\"a\"b\"c\"", "ab\"c\""},
      {"\"x\"\"y\"", "x\"y"},
      {"\"\"", ""},
      {"a\"\"b", "a\"\"b"},
      {"\"q\"  ", "q  "},
      {"\"end\"\"\"x", "end\"x"},
      {"\"two\nlines\" tail", "two\nlines tail"},
  };
  for (const auto& [field, want] : cases) {
    const auto rs =
        read(file("q.csv", "id,text,n\n1," + field + ",one\r\n2,plain,two\n"), {0, 1, 2});
    ASSERT_EQ(rs.size(), 2u) << field;
    EXPECT_EQ(rs[0].cells, (std::vector<std::string>{"1", want, "one"})) << field;
    EXPECT_EQ(rs[1].cells, (std::vector<std::string>{"2", "plain", "two"})) << field;
    EXPECT_EQ(rs[1].line, field.find('\n') == std::string::npos ? 3u : 4u) << field;
  }
}

TEST_F(CsvTest, TheSeparatorIsTheOneTheHeaderUses) {
  EXPECT_EQ(sniff_separator("a\tb\tc"), '\t');
  EXPECT_EQ(sniff_separator("a;b;\"c,d,e\""), ';');
  EXPECT_EQ(sniff_separator("single"), ',');
  const auto rs = read(file("t.tsv", "patent_id\tsection\n7\tA\n"), {0, 1});
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].cells, (std::vector<std::string>{"7", "A"}));
}

TEST_F(CsvTest, BadFilesNameThemselvesAndTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"id,c\n1,a\n2,\"open\n3,b\n", "bad.csv: line 3: a quoted field is never closed"},
      // The line the open record began on, past blank lines.
      {"id,c\n1,a\n\r\n\n2,\"open\n3,b\n", "bad.csv: line 5: a quoted field is never closed"},
      {"", "bad.csv: the file is empty"},
      {"\xFF\xFEi\0d\0", "bad.csv: UTF-16 text"},
  };
  for (const auto& [bytes, message] : cases) {
    const std::string path = file("bad.csv", bytes);
    try {
      read(path, {0, 1});
      ADD_FAILURE() << message;
    } catch (const PrepError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  // A field past kMaxField (a quote never closed in a large file).
  std::string big = "id\n\"";
  big.append(kMaxField + 4096, 'x');
  try {
    read(file("bad.csv", big), {0});
    ADD_FAILURE();
  } catch (const PrepError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2: a field longer than 8 MiB"), std::string::npos)
        << e.what();
  }
  // A compressed file cut short, at its end and well before it.
  std::string rows = "id,code\n";
  for (int i = 0; i < 20000; ++i) rows += std::to_string(i) + ",A01B 1/00\n";
  const std::string gz = file("whole.csv.gz", rows, true);
  std::ifstream in(gz, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(read(gz, {0}).size(), 20000u);
  for (std::size_t keep : {bytes.size() - 8, bytes.size() / 2}) {
    try {
      read(file("cut.csv.gz", bytes.substr(0, keep)), {0});
      ADD_FAILURE() << keep;
    } catch (const PrepError& e) {
      EXPECT_NE(std::string(e.what()).find("cut.csv.gz: the compressed file ends early"),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_THROW(CsvFile((dir_ / "none.csv").string()), PrepError);
}

TEST_F(CsvTest, JoinCountsHoldWhenTheRunsSpillToFiles) {
  for (std::size_t run : {std::size_t{3}, kRunKeys}) {
    KeyRuns patents(dir_.string(), "p", run), codes(dir_.string(), "c", run);
    for (const char* p : {"1", "2", "3", "3", "4", "5", "6"}) patents.add(p);
    for (const char* c : {"9", "1", "1", "2", "7", "7", "5", "1", "8"}) codes.add(c);
    const JoinCounts j = join_counts(patents, codes);
    EXPECT_EQ(j.patents_without_codes, 4u);     // 3 twice, 4, 6
    EXPECT_EQ(j.codes_of_unknown_patents, 4u);  // 9, 7, 7, 8
    EXPECT_EQ(j.repeated_numbers, 1u);
  }
  // The run files are gone with their KeyRuns.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    ADD_FAILURE() << e.path() << " left behind";
}

}  // namespace
}  // namespace tavix::prep
