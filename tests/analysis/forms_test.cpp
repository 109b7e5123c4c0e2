// The set-level paths held against the statements they stand for: small
// random data sets with the awkward cases of real data (deleted records,
// blank and repeated patent numbers, classification records of unknown
// patents, codes in lower case, after a blank or naming no class, numeric
// and character NR, years without patents, windows of 0 to 9 years), each
// run both ways in process. Every file, the screen, the status and the
// errors must be the same; so must the variables and the work areas each
// time a loop with a set-level form is come to, which is where what the
// loops before it left shows. With the setting that forces the statements
// no set-level path may run, and without it every path that was come to
// must have run set-level, the three loops every time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/program_run.h"
#include "forms/forms.h"
#include "forms/names.h"
#include "table/dbf.h"
#include "table/setlevel.h"
#include "table/visibility.h"

namespace tavix::testing {
namespace {

std::map<std::string, std::string> files_here() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    files[e.path().filename().string()] = read_file(e.path().filename().string());
  return files;
}

std::string describe(const Value& v) {
  char buf[64];
  if (v.is_nil()) return "nil";
  if (v.is_chr()) return "'" + v.text() + "'";
  if (v.is_log()) return v.log_value() ? ".T." : ".F.";
  if (v.is_num()) {
    if (v.is_int())
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.int_value()));
    else
      std::snprintf(buf, sizeof buf, "%.17g", v.real_value());
    return std::string(buf) + "/" + std::to_string(v.width()) + "." + std::to_string(v.decimals()) +
           (v.is_int() ? "i" : "r");
  }
  return "date";
}

// What the procedures' variables and the work areas hold: all that a loop
// leaves for the statements after it. An area waiting for its repositioning
// shows as pending, whatever it stood on before: where it lands follows from
// its parent's record, which is compared.
std::string state_now(const char* form) {
  using namespace names;
  std::string s = std::string(form) + ":";
  for (Symbol v : {NRYEARS, ENDYEAR, NYEAR, VYEAR, VNR, VRECNO, N, VIPC3, VIPC4, VSUM, VCOUNT,
                   VRECNO2, VCOUNT2, H, VCOS, D, D3, D4}) {
    const Value* value = static_cast<const MemVars&>(memvars()).find(v);
    s += " " + symbol_name(v) + "=" + (value != nullptr ? describe(*value) : "-");
  }
  s += " current=" + std::to_string(current_area_number());
  for (int n = 1; n <= 7; ++n) {
    WorkArea* a = area_if_made(n);
    if (a == nullptr || !a->in_use()) continue;
    s += " [" + std::to_string(n) + " " + a->table->file_name();
    if (a->pending != nullptr) {
      s += " pending]";
      continue;
    }
    s += " r" + std::to_string(a->table->recno()) + (a->eof ? " eof" : "") +
         (a->bof ? " bof" : "") + (a->found ? " found" : "") + (a->moved_top ? " top" : "") +
         (a->moved_bottom ? " bottom" : "") + "]";
  }
  return s;
}

std::vector<std::string>* g_states = nullptr;

void note_state(const char* form) {
  if (g_states != nullptr) g_states->push_back(state_now(form));
}

struct FormRun {
  RunResult result;
  SetLevelCounts counts;
  std::vector<std::string> states;
  std::map<std::string, std::string> files;
};

FormRun run_as(ProgramRun& p, const std::string& keys, bool statements) {
  if (statements)
    setenv("TAVIX_STATEMENT_FORMS", "1", 1);
  else
    unsetenv("TAVIX_STATEMENT_FORMS");
  p.clean();
  set_level_counts() = {};
  FormRun f;
  g_states = &f.states;
  forms::observe_seams(note_state);
  // The filter skip by class takes small tables too, so that it runs here.
  set_filter_classes_from(0);
  f.result = p.run(keys);
  set_filter_classes_from(kFilterClassesFrom);
  forms::observe_seams(nullptr);
  g_states = nullptr;
  f.counts = set_level_counts();
  f.files = files_here();
  unsetenv("TAVIX_STATEMENT_FORMS");
  read_form_setting();
  return f;
}

const char* const kPathNames[kSetLevelPaths] = {"window walk",     "pair loop",   "year skip",
                                                "DBEVAL by class", "bulk append", "filter skip"};

