// Line output and the alternate file: QOUT/QQOUT bytes, the SET 18 switch
// texts, SET 19 files (extension, replace, additive, end-of-file mark) and
// the create error.
#include "output/lineout.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_fixture.h"
#include "core/failedwrites.h"
#include "core/fileio.h"
#include "support/case_names.h"
#include "support/error_recorder.h"
#include "support/scratch_dir.h"

namespace tavix {
namespace {

using testing::is_error;

using testing::read_file;
using testing::write_file;

class LineOut : public testing::ConsoleTest {
 protected:
  testing::ScratchDir dir;
};

// What line output writes into a file: everything between opening it and
// closing it.
std::string file_of(void (*body)()) {
  set(19, "out.txt", false);
  set(18, "on");
  body();
  set(19, "");
  set(18, "off");
  return read_file("out.txt");
}

TEST_F(LineOut, LabelsHeaderIsFortyThreeBytes) {
  set(19, "labels.txt", false);
  set(18, "on");
  qout("id,label,x,y,normalized weight,cluster");
  qout();
  set(19, "");
  set(18, "off");
  EXPECT_EQ(read_file("labels.txt"), "\r\nid,label,x,y,normalized weight,cluster\r\n\x1a");
  EXPECT_EQ(read_file("labels.txt").size(), 43u);
}

TEST_F(LineOut, QoutAndQqoutBytes) {
  EXPECT_EQ(file_of([] { qout(); }), "\r\n\x1a");
  EXPECT_EQ(file_of([] { qout(""); }), "\r\n\x1a");
  EXPECT_EQ(file_of([] { qqout(); }), "\x1a");
  EXPECT_EQ(file_of([] {
              Value v[] = {Value::chr("a"), Value::chr(""), Value::chr("b")};
              qqout_values(v, 3);
            }),
            "a  b\x1a");
  EXPECT_EQ(file_of([] {
              Value v[] = {Value::logical(true), Value(), Value::logical(false)};
              qout_values(v, 3);
            }),
            "\r\n.T. NIL .F.\x1a");
  EXPECT_EQ(file_of([] {
              Value v[] = {Value::integer(42, 5)};
              qqout_values(v, 1);
            }),
            "   42\x1a");
}

TEST_F(LineOut, OpenedAndClosedWithoutOutputHoldsTheMark) {
  set(19, "empty.txt");
  set(19, "");
  EXPECT_EQ(read_file("empty.txt"), "\x1a");
}

TEST_F(LineOut, NameWithoutExtensionGetsTxt) {
  EXPECT_EQ(set(19, "labels").text(), "");
  EXPECT_EQ(alternate_file_name(), "labels.txt");
  EXPECT_EQ(set(19, "vec.x").text(), "labels.txt");
  EXPECT_EQ(alternate_file_name(), "vec.x");
  EXPECT_EQ(set(19, "").text(), "vec.x");
  EXPECT_TRUE(is_ordinary_file("labels.txt"));
  EXPECT_TRUE(is_ordinary_file("vec.x"));
  EXPECT_EQ(set(19).text(), "");
}

TEST_F(LineOut, ReplacingCreateEmptiesTheFile) {
  write_file("old.txt", "a long earlier content");
  set(19, "old.txt", false);
  set(19, "");
  EXPECT_EQ(read_file("old.txt"), "\x1a");
}

TEST_F(LineOut, AdditiveOnAMarkedFileLeavesItAsItWas) {
  write_file("add.txt", "\r\nfirst\x1a");
  set(19, "add.txt", true);
  set(19, "");
  EXPECT_EQ(read_file("add.txt"), "\r\nfirst\x1a");
}

TEST_F(LineOut, AdditiveWritesOverTheMarkOrAtTheEnd) {
  write_file("add.txt", "\r\nfirst\x1a");
  write_file("nomark.txt", "abc");
  set(18, true);
  set(19, "add.txt", true);
  qout("second");
  set(19, "nomark.txt", true);
  qqout("d");
  set(19, "new.txt", true);  // additive on a missing file creates it
  qqout("n");
  set(19, "");
  EXPECT_EQ(read_file("add.txt"), "\r\nfirst\r\nsecond\x1a");
  EXPECT_EQ(read_file("nomark.txt"), "abcd\x1a");
  EXPECT_EQ(read_file("new.txt"), "n\x1a");
}

TEST_F(LineOut, SecondFileClosesTheFirstWithItsMark) {
  set(18, true);
  set(19, "one.txt");
  qqout("1");
  set(19, "two.txt");
  qqout("2");
  EXPECT_EQ(read_file("one.txt"), "1\x1a");
  close_alternate_file();
  EXPECT_EQ(read_file("two.txt"), "2\x1a");
}

TEST_F(LineOut, AlternateFileIsHeldExclusively) {
  set(19, "held.txt");
  OsFile other;
  EXPECT_NE(other.open("held.txt", Access::ReadOnly, Lock::Shared), 0);
  set(19, "");
  EXPECT_EQ(other.open("held.txt", Access::ReadOnly, Lock::Shared), 0);
}

TEST_F(LineOut, AlternateOnWithoutFileGoesToTheScreenOnly) {
  set(18, "on");
  setpos(3, 0);
  qout("screen only");
  EXPECT_EQ(text(4), "screen only");
  EXPECT_EQ(backend->line_bytes, "\r\nscreen only");
}

TEST_F(LineOut, FileReceivesNothingWhileAlternateIsOff) {
  set(19, "quiet.txt");
  qout("not in the file");
  set(19, "");
  EXPECT_EQ(read_file("quiet.txt"), "\x1a");
}

TEST_F(LineOut, ConsoleOffKeepsTheScreen) {
  set(17, false);
  qout("hidden");
  set(17, true);
  EXPECT_EQ(backend->line_bytes, "");
}

struct SwitchCase {
  Value value;
  bool start;
  bool after;
};
// "text ON from off", "number 1 from off", "nil from on"
std::string switch_name(const SwitchCase& c) {
  std::string v;
  if (c.value.is_chr())
    v = c.value.text().empty() ? "empty text" : "text " + std::string(c.value.text());
  else if (c.value.is_num())
    v = "number " + std::to_string(static_cast<long long>(c.value.number()));
  else if (c.value.is_log())
    v = c.value.log_value() ? "true" : "false";
  else
    v = "nil";
  return v + (c.start ? " from on" : " from off");
}
void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << switch_name(c);
}

class Set18 : public LineOut, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Set18, SwitchTexts) {
  set(18, GetParam().start);
  EXPECT_EQ(set(18, GetParam().value).log_value(), GetParam().start);
  EXPECT_EQ(alternate_output(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Set18,
    ::testing::Values(
        SwitchCase{Value::chr("ON"), false, true}, SwitchCase{Value::chr("On"), false, true},
        SwitchCase{Value::chr("onward"), false, true}, SwitchCase{Value::chr("oN"), false, true},
        SwitchCase{Value::chr("OFF"), true, false}, SwitchCase{Value::chr("offset"), true, false},
        SwitchCase{Value::chr("of"), true, true}, SwitchCase{Value::chr("o"), false, false},
        SwitchCase{Value::chr("yes"), false, false}, SwitchCase{Value::chr(""), true, true},
        SwitchCase{Value::integer(1), false, false}, SwitchCase{Value(), true, true},
        SwitchCase{Value::logical(true), false, true},
        SwitchCase{Value::logical(false), true, false}),
    [](const auto& tc) { return testing::case_name(switch_name(tc.param)); });

TEST_F(LineOut, Set19WithANonCharacterChangesNothing) {
  set(19, "keep.txt");
  EXPECT_EQ(set(19, Value::integer(5)).text(), "keep.txt");
  EXPECT_EQ(alternate_file_name(), "keep.txt");
}

TEST_F(LineOut, CreateErrorWithDefaultGoesOnScreenOnly) {
  testing::ErrorRecorder rec(testing::ErrorRecorder::Reply::Default);
  set(19, "missing_dir/labels.txt");
  ASSERT_EQ(rec.errors().size(), 1u);
  const Error& e = rec.last();
  EXPECT_TRUE(is_error(e, {.subsystem = "TERM",
                           .gencode = kCreateError,
                           .subcode = 2013,
                           .filename = "missing_dir/labels.txt",
                           .oscode = 2,
                           .can_retry = true,
                           .can_default = true,
                           .tries = 1}));
  EXPECT_EQ(set(19).text(), "");
}

TEST_F(LineOut, CreateErrorRetriedUntilItWorks) {
  testing::ErrorRecorder rec(testing::ErrorRecorder::Reply::Default);
  rec.retry_first(2);
  faults::reset();
  faults::arm(faults::Op::Create, 1, EACCES);
  set(19, "later.txt");
  faults::reset();
  ASSERT_EQ(rec.errors().size(), 1u);
  EXPECT_TRUE(is_error(rec.last(), {.oscode = 5}));
  EXPECT_EQ(alternate_file_name(), "later.txt");
}

// A write into the alternate file that fails (a full disk) stops nothing:
// the screen gets every line, later lines are tried, and the file is noted
// once, with its first error, for the end of the run; so is a close that
// could not write the end-of-file mark.
// The alternate file gets its bytes in blocks, the last one as it closes:
// a write that fails there stops nothing and is noted for the end of the
// run, once per file.
TEST_F(LineOut, AFailedWriteGoesOnAndIsNotedForTheEndOfTheRun) {
  forget_failed_writes();
  faults::reset();
  set(19, "ipc3.vec", false);
  set(18, "on");
  qout("*Vertices 124");
  qout("1.4789");
  EXPECT_EQ(read_file("ipc3.vec"), "");                        // not yet: the block is not full
  faults::arm(faults::Op::Write, 1, 0, /*short_count=*/true);  // the last block comes short
  set(19, "");
  set(19, "ipc4.vec", false);
  qout("0.1520");
  faults::arm(faults::Op::Write, 1, ENOSPC);  // nothing fits
  set(19, "");
  set(18, "off");
  faults::reset();
  // Half of the 24 bytes of ipc3.vec's lines and its end-of-file mark.
  EXPECT_EQ(read_file("ipc3.vec"), std::string("\r\n*Vertices 124\r\n1.4789\x1a").substr(0, 12));
  EXPECT_EQ(read_file("ipc4.vec"), "");
  EXPECT_EQ(
      failed_writes_report(),
      "\r\nWrite error: ipc3.vec (DOS Error 112)\r\nWrite error: ipc4.vec (DOS Error 112)\r\n");
  forget_failed_writes();
}

// A block is written as soon as it is full.
TEST_F(LineOut, TheAlternateFileGetsFullBlocksAtOnce) {
  set(19, "big.txt", false);
  set(18, "on");
  const std::string line(1000, 'x');
  for (int i = 0; i < 70; ++i) qout(line);
  EXPECT_GE(read_file("big.txt").size(), std::size_t{64 * 1024});
  set(19, "");
  set(18, "off");
  EXPECT_EQ(read_file("big.txt").size(), 70u * 1002u + 1u);
}

}  // namespace
}  // namespace tavix
