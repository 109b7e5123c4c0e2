// Whole runs of the program in process: how a run ends and what it leaves.
#include "analysis/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <unistd.h>
#include <filesystem>

#include "analysis/file_checks.h"
#include "support/error_recorder.h"

namespace tavix::testing {
namespace {

TEST(Program, NormalRunEndsWithStatusZero) {
  ProgramRun p(small_data());
  RunResult r = p.run("1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.left_open.empty());
  p.expect_inputs_unchanged();
}

// A missing patent table, quit in the alert: status 1 and the report, as
// the binary writes them.
TEST(Program, QuitInTheAlertEndsWithTheReport) {
  ProgramRun p(small_data());
  std::filesystem::remove("ti.dbf");
  RunResult r = p.run("1", "q");
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_TRUE(r.errors[0].shown);
  EXPECT_EQ(r.errors[0].alert,
            "Error DBFNTX/1001  Open error: ti.dbf\n(DOS Error 2)\nQuit    Retry    Default");
  EXPECT_EQ(r.stderr_text,
            "\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ");
  EXPECT_TRUE(r.left_open.empty());
}

// Without the base map the first window shows its message, waits for a key
// and ends the run after the close-down.
TEST(Program, MissingMapEndsAfterTheWaitPrompt) {
  ProgramRun p(small_data());
  std::filesystem::remove("ipc.dbf");
  RunResult r = p.run("1x");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_NE(r.transcript.find("Press any key to continue...x"), std::string::npos);
  EXPECT_TRUE(r.left_open.empty());
  EXPECT_TRUE(broken_files(p.input_tables()).empty());
}

// Another opener holds the table (a lock taken on a descriptor of its own
// counts as another process): the open is answered with Default without an
// alert and NETERR is set; the run goes on to the next error, about the
// work area left empty.
TEST(Program, TableHeldElsewhereIsAnsweredSilently) {
  ProgramRun p(small_data());
  int fd = ::open("intclass.dbf", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  RunResult r = p.run("1");
  ::close(fd);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(error_message(r.errors[0].error), "Error DBFNTX/1001  Open error: intclass.dbf");
  EXPECT_TRUE(is_error(r.errors[0].error, {.oscode = 32}));
  EXPECT_FALSE(r.errors[0].shown);
  EXPECT_TRUE(r.neterr);
  EXPECT_EQ(error_message(r.errors[1].error), "Error DBCMD/2001  Workarea not in use: ORDCREATE");
  EXPECT_TRUE(r.errors[1].shown);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.stderr_text,
            "\r\nError DBCMD/2001  Workarea not in use: ORDCREATE"
            "\r\nCalled from ORDCREATE(0)  \r\nCalled from TAVIX(77)  ");
  EXPECT_TRUE(r.left_open.empty());
  EXPECT_TRUE(broken_files(p.input_tables()).empty());
  p.expect_inputs_unchanged();
}

// Another run holds the directory: this one finds every file held, as if
// that run held each. ti.dbf opens silently to nothing, temp.dbf too, and
// the append into the empty work area is the first error shown; the run
// ends with status 1 having written nothing at all.
TEST(Program, ARunBesideAnotherInItsDirectoryWritesNothing) {
  ProgramRun p(small_data());
  std::vector<std::string> before;
  for (const auto& e : std::filesystem::directory_iterator("."))
    before.push_back(e.path().string());
  const int other = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  RunResult r = p.run("1");
  ::close(other);
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(error_message(r.errors[0].error), "Error DBFNTX/1001  Open error: ti.dbf");
  EXPECT_TRUE(is_error(r.errors[0].error, {.oscode = 32}));
  EXPECT_EQ(error_message(r.errors[1].error), "Error DBFNTX/1001  Open error: temp.dbf");
  EXPECT_FALSE(r.errors[1].shown);
  EXPECT_EQ(error_message(r.errors[2].error), "Error DBCMD/2001  Workarea not in use: DBAPPEND");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.stderr_text,
            "\r\nError DBCMD/2001  Workarea not in use: DBAPPEND"
            "\r\nCalled from DBAPPEND(0)  \r\nCalled from TAVIX(28)  ");
  std::vector<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(".")) after.push_back(e.path().string());
  EXPECT_EQ(after, before);
  p.expect_inputs_unchanged();
  // The directory free again, the next run goes as any.
  EXPECT_EQ(p.run("1").status, 0);
}

}  // namespace
}  // namespace tavix::testing
