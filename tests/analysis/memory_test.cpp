// Memory running out anywhere in a whole run, in both forms of its loops.
//
// A run on a small data set is counted (every allocation the program
// makes); then the program runs again with one allocation failing, for
// allocations spread over the run and for every one of its last stretch
// (the close-down and the end of the run). After the failure memory stays
// short (alloc_faults.h): no room at all, or what the program's reserve
// gives. Every run ends either as a run with memory ends (status 0, the
// same files) or with "Memory low" and status 1; never otherwise, and
// every table it leaves holds together and reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "analysis/alloc_faults.h"
#include "analysis/file_checks.h"
#include "analysis/program_run.h"

namespace tavix::testing {
namespace {

long g_fail_at = 0;
long g_room = 0;
long g_counted = 0;

void around(bool starting) {
  if (starting)
    alloc::start(g_fail_at, g_room);
  else
    g_counted = alloc::stop();
}

std::map<std::string, std::string> files_here() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    files[e.path().filename().string()] = read_file(e.path().filename().string());
  return files;
}

// The allocations to fail: `spread` of them evenly over the run, and each
// of the last `tail`.
std::vector<long> chosen(long total, long spread, long tail) {
  std::vector<long> at;
  for (long i = 1; i <= spread; ++i) at.push_back(std::max(1L, total * i / (spread + 1)));
  for (long n = std::max(1L, total - tail + 1); n <= total; ++n) at.push_back(n);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

void sweep(bool statements) {
  SCOPED_TRACE(statements ? "the statement forms" : "the set-level forms");
  if (statements)
    setenv("TAVIX_STATEMENT_FORMS", "1", 1);
  else
    unsetenv("TAVIX_STATEMENT_FORMS");
  const DataSet& data = small_data_with_similarities();
  ProgramRun p(data);
  p.around_program = &around;
  g_fail_at = 0;
  ASSERT_EQ(p.run("2").status, 0);
  const long total = g_counted;
  const std::map<std::string, std::string> clean = files_here();
  ASSERT_GT(total, 500);  // the run allocates enough to be worth sweeping

  int low = 0;
  int placed = 0;
  int turn = 0;
  for (long n : chosen(total, 120, 150)) {
    // Now no room at all after the failure, now what the reserve gives.
    g_room = turn++ % 2 == 0 ? 0 : 1L << 20;
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) +
                 " fails, then room for " + std::to_string(g_room) + " bytes");
    p.clean();
    g_fail_at = n;
    RunResult r = p.run("2");
    EXPECT_TRUE(r.left_open.empty()) << ::testing::PrintToString(r.left_open);
    if (r.status == 0) {
      EXPECT_TRUE(files_here() == clean) << "status 0, and the files differ from a run with memory";
      EXPECT_EQ(r.stderr_text, "");
    } else {
      ++low;
      EXPECT_EQ(r.status, 1);
      const std::string report = "\r\nUnrecoverable error 9010: Memory low\r\n";
      EXPECT_EQ(r.stderr_text.substr(0, report.size()), report) << r.stderr_text;
      // With room, the report names where memory ran out (when that was in
      // a procedure or an operation: not in the end of the run's last steps).
      if (g_room > 0 && r.stderr_text.find("\nCalled from TAVIX(") != std::string::npos) ++placed;
    }
    const auto& inputs = p.input_tables();
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() != ".dbf" ||
          std::find(inputs.begin(), inputs.end(), name) != inputs.end())
        continue;
      FileCheck c = check_table_file(name);
      EXPECT_EQ(c.state, FileState::Whole) << name << ": " << c.why;
    }
    EXPECT_TRUE(broken_files(inputs).empty()) << ::testing::PrintToString(broken_files(inputs));
    p.expect_inputs_unchanged();
  }
  EXPECT_GT(low, 100);
  EXPECT_GT(placed, 20);
  g_fail_at = 0;
  unsetenv("TAVIX_STATEMENT_FORMS");
}

TEST(MemoryLow, AnAllocationThatFailsAnywhereEndsWithMemoryLowAndWholeTables) {
  sweep(false);
  sweep(true);
}

}  // namespace
}  // namespace tavix::testing
