// Test support: the whole program, run in process.
//
// A ProgramRun is a scratch directory holding a copy of a generated data
// set; run() starts the console on the in-memory back end with scripted
// keys, runs the program as main does (program_start, program_run: TAVIX,
// then the end of the run on every way out) and gives back the exit status,
// what went to standard error, and every error handed to the error handler:
// whether its alert was shown, its text, and the key that answered it.
//
// The keys: `keys` are typed before the run starts ("1" answers the
// question); `answers` holds one key per alert, handed over only once that
// alert waits for a key ('q' Quit, 'r' Retry, 'd' Default). When they are
// used up, the input has ended, which the alert answers with Quit.
//
// After every run the process is put back as a fresh start would find it
// (work areas, memory variables, line output, raw handles, error level,
// fault seam), so that runs do not leak into one another; what the run
// itself failed to close is reported in RunResult::left_open first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/program.h"
#include "console/backend.h"
#include "console/console.h"
#include "console/errorsys.h"
#include "console/term_memory.h"
#include "core/callstack.h"
#include "core/error.h"
#include "core/fileio.h"
#include "core/fileprims.h"
#include "core/memvar.h"
#include "core/poll.h"
#include "gendata/app.h"
#include "output/endrun.h"
#include "output/lineout.h"
#include "support/scratch_dir.h"
#include "table/tablestore.h"

namespace tavix::testing {

// ---- Data sets -------------------------------------------------------------

// A data set generated once per test program, in a directory of its own.
class DataSet {
 public:
  DataSet(const std::vector<std::string>& gendata_args, bool with_similarities) {
    char tmpl[] = "/tmp/tavix-data-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::vector<std::string> args{"--out", dir_, "--quiet"};
    args.insert(args.end(), gendata_args.begin(), gendata_args.end());
    std::FILE* null = std::fopen("/dev/null", "w");
    int rc = gendata::run_gendata(args, null, null);
    std::fclose(null);
    set_error_handler(nullptr);
    faults::reset();
    if (rc != 0) throw std::runtime_error("gendata failed");
    tables_ = {"ti.dbf", "intclass.dbf", "ipc.dbf"};
    if (with_similarities) {
      tables_.push_back("cos_ipc3.dbf");
      tables_.push_back("cos_ipc4.dbf");
    } else {
      std::filesystem::remove(dir_ + "/cos_ipc3.dbf");
      std::filesystem::remove(dir_ + "/cos_ipc4.dbf");
    }
  }
  ~DataSet() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const std::string& dir() const { return dir_; }
  const std::vector<std::string>& tables() const { return tables_; }

 private:
  std::string dir_;
  std::vector<std::string> tables_;
};

// 200 patents over two filing years, without the similarity tables: a run
// makes two year windows and skips IPC_RAO.
inline const DataSet& small_data() {
  static DataSet d({"--patents", "200", "--years", "2", "--seed", "7"}, false);
  return d;
}

// The same with the similarity tables, so that IPC_RAO runs and rao.dbf
// gets its records.
inline const DataSet& small_data_with_similarities() {
  static DataSet d({"--patents", "200", "--years", "2", "--seed", "7"}, true);
  return d;
}

// ---- One run ---------------------------------------------------------------

// An error as it was handed over, and how it was answered.
struct HandedOver {
  Error error;
  bool shown = false;  // its alert was drawn (else answered silently)
  std::string alert;   // the alert's lines as noted, joined by "\n"
  int key = 0;         // the key that answered it (0: the input ended)
  std::string stack;   // the call levels, innermost first, "A(0) < B(24)"
};

struct RunResult {
  int status = -1;
  std::string stderr_text;
  std::vector<HandedOver> errors;
  std::string transcript;              // the bytes line output handed to the screen
  std::vector<std::string> left_open;  // tables the end of the run did not close
  bool neterr = false;                 // NETERR as the run left it
};

// The in-memory console of a run: keys typed at start, then one answer
// per alert, given only when that alert waits for a key.
class RunBackend : public MemoryBackend {
 public:
  RunBackend() : MemoryBackend(25, 80) {}

  void read_keys(std::vector<int>& out, int room) override {
    MemoryBackend::read_keys(out, room);
    if (answer_due_ && !answers_.empty()) {
      out.push_back(answers_.front());
      answered_ = answers_.front();
      answers_.erase(answers_.begin());
      answer_due_ = false;
    }
  }
  bool input_ended() const override {
    return MemoryBackend::input_ended() && !(answer_due_ && !answers_.empty());
  }

  // The console is handed back (and this back end destroyed) inside the
  // run: what it saw goes to the run's result first.
  void hand_back() override {
    MemoryBackend::hand_back();
    if (transcript_ != nullptr) *transcript_ = line_bytes;
    if (gone_ != nullptr) *gone_ = nullptr;
  }

