// The raw file primitives: results instead of errors, the FREAD count rules,
// the cutting zero-byte FWRITE, FILE with wildcards and ordinary files only.
#include "core/fileprims.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/failedwrites.h"
#include "core/fileio.h"
#include "support/error_recorder.h"
#include "support/scratch_dir.h"

namespace tavix {
namespace {

using testing::is_error;

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

TEST(FilePrims, CreateWriteReadBack) {
  ScratchDir dir;
  int h = fcreate(Value::chr("a.txt"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(fwrite(h, Value::chr("hello world")), 11);
  EXPECT_EQ(fwrite(h, Value::chr("!!!"), 1), 1);
  EXPECT_TRUE(fclose(h));
  EXPECT_EQ(read_file("a.txt"), "hello world!");

  int r = fopen(Value::chr("a.txt"));
  ASSERT_GE(r, 0);
  Value buf = Value::chr("..........");
  EXPECT_EQ(fread(r, buf, 5), 5);
  EXPECT_EQ(buf.text(), "hello.....");  // the rest keeps its bytes
  EXPECT_EQ(fread(r, buf, 10), 7);
  EXPECT_EQ(buf.text(), " world!...");
  // At the end: 0 and the buffer unchanged.
  EXPECT_EQ(fread(r, buf, 10), 0);
  EXPECT_EQ(buf.text(), " world!...");
  EXPECT_TRUE(fclose(r));
  EXPECT_FALSE(fclose(r));
}

TEST(FilePrims, ReadCountRules) {
  ScratchDir dir;
  write_file("b.txt", "abcdefgh");
  int h = fopen(Value::chr("b.txt"));
  Value buf = Value::chr("xxxx");
  EXPECT_EQ(fread(h, buf, 6), 0);  // more than length + 1 reads nothing
  EXPECT_EQ(buf.text(), "xxxx");
  EXPECT_EQ(fread(h, buf, 5), 4);  // length + 1 reads up to the length
  EXPECT_EQ(buf.text(), "abcd");
  Value number = Value::integer(3);
  EXPECT_EQ(fread(h, number, 1), 0);  // not a character buffer
  EXPECT_EQ(fread(-1, buf, 1), 0);
  fclose(h);
}

TEST(FilePrims, ZeroByteWriteCutsAtPosition) {
  ScratchDir dir;
  int h = fcreate(Value::chr("c.txt"));
  fwrite(h, Value::chr("0123456789"));
  // At the end nothing changes.
  EXPECT_EQ(fwrite(h, Value::chr("abc"), 0), 0);
  fclose(h);
  EXPECT_EQ(read_file("c.txt"), "0123456789");

  // Reopened read-write and positioned after 4 bytes, a zero-byte write cuts there.
  h = fopen(Value::chr("c.txt"), 2);
  Value buf = Value::chr("    ");
  EXPECT_EQ(fread(h, buf, 4), 4);
  EXPECT_EQ(fwrite(h, Value::chr("")), 0);
  fclose(h);
  EXPECT_EQ(read_file("c.txt"), "0123");
}

TEST(FilePrims, FailuresAreResultsOnly) {
  ScratchDir dir;
  testing::ErrorRecorder errors;
  EXPECT_EQ(fopen(Value::chr("missing.txt")), -1);
  EXPECT_EQ(fwrite(-1, Value::chr("x")), 0);
  EXPECT_EQ(ferase(Value::chr("missing.txt")), -1);
  EXPECT_EQ(fcreate(Value::integer(1)), -1);
  EXPECT_EQ(ferase(Value::integer(1)), -1);
  EXPECT_FALSE(file(Value::integer(1)));
  EXPECT_FALSE(fclose(-1));
  EXPECT_TRUE(errors.empty());
  mkdir("sub", 0755);
  EXPECT_EQ(fcreate(Value::chr("sub")), -1);
  EXPECT_EQ(ferase(Value::chr("sub")), -1);
  EXPECT_TRUE(errors.empty());
  forget_failed_writes();  // the create of "sub" was noted (below)
}

// Raising nothing, the primitives note each file they could not create or
// write in full, with its first error, for the end of the run. Reads, a
// close of a file only read and erasing lose no output: nothing is noted.
TEST(FilePrims, WhatCouldNotBeWrittenIsNotedWithItsFirstError) {
  ScratchDir dir;
  using faults::Op;
  forget_failed_writes();
  faults::reset();
  mkdir("sub", 0755);
  EXPECT_EQ(fcreate(Value::chr("sub")), -1);

  int a = fcreate(Value::chr("a.txt"));
  faults::arm(Op::Write, 1, 0, /*short_count=*/true);
  EXPECT_EQ(fwrite(a, Value::chr("abcd")), 2);  // the short count is the result
  faults::arm(Op::Write, 1, EIO);
  EXPECT_EQ(fwrite(a, Value::chr("ef")), 0);
  EXPECT_TRUE(fclose(a));

  int b = fcreate(Value::chr("b.txt"));
  faults::arm(Op::Flush, 1, EIO);
  EXPECT_FALSE(fclose(b));
  int r = fopen(Value::chr("b.txt"));
  faults::arm(Op::Close, 1, EIO);
  EXPECT_FALSE(fclose(r));
  faults::arm(Op::Read, 1, EIO);
  EXPECT_EQ(ferase(Value::chr("missing.txt")), -1);

  int c = fcreate(Value::chr("c.txt"));
  faults::arm(Op::Truncate, 1, EIO);
  EXPECT_EQ(fwrite(c, Value::chr("x"), 0), 0);
  fclose(c);
  faults::reset();

  EXPECT_EQ(failed_writes_report(),
            "\r\nCreate error: sub (DOS Error 5)\r\nWrite error: a.txt (DOS Error 112)"
            "\r\nWrite error: b.txt (DOS Error 29)\r\nWrite error: c.txt (DOS Error 29)\r\n");
  forget_failed_writes();
  EXPECT_TRUE(failed_writes().empty());
  EXPECT_EQ(failed_writes_report(), "");
}

TEST(FilePrims, OpenWithNonTextNameRaisesArgumentError) {
  ScratchDir dir;
  testing::ErrorRecorder errors;
  EXPECT_EQ(fopen(Value::integer(7)), -1);
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_TRUE(is_error(errors.last(), {.subsystem = "BASE", .gencode = 1, .subcode = 2021}));
}

TEST(FilePrims, EraseDeletes) {
  ScratchDir dir;
  write_file("d.txt", "x");
  EXPECT_EQ(ferase(Value::chr("d.txt")), 0);
  EXPECT_FALSE(file(Value::chr("d.txt")));
}

TEST(FilePrims, FileMatchesOrdinaryFilesWithWildcards) {
  ScratchDir dir;
  mkdir("ipc.dbf", 0755);
  EXPECT_FALSE(file(Value::chr("ipc.dbf")));  // a directory does not count
  write_file("cos_ipc3.dbf", "");
  write_file("vos31995.txt", "");
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"cos_ipc3.dbf", true},
      {"cos_ipc4.dbf", false},
      {"COS_IPC3.DBF", false},
      {"cos_ipc?.dbf", true},
      {"*.dbf", true},
      {"ipc.*", false},
      {"vos3*.txt", true},
      {"vos4*.txt", false},
      {"*", true},
      {"", false},
      {"./cos_ipc3.dbf", true},
      {"./*.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(file(Value::chr(c.name)), c.found) << c.name;
}

}  // namespace
}  // namespace tavix
