// Whole runs of the program in process: how a run ends and what it leaves.
#include "analysis/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "analysis/file_checks.h"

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
  EXPECT_EQ(r.errors[0].error.oscode, 32);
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

}  // namespace
}  // namespace tavix::testing
