// Failing every file operation of a whole run, one at a time.
//
// A run on a small data set is enumerated (every open, create, read, write,
// flush, truncate, close and remove, with its file and call levels); then
// the program runs again for each chosen operation with that one failing,
// and the alert it raises is answered. For every failure: the error raised
// is the one the failing layer names (or none, for the raw file primitives
// and line output), nothing crashes, the run ends through the end of the
// run with every table closed, no table or index file is left claiming to
// be complete when it is not, and the input tables are as they were.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "analysis/fault_plan.h"
#include "analysis/file_checks.h"
#include "analysis/program_run.h"
#include "console/errorsys.h"
#include "support/error_recorder.h"

namespace tavix::faults {
// The test run lists an operation by its name, not as the bytes of the enum.
static void PrintTo(Op op, std::ostream* os) {
  *os << testing::op_name(op);
}
}  // namespace tavix::faults

namespace tavix::testing {
namespace {

// The events of a run on a data set, enumerated once per test program.
const std::vector<FileEvent>& events_of(const DataSet& data, const std::string& keys = "1") {
  static std::map<std::pair<const DataSet*, std::string>, std::vector<FileEvent>> cache;
  auto it = cache.find({&data, keys});
  if (it == cache.end()) {
    ProgramRun p(data);
    it = cache.emplace(std::make_pair(&data, keys), enumerate(p, keys)).first;
  }
  return it->second;
}

// The files a run without faults leaves, by name.
std::map<std::string, std::string> clean_outputs(const DataSet& data,
                                                 const std::string& keys = "1") {
  static std::map<std::pair<const DataSet*, std::string>, std::map<std::string, std::string>> cache;
  auto it = cache.find({&data, keys});
  if (it == cache.end()) {
    ProgramRun p(data);
    EXPECT_EQ(p.run(keys).status, 0);
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("."))
      files[e.path().filename().string()] = read_file(e.path().filename().string());
    it = cache.emplace(std::make_pair(&data, keys), std::move(files)).first;
  }
  return it->second;
}

// Runs the program with the fault armed; `seen` gets the path the failing
// call was made on, to show that the run took the same course up to it.
RunResult inject(ProgramRun& p, const Fault& f, const std::string& answers, std::string& seen,
                 const std::string& keys = "1") {
  static std::string* s_seen = nullptr;
  static long s_nth = 0;
  static Op s_op = Op::Open;
  p.clean();
  faults::reset();
  seen.clear();
  s_seen = &seen;
  s_nth = f.event.nth;
  s_op = f.event.op;
  faults::observe([](Op op, long nth, const std::string& path) {
    if (op == s_op && nth == s_nth) *s_seen = path;
  });
  faults::arm(f.event.op, f.event.nth, f.err, f.short_count);
  return p.run(keys, answers);
}

std::string first_errors(const RunResult& r) {
  std::string s;
  for (const HandedOver& h : r.errors)
    s += "\n  " + error_message(h.error) + " os " + std::to_string(h.error.oscode) +
         (h.error.can_retry ? " retry" : "") + (h.error.can_default ? " default" : "") + " at " +
         h.stack;
  return s.empty() ? " none" : s;
}

// The checks every run with a fault must pass, whatever the answer: every
// table the run leaves holds together (its header counts the whole records
// the file holds, the end-of-file mark after them), whatever failed.
void check_aftermath(ProgramRun& p, const RunResult& r) {
  EXPECT_TRUE(r.left_open.empty())
      << "tables left open by the end of the run: " << ::testing::PrintToString(r.left_open);
  std::vector<std::string> broken = broken_files(p.input_tables());
  EXPECT_TRUE(broken.empty()) << "files claiming to be complete that are not: "
                              << ::testing::PrintToString(broken);
  const auto& inputs = p.input_tables();
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (!ends_with(name, ".dbf") || std::find(inputs.begin(), inputs.end(), name) != inputs.end())
      continue;
    FileCheck c = check_table_file(name);
    EXPECT_EQ(c.state, FileState::Whole) << name << ": " << c.why;
  }
  p.expect_inputs_unchanged();
}

