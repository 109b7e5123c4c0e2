// The generator run whole: table files written through the table store,
// reproducible to the byte, read back by the store, and nothing left behind
// when a write fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "gendata/app.h"
#include "support/scratch_dir.h"
#include "table/dbf.h"

namespace gendata {
namespace {

using tavix::testing::read_file;
using tavix::testing::ScratchDir;

// Used by index in places: saved contents and file names are matched up by their position here.
const char* const kTables[] = {"ti.dbf", "intclass.dbf", "ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"};

// Runs gendata; the text it wrote to its error stream goes to `err_text`.
int run(std::vector<std::string> args, std::string* err_text = nullptr) {
  // Temporary streams keep the generator's output out of the test log. The normal output is thrown
  // away.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = run_gendata(args, out, err);
  if (err_text != nullptr) {
    // The stream stands at its end after the run and must be rewound before reading. At most 4096
    // bytes are kept.
    std::rewind(err);
    char buf[4096];
    err_text->assign(buf, std::fread(buf, 1, sizeof buf, err));
  }
  std::fclose(out);
  std::fclose(err);
  return status;
}

// The order matters: a test below replaces element 9, the value of --seed.
std::vector<std::string> small_args(const std::string& dir) {
  return {"--out",  dir, "--patents",     "300", "--years",      "5", "--first-year", "2010",
          "--seed", "9", "--lower-codes", "2",   "--deleted-ti", "1", "--quiet"};
}

TEST(GendataFiles, SameArgumentsSameBytesBesidesTheHeaderDate) {
  ScratchDir dir;
  ASSERT_EQ(run(small_args("a")), 0);
  ASSERT_EQ(run(small_args("b/c")), 0);  // directories are made as needed
  for (const char* t : kTables) {
    std::string a = read_file(std::string("a/") + t), b = read_file(std::string("b/c/") + t);
    ASSERT_GT(a.size(), 32u) << t;
    ASSERT_EQ(a.size(), b.size()) << t;
    // Bytes 1-3 hold the day of writing; the store offers no way to fix them.
    for (std::size_t i = 1; i <= 3; ++i) a[i] = b[i];
    EXPECT_TRUE(a == b) << t;
    EXPECT_EQ(a.back(), '\x1a') << t;
  }
  // The largest table has the layout the analysis expects of it.
  const std::string cos4 = read_file("a/cos_ipc4.dbf");
  // The header is 32 + 630 * 32 + 2 = 20194 bytes. A record is the deletion flag plus 630 numbers
  // of 8 characters, 5041 bytes, and the end mark adds 1.
  EXPECT_EQ(cos4.size(), 20194u + 630u * 5041u + 1u);
}

TEST(GendataFiles, TheStoreReadsBackWhatWasMeant) {
  ScratchDir dir;
  std::vector<std::string> args = small_args("d");
  args.push_back("--numeric-nr");
  ASSERT_EQ(run(args), 0);
  auto ti = tavix::Table::open("d/ti.dbf", false, true);
  auto ic = tavix::Table::open("d/intclass.dbf", false, true);
  auto ipc = tavix::Table::open("d/ipc.dbf", false, true);
  auto cos4 = tavix::Table::open("d/cos_ipc4.dbf", false, true);
  ASSERT_TRUE(ti && ic && ipc && cos4);

  for (const auto* t : {ti.get(), ic.get()}) {
    const tavix::Field& nr = t->fields()[0];
    EXPECT_EQ(nr.name, "NR");
    EXPECT_EQ(nr.type, 'N');
    EXPECT_EQ(nr.length, 8);
    EXPECT_EQ(nr.decimals, 0);
  }
  EXPECT_EQ(ti->count(), 300u);
  // Three codes for each of the 300 patents when --codes is not given.
  EXPECT_EQ(ic->count(), 900u);
  int deleted = 0;
  for (std::uint32_t r = 1; r <= ti->count(); ++r) {
    ti->go(r);
    deleted += ti->deleted();
  }
  EXPECT_EQ(deleted, 1);

  ASSERT_EQ(ipc->count(), 754u);
  const int code = ipc->find_field("IPC");
  ipc->go(1);
  // raw gives the stored bytes with their padding, so a class code of three characters ends in a
  // blank.
  EXPECT_EQ(ipc->raw(code), "A01 ");
  EXPECT_EQ(ipc->raw(ipc->find_field("WEIGHT")), "    0.0000");
  // Record 124 is the last class and 125 the first subclass; the two levels share one table.
  ipc->go(124);
  EXPECT_EQ(ipc->raw(code), "H10 ");
  ipc->go(125);
  EXPECT_EQ(ipc->raw(code), "A01B");
  EXPECT_EQ(ipc->raw(ipc->find_field("ID")), " 125");

  ASSERT_EQ(cos4->count(), 630u);
  ASSERT_EQ(cos4->field_count(), 630);
  // Records count from 1 and fields from 0, so record 5 and field 4 are the same subclass: a cell
  // of the diagonal, where the cosine is 1.
  cos4->go(5);
  EXPECT_EQ(cos4->raw(4), "  1.0000");
}

TEST(GendataFiles, AFailedRunLeavesTheTablesAsTheyWere) {
  ScratchDir dir;
  ASSERT_EQ(run(small_args("e")), 0);
  std::vector<std::string> before;
  for (const char* t : kTables) before.push_back(read_file(std::string("e/") + t));
  std::vector<std::string> other = small_args("e");
  other[9] = "10";  // another seed: other tables, had the run succeeded
  // The write that fails is the first, the fourth or the fortieth, so the run breaks off at
  // different stages.
  for (long nth : {1L, 4L, 40L}) {
    tavix::faults::reset();
    tavix::faults::arm(tavix::faults::Op::Write, nth, ENOSPC);
    std::string err;
    EXPECT_EQ(run(other, &err), 1) << nth;
    // Disarms the failing write before the files are checked and the next round begins.
    tavix::faults::reset();
    EXPECT_NE(err.find("Write error"), std::string::npos) << err;
    for (std::size_t i = 0; i < std::size(kTables); ++i)
      EXPECT_EQ(read_file(std::string("e/") + kTables[i]), before[i]) << kTables[i];
    // A count of exactly five files means that no half-written file stays beside the old tables.
    EXPECT_EQ(tavix::list_ordinary_files("e").size(), std::size(kTables));  // no leftovers
  }
}

TEST(GendataFiles, CommandLineErrorsAndHelp) {
  ScratchDir dir;
  std::string err;
  // A wrong command line ends with status 2 before a table is written; a run that fails on its
  // files ends with 1, as below.
  EXPECT_EQ(run({"--out", "f", "--patents", "ten"}, &err), 2);
  EXPECT_NE(err.find("--patents"), std::string::npos);
  EXPECT_FALSE(tavix::is_ordinary_file("f/ti.dbf"));
  EXPECT_EQ(run({"--help"}), 0);
  tavix::testing::write_file("plain", "x");
  EXPECT_EQ(run({"--out", "plain", "--quiet"}, &err), 1);
  EXPECT_NE(err.find("not a directory"), std::string::npos);
}

}  // namespace
}  // namespace gendata
