// The set-level forms of the window walk and of the diversity's pair loop,
// held against the statements they stand for: small random data sets with
// the awkward cases of real data (deleted records, blank and repeated patent
// numbers, classification records of unknown patents, codes in lower case,
// after a blank or naming no class, numeric and character NR, years without
// patents, windows of 0 to 9 years), each run both ways in process. Every
// file, the screen, the status and the errors must be the same, and every
// walk that the statements ran must have run set-level in the other run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/forms.h"
#include "analysis/program_run.h"

namespace tavix::testing {
namespace {

std::map<std::string, std::string> files_here() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    files[e.path().filename().string()] = read_file(e.path().filename().string());
  return files;
}

struct FormRun {
  RunResult result;
  FormCounts counts;
  std::map<std::string, std::string> files;
};

FormRun run_as(ProgramRun& p, const std::string& keys, bool statements) {
  if (statements)
    setenv("TAVIX_STATEMENT_FORMS", "1", 1);
  else
    unsetenv("TAVIX_STATEMENT_FORMS");
  p.clean();
  form_counts() = {};
  FormRun f;
  f.result = p.run(keys);
  f.counts = form_counts();
  f.files = files_here();
  unsetenv("TAVIX_STATEMENT_FORMS");
  return f;
}

// gendata's options for one random data set.
std::vector<std::string> random_data(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int years = 1 + pick(6);
  std::vector<std::string> args{"--patents", std::to_string(40 + pick(260)),
                                "--years",   std::to_string(years),
                                "--seed",    std::to_string(1 + pick(100000))};
  // Years without patents lie between the first and the last.
  if (years >= 3 && pick(3) == 0)
    args.insert(args.end(), {"--empty-years", std::to_string(1 + pick(years - 2))});
  if (pick(3) == 0) args.push_back("--numeric-nr");
  if (pick(3) == 0) args.insert(args.end(), {"--shuffle-blocks", std::to_string(2 + pick(30))});
  // One of the code cases, which exclude each other.
  const char* codes[] = {"--unknown-codes", "--lower-codes", "--three-char-codes",
                         "--blank-lead-codes"};
  if (pick(2) == 0) args.insert(args.end(), {codes[pick(4)], std::to_string(1 + pick(8)) + "%"});
  for (const char* c :
       {"--blank-nr-intclass", "--blank-nr-ti", "--blank-dates", "--no-code-patents",
        "--orphan-codes", "--duplicate-nr", "--deleted-ti", "--deleted-intclass", "--deleted-ipc"})
    if (pick(3) == 0) args.insert(args.end(), {c, std::to_string(1 + pick(6))});
  return args;
}

// One random data set and answer per case, seeded by the case's number.
class Forms : public ::testing::TestWithParam<int> {};

TEST_P(Forms, SetLevelAndStatementFormsLeaveTheSameBytes) {
  std::mt19937 rng(20261231u + static_cast<unsigned>(GetParam()));
  const char* answers[] = {"1", "2", "3", "0", "9", "x", "\r"};
  const std::vector<std::string> args = random_data(rng);
  const bool similarities = rng() % 4 != 0;
  const std::string keys = answers[rng() % 7];
  std::string described = "keys '" + keys + "'" + (similarities ? "" : ", no similarities");
  for (const std::string& a : args) described += " " + a;
  SCOPED_TRACE(described);
  DataSet data(args, similarities);
  ProgramRun p(data);
  const FormRun statements = run_as(p, keys, true);
  const FormRun set_level = run_as(p, keys, false);

  EXPECT_EQ(statements.counts.set_level, 0);
  EXPECT_EQ(set_level.counts.set_level, statements.counts.statements);
  EXPECT_EQ(set_level.counts.statements, 0);

  EXPECT_EQ(set_level.result.status, statements.result.status);
  EXPECT_EQ(set_level.result.stderr_text, statements.result.stderr_text);
  EXPECT_EQ(set_level.result.errors.size(), statements.result.errors.size());
  EXPECT_TRUE(set_level.result.transcript == statements.result.transcript);
  ASSERT_EQ(set_level.files.size(), statements.files.size());
  for (const auto& [name, bytes] : statements.files) {
    auto it = set_level.files.find(name);
    ASSERT_NE(it, set_level.files.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(RandomData, Forms, ::testing::Range(0, 16));

}  // namespace
}  // namespace tavix::testing