// The error raised first is the expected one; answered with Quit, the run
// ends with status 1 and the error report.
void check_quit(ProgramRun& p, const Fault& f, const std::string& keys = "1") {
  const Expected x = expected(f);
  SCOPED_TRACE(f.describe() + " -> expected " + x.describe());
  std::string seen;
  RunResult r = inject(p, f, "q", seen, keys);
  ASSERT_EQ(seen, f.event.path) << "the run took another course";
  if (x.none || (x.or_none && r.errors.empty())) {
    EXPECT_TRUE(r.errors.empty()) << "errors:" << first_errors(r);
    if (x.reported.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.stderr_text, "");
    } else {
      // The run went on, and does not end as a success.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.stderr_text, "\r\n" + x.reported + "\r\n");
    }
  } else {
    ASSERT_FALSE(r.errors.empty()) << "no error was raised";
    const HandedOver& h = r.errors.front();
    const Error& e = h.error;
    EXPECT_TRUE(is_error(e, {.subsystem = x.subsystem,
                             .gencode = x.gencode,
                             .subcode = x.subcode,
                             .filename = x.file,
                             .oscode = x.oscode,
                             .can_retry = x.retry,
                             .can_default = x.deflt}))
        << first_errors(r);
    EXPECT_TRUE(h.shown);
    EXPECT_EQ(h.key, 'q');
    EXPECT_EQ(r.status, 1);
    std::string report = "\r\n" + error_message(e);
    if (e.oscode != 0) report += " " + system_error_text(e);
    EXPECT_EQ(r.stderr_text.substr(0, report.size()), report);
  }
  check_aftermath(p, r);
}

class EveryOperation : public ::testing::TestWithParam<Op> {};

// The kinds that are few: every one of them fails once.
TEST_P(EveryOperation, FailsWithTheErrorItsLayerNames) {
  const DataSet& data = small_data();
  const std::vector<FileEvent>& events = events_of(data);
  ProgramRun p(data);
  std::vector<FileEvent> chosen = choose(events, GetParam(), 400);
  ASSERT_FALSE(chosen.empty());
  for (std::size_t i = 0; i < chosen.size(); ++i)
    check_quit(p, Fault{chosen[i], rotating_errno(i), false});
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryOperation,
                         ::testing::Values(Op::Open, Op::Create, Op::Flush, Op::Truncate, Op::Close,
                                           Op::Remove),
                         [](const auto& param_info) {
                           return std::string(op_name(param_info.param));
                         });

// The first window of records appended to ti2.dbf fails to reach the
// file: the end of the run must not then write a header that counts them.
TEST(Faults, RecordsThatNeverReachedTheFileAreNotCounted) {
  const DataSet& data = small_data();
  const std::vector<FileEvent>& events = events_of(data);
  auto at = std::find_if(events.begin(), events.end(), [](const FileEvent& e) {
    return e.op == Op::Write && e.path == "ti2.dbf" && e.in("DBEVAL");
  });
  ASSERT_NE(at, events.end());
  ProgramRun p(data);
  std::string seen;
  RunResult r = inject(p, Fault{*at, EIO, false}, "q", seen);
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(error_message(r.errors[0].error), "Error DBFNTX/1011  Write error: ti2.dbf");
  // The table stays as it was made: a header that counts no records.
  const std::string ti2 = read_file("ti2.dbf");
  ASSERT_GE(ti2.size(), 8u);
  EXPECT_EQ(get_le32(reinterpret_cast<const unsigned char*>(ti2.data()) + 4), 0u);
  EXPECT_NE(check_table_file("ti2.dbf").state, FileState::Broken);
  check_aftermath(p, r);
}

// A Quit ends the run while rao.dbf holds a record not yet written; then,
// as the end of the run closes the tables, a write, cut or flush of each
// one fails in turn and is quit too. The tables after it must still be
// written and closed.
TEST(Faults, EveryTableIsClosedWhenClosingOneFailsAtTheEnd) {
  const DataSet& data = small_data_with_similarities();
  const std::vector<FileEvent>& events = events_of(data);
  // The second window's open of intclass.dbf.
  std::vector<FileEvent> opens;
  for (const FileEvent& e : events)
    if (e.op == Op::Open && e.path == "intclass.dbf") opens.push_back(e);
  ASSERT_EQ(opens.size(), 2u);
  const FileEvent first = opens[1];

  ProgramRun p(data);
  // The course of the run with that failure alone, to the end of the run.
  detail::Recorder rec;
  detail::g_recorder = &rec;
  p.clean();
  faults::reset();
  faults::observe(&detail::record_event);
  faults::arm(Op::Open, first.nth, EIO);
  RunResult alone = p.run("1", "q");
  detail::g_recorder = nullptr;
  ASSERT_EQ(alone.status, 1);
  EXPECT_TRUE(alone.left_open.empty());
  std::vector<FileEvent> closing;
  for (const FileEvent& e : rec.events)
    if ((e.op == Op::Flush || e.op == Op::Write || e.op == Op::Truncate) &&
        e.levels == std::vector<std::string>{"DBCLOSEALL(0)"})
      closing.push_back(e);
  ASSERT_GE(closing.size(), 4u);

  for (const FileEvent& f : closing) {
    SCOPED_TRACE("then " + (Fault{f, EIO, false}).describe());
    p.clean();
    faults::reset();
    faults::arm(Op::Open, first.nth, EIO);
    faults::arm(f.op, f.nth, EIO);
    RunResult r = p.run("1", "qq");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.errors.size(), 2u) << first_errors(r);
    EXPECT_EQ(error_message(r.errors[1].error), "Error DBFNTX/1011  Write error: " + f.path);
    check_aftermath(p, r);
    if (f.path != "rao.dbf") {
      // The record IPC_RAO appended for the first window reached the file.
      FileCheck c = check_table_file("rao.dbf");
      EXPECT_EQ(c.state, FileState::Whole) << c.why;
      EXPECT_EQ(read_file("rao.dbf").size(), 32u + 3 * 32 + 2 + 21 + 1);  // one record
    }
  }
}