// `loops`: the data let the three loops run set-level.
void expect_same_runs(const FormRun& statements, const FormRun& set_level, bool loops = true) {
  for (int i = 0; i < kSetLevelPaths; ++i) {
    SCOPED_TRACE(kPathNames[i]);
    EXPECT_EQ(statements.counts.ran[static_cast<std::size_t>(i)], 0u);
  }
  // The three loops: each ran set-level every time the statements ran it.
  for (SetLevelPath loop :
       {SetLevelPath::WindowWalk, SetLevelPath::PairLoop, SetLevelPath::YearSkip}) {
    const auto i = static_cast<std::size_t>(loop);
    SCOPED_TRACE(kPathNames[i]);
    EXPECT_EQ(set_level.counts.come_to[i], statements.counts.come_to[i]);
    if (loops) {
      EXPECT_EQ(set_level.counts.ran[i], set_level.counts.come_to[i]);
    }
  }

  EXPECT_EQ(set_level.result.status, statements.result.status);
  EXPECT_EQ(set_level.result.stderr_text, statements.result.stderr_text);
  EXPECT_EQ(set_level.result.errors.size(), statements.result.errors.size());
  EXPECT_TRUE(set_level.result.transcript == statements.result.transcript);
  ASSERT_EQ(set_level.states.size(), statements.states.size());
  for (std::size_t i = 0; i < statements.states.size(); ++i)
    EXPECT_EQ(set_level.states[i], statements.states[i]) << "at the loop come to " << i + 1;
  ASSERT_EQ(set_level.files.size(), statements.files.size());
  for (const auto& [name, bytes] : statements.files) {
    auto it = set_level.files.find(name);
    ASSERT_NE(it, set_level.files.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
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
  expect_same_runs(run_as(p, keys, true), run_as(p, keys, false));
}

INSTANTIATE_TEST_SUITE_P(RandomData, Forms, ::testing::Range(0, 16));

// Every set-level path there is runs in a run of ordinary data, and none
// with the setting that forces the statements.
TEST(FormsOnOrdinaryData, EverySetLevelPathRunsOneWayAndNoneTheOther) {
  ProgramRun p(small_data_with_similarities());
  const FormRun statements = run_as(p, "1", true);
  const FormRun set_level = run_as(p, "1", false);
  for (int i = 0; i < kSetLevelPaths; ++i) {
    SCOPED_TRACE(kPathNames[i]);
    EXPECT_GT(statements.counts.come_to[static_cast<std::size_t>(i)], 0u);
    EXPECT_GT(set_level.counts.ran[static_cast<std::size_t>(i)], 0u);
  }
  expect_same_runs(statements, set_level);
}

// ipc.dbf with its field WEIGHT renamed WEIGHX: a base map without WEIGHT.
void rename_weight(const std::string& dir) {
  const std::string path = dir + "/ipc.dbf";
  std::string bytes = read_file(path);
  const std::size_t at = bytes.find(std::string("WEIGHT\0", 7));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] = 'X';
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Without WEIGHT in ipc.dbf, WEIGHT := 0 and the weighting's additions
// assign a memory variable (a name that is no field of the current table
// is one): the declarations of the blocks that say they assign the field do
// not hold, and the statements run, in debug builds as in release ones, and
// the run ends as a success (the files it leaves: e2e/test_bad_input.py).
TEST(FormsWithoutWeight, TheStatementsRunAndTheRunEndsWell) {
  DataSet data({"--patents", "150", "--years", "2", "--seed", "11"}, true);
  rename_weight(data.dir());
  ProgramRun p(data);
  const FormRun statements = run_as(p, "1", true);
  const FormRun set_level = run_as(p, "1", false);
  EXPECT_EQ(statements.result.status, 0);
  EXPECT_TRUE(statements.result.errors.empty());
  EXPECT_EQ(set_level.counts.ran[static_cast<std::size_t>(SetLevelPath::WindowWalk)], 0u);
  expect_same_runs(statements, set_level, false);
}

// Field `name` of record `record` (from 1) of a table file written as
// `text`, right-aligned in the field as a number is: the bytes another
// program may have left.
void set_field_text(const std::string& path, const std::string& name, std::uint32_t record,
                    const std::string& text) {
  std::string bytes = read_file(path);
  ASSERT_GT(bytes.size(), 32u);
  auto le16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const std::size_t header = le16(8);
  const std::size_t record_length = le16(10);
  std::size_t offset = 1;
  for (std::size_t d = 32; d + 32 <= header && bytes[d] != '\r'; d += 32) {
    const std::size_t length = static_cast<unsigned char>(bytes[d + 16]);
    if (std::string(bytes.data() + d) == name) {
      ASSERT_LE(text.size(), length);
      const std::size_t at = header + (record - 1) * record_length + offset;
      ASSERT_LE(at + length, bytes.size());
      bytes.replace(at, length, std::string(length - text.size(), ' ') + text);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      return;
    }
    offset += length;
  }
  FAIL() << "no field " << name << " in " << path;
}

// NR of other types and widths in the two tables, with the values real
// tables bring that make the seek's key and the test's == part ways: values
// that round to the same key in the other table's shape, values too wide
// for it, 0, blank and negative zero, negative numbers. The walk must run
// set-level and leave what the statements leave.
struct NrShape {
  const char* name;
  std::vector<std::string> args;
  // (table, record, NR text)
  std::vector<std::tuple<const char*, std::uint32_t, std::string>> texts;
};

void PrintTo(const NrShape& shape, std::ostream* os) {
  *os << shape.name;
}

// The data set of a shape, of `patents` patents.
std::unique_ptr<DataSet> shape_data(const NrShape& shape, int patents) {
  std::vector<std::string> args{"--patents", std::to_string(patents), "--years", "4", "--seed",
                                "7",         "--blank-nr-intclass",   "2"};
  args.insert(args.end(), shape.args.begin(), shape.args.end());
  auto data = std::make_unique<DataSet>(args, true);
  for (const auto& [table, record, text] : shape.texts)
    set_field_text(data->dir() + "/" + table, "NR", record, text);
  return data;
}

class FormsOnNrShapes : public ::testing::TestWithParam<NrShape> {};

TEST_P(FormsOnNrShapes, TheWalkRunsSetLevelAndLeavesTheSameBytes) {
  const std::unique_ptr<DataSet> data = shape_data(GetParam(), 120);
  ProgramRun p(*data);
  for (const char* keys : {"1", "3"}) {
    SCOPED_TRACE(keys);
    expect_same_runs(run_as(p, keys, true), run_as(p, keys, false));
  }
}

// The same where the patents and classification records are too large to
// be held in memory whole (the limit lowered below them, above the base
// map, which the sums hold whole): the walk reads the numbers a block at a
// time and still runs set-level.
class FormsOnNrShapesNotHeld : public ::testing::TestWithParam<NrShape> {};

TEST_P(FormsOnNrShapesNotHeld, TheWalkRunsSetLevelAndLeavesTheSameBytes) {
  constexpr std::uint64_t kHeldUpTo = 96 * 1024;
  const std::unique_ptr<DataSet> data = shape_data(GetParam(), 2000);
  for (const char* table : {"ti.dbf", "intclass.dbf"})
    ASSERT_GT(std::filesystem::file_size(data->dir() + "/" + table), kHeldUpTo) << table;
  ASSERT_LT(std::filesystem::file_size(data->dir() + "/ipc.dbf"), kHeldUpTo);
  struct Limit {
    Limit() { Table::hold_whole_up_to(kHeldUpTo); }
    ~Limit() { Table::hold_whole_up_to(Table::kWholeTableBytes); }
  } limit;
  ProgramRun p(*data);
  expect_same_runs(run_as(p, "3", true), run_as(p, "3", false));
}

// gendata numbers the patents from 1000001 on, in filing order.
const std::vector<std::tuple<const char*, std::uint32_t, std::string>> kEdgeTexts = {
    {"intclass.dbf", 4, "100000000100"},  // too wide for N 9: its key is all "*"
    {"intclass.dbf", 5, "0"},
    {"intclass.dbf", 6, ""},    // blank: 0
    {"intclass.dbf", 7, "-0"},  // negative zero: 0
    {"intclass.dbf", 8, "-1000003"},
    {"ti.dbf", 9, "-1000003"},
};

const NrShape kNrShapes[] = {
    NrShape{"N9N12", {"--nr-ti", "N9", "--nr-intclass", "N12"}, kEdgeTexts},
    NrShape{"N12N9", {"--nr-ti", "N12", "--nr-intclass", "N9", "--negative-nr", "5"}, {}},
    // Decimals in the classification records: 1000001.40 seeks the key
    // of 1000001, 1000001.50 that of 1000002; neither is equal to it.
    NrShape{"N9N12d2",
            {"--nr-ti", "N9", "--nr-intclass", "N12.2", "--fractional-nr", "3"},
            {{"intclass.dbf", 4, "1000001.40"},
             {"intclass.dbf", 5, "1000001.50"},
             {"intclass.dbf", 6, "1000002.00"},
             {"intclass.dbf", 7, "-0.00"},
             {"intclass.dbf", 8, "0.00"},
             {"intclass.dbf", 9, "9999999999"}}},
    // Decimals in the patents: a fraction there is never sought.
    NrShape{"N12d2N9",
            {"--nr-ti", "N12.2", "--nr-intclass", "N9"},
            {{"ti.dbf", 3, "1000003.40"}, {"ti.dbf", 4, "-0.00"}, {"intclass.dbf", 5, "0"}}},
    NrShape{"N12d1N12d1",
            {"--nr-ti", "N12.1", "--nr-intclass", "N12.1", "--fractional-nr", "4"},
            {{"ti.dbf", 2, "1000002.5"}, {"intclass.dbf", 4, "1000002.50"}}},
    NrShape{"C10C12", {"--nr-intclass", "C12"}, {}}, NrShape{"C12C10", {"--nr-ti", "C12"}, {}}};

std::string shape_name(const ::testing::TestParamInfo<NrShape>& shape_info) {
  return shape_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FormsOnNrShapes, ::testing::ValuesIn(kNrShapes), shape_name);
// The numeric shapes of other widths or decimals: the values are read.
INSTANTIATE_TEST_SUITE_P(Shapes, FormsOnNrShapesNotHeld,
                         ::testing::ValuesIn(std::begin(kNrShapes), std::begin(kNrShapes) + 5),
                         shape_name);

}  // namespace
}  // namespace tavix::testing
