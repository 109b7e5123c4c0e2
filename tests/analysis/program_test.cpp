// Whole runs of the program in process: how a run ends and what it leaves.
#include "analysis/program_run.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavix::testing