// The steps that make a table's file agree with its header: every rewrite
// of a header, every end-of-file mark written after the records and every
// cut of a table fails once (writes now with an error, now short). The run
// ends with the write error, and each table is still whole: the close puts
// back together what the failed step left.
TEST(Faults, EveryHeaderRewriteEndMarkAndCutOfATableFailsOnce) {
  for (const DataSet* data : {&small_data(), &small_data_with_similarities()}) {
    ProgramRun p(*data);
    const std::string keys = data == &small_data() ? "1" : "2";
    std::vector<FileEvent> chosen;
    for (const FileEvent& e : events_of(*data, keys)) {
      if (!ends_with(e.path, ".dbf")) continue;
      const bool header = e.op == Op::Write && e.offset == 0 && e.length == 32;
      const bool end_mark = e.op == Op::Write && e.length == 1;
      const bool cut = e.op == Op::Truncate;
      if (header || end_mark || cut) chosen.push_back(e);
    }
    ASSERT_GE(chosen.size(), 10u);
    for (std::size_t i = 0; i < chosen.size(); ++i)
      check_quit(
          p, Fault{chosen[i], i % 2 == 0 ? EIO : ENOSPC, chosen[i].op == Op::Write && i % 4 == 3},
          keys);
  }
}

// Reads and writes are many: per site (file, operation, statement) the
// first, one in the middle and the last fail, with an error or, every
// fourth, a short count.
class EveryTransferSite : public ::testing::TestWithParam<Op> {};

TEST_P(EveryTransferSite, FailsWithTheErrorItsLayerNames) {
  const DataSet& data = small_data();
  const std::vector<FileEvent>& events = events_of(data);
  ProgramRun p(data);
  std::vector<FileEvent> chosen = choose(events, GetParam(), 0);
  ASSERT_FALSE(chosen.empty());
  for (std::size_t i = 0; i < chosen.size(); ++i)
    check_quit(p, Fault{chosen[i], rotating_errno(i), i % 4 == 3});
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryTransferSite, ::testing::Values(Op::Read, Op::Write),
                         [](const auto& param_info) {
                           return std::string(op_name(param_info.param));
                         });

// One event per site whose failure offers `choice` (Retry or Default).
std::vector<FileEvent> offering(const std::vector<FileEvent>& events, bool retry) {
  std::vector<FileEvent> out;
  std::set<std::string> sites;
  for (const FileEvent& e : events) {
    Expected x = expected(Fault{e, EIO, false});
    if (x.none || !(retry ? x.retry : x.deflt)) continue;
    if (sites.insert(std::string(op_name(e.op)) + " " + e.site()).second) out.push_back(e);
  }
  return out;
}

// Retry, and the operation succeeds the second time: the run ends normally
// and leaves exactly the files of a run without the failure.
TEST(Faults, RetryThatSucceedsLeavesWhatACleanRunLeaves) {
  const DataSet& data = small_data();
  const std::map<std::string, std::string> clean = clean_outputs(data);
  ProgramRun p(data);
  std::vector<FileEvent> chosen = offering(events_of(data), true);
  ASSERT_FALSE(chosen.empty());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Fault f{chosen[i], rotating_errno(i), false};
    SCOPED_TRACE(f.describe());
    std::string seen;
    RunResult r = inject(p, f, "r", seen);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.errors.size(), 1u) << first_errors(r);
    EXPECT_EQ(r.errors[0].key, 'r');
    EXPECT_TRUE(is_error(r.errors[0].error, {.tries = 1}));
    EXPECT_EQ(r.stderr_text, "");
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator("."))
      files[e.path().filename().string()] = read_file(e.path().filename().string());
    EXPECT_TRUE(files == clean) << "the files differ from those of a clean run";
    check_aftermath(p, r);
  }
}