  std::string answers_;
  bool answer_due_ = false;
  int answered_ = 0;
  std::string* transcript_ = nullptr;
  RunBackend** gone_ = nullptr;
};

class ProgramRun {
 public:
  explicit ProgramRun(const DataSet& data) : data_(data) {
    // A file is never old enough for its times to prove it unchanged: every
    // run reads and writes the same, however long the runs before it took
    // (the fault tests count every call a run makes).
    set_times_granularity_ns(std::numeric_limits<std::int64_t>::max() / 2);
    for (const std::string& t : data.tables()) {
      std::filesystem::copy_file(data.dir() + "/" + t, dir_.path() + "/" + t);
      inputs_[t] = read_file(t);
    }
  }

  const std::string& dir() const { return dir_.path(); }
  const std::vector<std::string>& input_tables() const { return data_.tables(); }

  // Called with true right before program_run() and with false right after
  // it (a seam armed for the program alone, not for this harness).
  void (*around_program)(bool starting) = nullptr;

  RunResult run(const std::string& keys = "1", const std::string& answers = "") {
    RunResult r;
    auto b = std::make_unique<RunBackend>();
    RunBackend* backend = b.get();
    backend->type(keys);
    backend->answers_ = answers;
    backend->transcript_ = &r.transcript;
    backend->gone_ = &backend_;
    active_ = this;
    backend_ = backend;
    result_ = &r;
    console_start(std::move(b));
    program_start();
    set_error_handler(&ProgramRun::handle);
    ::testing::internal::CaptureStderr();
    try {
      if (around_program != nullptr) around_program(true);
      r.status = program_run();
      if (around_program != nullptr) around_program(false);
    } catch (...) {
      if (around_program != nullptr) around_program(false);
      r.stderr_text = ::testing::internal::GetCapturedStderr();
      reset_process(r);
      throw;
    }
    r.stderr_text = ::testing::internal::GetCapturedStderr();
    reset_process(r);
    return r;
  }

  // The input tables are byte for byte as they were before the runs.
  void expect_inputs_unchanged() const {
    for (const auto& [name, bytes] : inputs_) {
      std::string now = read_file(dir_.path() + "/" + name);
      EXPECT_TRUE(now == bytes) << name << " changed (" << bytes.size() << " bytes before, "
                                << now.size() << " after)";
    }
  }

  // Puts the directory back as it was before any run: only the input tables.
  void clean() {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (inputs_.count(name) == 0) std::filesystem::remove_all(e.path());
    }
  }

 private:
  static Value handle(Error& e) {
    ProgramRun& self = *active_;
    if (self.backend_ == nullptr) return default_error_handler(e);  // after the hand-back
    HandedOver h;
    h.error = e;
    std::vector<std::string> levels = report_levels();
    for (std::size_t i = 0; i < levels.size(); ++i) h.stack += (i ? " < " : "") + levels[i];
    const std::size_t notes_before = self.backend_->notes.size();
    self.backend_->answer_due_ = true;
    self.backend_->answered_ = 0;
    auto finish = [&] {
      self.backend_->answer_due_ = false;
      const auto& notes = self.backend_->notes;
      h.shown = notes.size() > notes_before;
      for (std::size_t i = notes_before; i < notes.size(); ++i)
        h.alert += (i > notes_before ? "\n" : "") + notes[i].text;
      h.key = self.backend_->answered_;
      self.result_->errors.push_back(h);
    };
    try {
      Value v = default_error_handler(e);
      finish();
      return v;
    } catch (...) {
      finish();
      throw;
    }
  }

  // What a fresh process would find: nothing open, nothing set.
  static void reset_process(RunResult& r) {
    r.neterr = neterr();
    faults::reset();
    faults::observe(nullptr);
    for (int n = 1; n <= areas_made(); ++n) {
      WorkArea* a = area_if_made(n);
      if (a != nullptr && a->in_use()) r.left_open.push_back(a->table->file_name());
    }
    if (!r.left_open.empty()) {
      set_error_handler([](Error& e) -> Value {
        if (e.can_default) return Value::logical(false);
        throw RunEnd{1};
      });
      for (int n = 1; n <= areas_made(); ++n) {
        WorkArea* a = area_if_made(n);
        if (a == nullptr || !a->in_use()) continue;
        try {
          close_area(*a);
        } catch (const RunEnd&) {
          a->table.reset();
        }
      }
      select_area(1);
    }
    console_hand_back();
    set_error_handler(nullptr);
    fclose_all();
    close_alternate_file();
    set(17, Value::logical(true));
    set(18, Value::logical(false));
    memvars().clear();
    callstack().reset();
    errorlevel(0);
    set_neterr(false);
    g_break_signal = 0;
    active_ = nullptr;
  }

  const DataSet& data_;
  ScratchDir dir_;
  std::map<std::string, std::string> inputs_;
  static inline ProgramRun* active_ = nullptr;
  RunBackend* backend_ = nullptr;
  RunResult* result_ = nullptr;
};

}  // namespace tavix::testing
