// Whole runs cancelled at many moments, in process.
//
// The break flag is raised as the run makes its Nth file call (any kind),
// which a signal handler would do at that moment; the program takes it up
// at its next keyboard poll. Whatever the moment: the run ends through the
// end of the run with the status of a cancelled run and the "Cancelled at: "
// report, every table is closed, none is left claiming to be complete when
// it is not, and the input tables are as they were.
#include <gtest/gtest.h>

#include "analysis/fault_plan.h"
#include "analysis/file_checks.h"
#include "analysis/program_run.h"
#include "console/cancel.h"

namespace tavix::testing {
namespace {

long g_calls = 0;
long g_break_at = 0;

void break_at_call(Op, long, const std::string&) {
  if (++g_calls == g_break_at) g_break_signal = 1;
}

void cancel_at_spread(const DataSet& data, const std::string& keys, int positions) {
  ProgramRun p(data);
  const std::size_t total = enumerate(p, keys).size();
  ASSERT_GT(total, 100u);
  int cancelled = 0;
  for (int i = 0; i < positions; ++i) {
    // Spread over the run, denser at its start where the preparation is.
    const long at = 1 + static_cast<long>(total * (i * i) / (positions * positions));
    SCOPED_TRACE("break at file call " + std::to_string(at) + " of " + std::to_string(total));
    p.clean();
    faults::reset();
    g_calls = 0;
    g_break_at = at;
    faults::observe(&break_at_call);
    RunResult r = p.run(keys);
    if (r.status == kCancelStatus) {
      ++cancelled;
      EXPECT_EQ(r.stderr_text.rfind("\r\nCancelled at: ", 0), 0u) << r.stderr_text;
      EXPECT_TRUE(ends_with(r.stderr_text, "\r\n")) << r.stderr_text;
    } else {
      // Raised after the last poll of the run: it ended before noticing.
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.stderr_text, "");
    }
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.left_open.empty()) << ::testing::PrintToString(r.left_open);
    std::vector<std::string> broken = broken_files(p.input_tables());
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
    p.expect_inputs_unchanged();
  }
  EXPECT_GE(cancelled, positions - 2);
}

TEST(Interrupt, CancelledAnywhereLeavesEveryTableClosedAndWhole) {
  cancel_at_spread(small_data(), "1", 40);
}

TEST(Interrupt, CancelledInTheDiversityWindow) {
  cancel_at_spread(small_data_with_similarities(), "2", 12);
}

}  // namespace
}  // namespace tavix::testing