// Default, then Quit for whatever follows: the run goes on past the failed
// operation (to its end, or to a later error), and nothing is left broken.
// Line output and the delimited export go on without their file, so those
// runs end normally.
TEST(Faults, DefaultGoesOnAndLeavesNothingBroken) {
  const DataSet& data = small_data();
  ProgramRun p(data);
  std::vector<FileEvent> chosen = offering(events_of(data), false);
  ASSERT_FALSE(chosen.empty());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Fault f{chosen[i], rotating_errno(i), false};
    const Expected x = expected(f);
    SCOPED_TRACE(f.describe());
    std::string seen;
    RunResult r = inject(p, f, "d", seen);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0].key, 'd');
    EXPECT_TRUE(is_error(r.errors[0].error, {.gencode = x.gencode})) << first_errors(r);
    EXPECT_TRUE(r.status == 0 || r.errors.size() >= 2) << "status " << r.status << first_errors(r);
    if (x.subsystem == "TERM" || x.subsystem == "DELIM") {
      EXPECT_EQ(r.status, 0) << first_errors(r);
      EXPECT_EQ(r.errors.size(), 1u) << first_errors(r);
    }
    check_aftermath(p, r);
  }
}

// The disk fills up, at every write site in turn (the first, one in the
// middle and the last write of each): from there on no file can grow. The
// run never ends with status 0 unless every output is what a run with room
// writes; otherwise it ends with 1 and names the files it could not write.
// Every table it leaves is whole (cut back to its last whole state when
// its records found no room), the inputs are as they were.
// (The diversity's sites, in a run of one window with the similarity
// tables; the rest without them, which is quicker.)
void fill_the_disk_at_every_write(const DataSet& data, const std::string& keys, bool diversity) {
  const std::map<std::string, std::string> clean = clean_outputs(data, keys);
  ProgramRun p(data);
  std::vector<FileEvent> of_interest;
  for (const FileEvent& e : events_of(data, keys))
    if (!diversity || e.path == "rao.dbf" || e.in("IPC_RAO")) of_interest.push_back(e);
  std::vector<FileEvent> chosen = choose(of_interest, Op::Write, 0);
  ASSERT_GE(chosen.size(), diversity ? 2u : 20u);
  for (const FileEvent& at : chosen) {
    SCOPED_TRACE("the disk full from " + (Fault{at, ENOSPC, false}).describe());
    p.clean();
    faults::reset();
    faults::fill_disk(at.nth);
    RunResult r = p.run(keys);  // every alert meets the end of input: Quit
    check_aftermath(p, r);
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      files[name] = read_file(name);
      const auto& inputs = p.input_tables();
      if (ends_with(name, ".dbf") &&
          std::find(inputs.begin(), inputs.end(), name) == inputs.end()) {
        FileCheck c = check_table_file(name);
        EXPECT_EQ(c.state, FileState::Whole) << name << ": " << c.why;
      }
    }
    if (r.status == 0) {
      EXPECT_TRUE(files == clean) << "status 0, and the files differ from those of a run with room";
      EXPECT_EQ(r.stderr_text, "");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    std::size_t named = 0;
    for (std::size_t at_ = r.stderr_text.find("error: "); at_ != std::string::npos;
         at_ = r.stderr_text.find("error: ", at_ + 1)) {
      const std::size_t from = at_ + 7;
      const std::string name =
          r.stderr_text.substr(from, r.stderr_text.find_first_of(" \r", from) - from);
      EXPECT_EQ(clean.count(name), 1u) << "named a file the run does not write: " << name;
      ++named;
    }
    EXPECT_GE(named, 1u) << r.stderr_text;
  }
}

TEST(Faults, AFullDiskAtEveryWriteNeverEndsAsASuccess) {
  fill_the_disk_at_every_write(small_data(), "1", false);
  fill_the_disk_at_every_write(small_data_with_similarities(), "2", true);
}

// IPC_RAO and rao.dbf: the similarity tables opened, the diversity record
// appended and written at the close-down. Every operation on those tables,
// and every operation IPC_RAO makes, fails once (in a run of one window:
// the interval spans both years).
TEST(Faults, DiversityTablesFailWithTheErrorsTheirLayerNames) {
  const DataSet& data = small_data_with_similarities();
  ProgramRun p(data);
  std::vector<FileEvent> of_rao;
  for (const FileEvent& e : events_of(data, "2")) {
    bool rao_file = e.path == "rao.dbf" || e.path == "cos_ipc3.dbf" || e.path == "cos_ipc4.dbf";
    if (e.op != Op::Remove && (rao_file || e.in("IPC_RAO"))) of_rao.push_back(e);
  }
  std::vector<FileEvent> chosen;
  // (Closes raise nothing and take the whole run: the sweep above has them.)
  for (Op op : {Op::Open, Op::Create, Op::Read, Op::Write, Op::Flush, Op::Truncate}) {
    std::vector<FileEvent> c = choose(of_rao, op, 0);
    chosen.insert(chosen.end(), c.begin(), c.end());
  }
  ASSERT_GE(chosen.size(), 10u);
  for (std::size_t i = 0; i < chosen.size(); ++i)
    check_quit(p, Fault{chosen[i], rotating_errno(i), chosen[i].op == Op::Write && i % 2 == 1},
               "2");
}

}  // namespace
}  // namespace tavix::testing
