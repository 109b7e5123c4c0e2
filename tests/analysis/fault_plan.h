// Test support: the file operations of a whole run, and what failing each
// of them must do.
//
// enumerate() runs the program once with the fault seam's observer on and
// notes every file operation in order: its kind, its number among the
// operations of that kind, the file, the call levels at that moment and,
// for reads of a table, how many reads of it came since it was opened (the
// first is the header, the second the field descriptors).
//
// expected() says, from those alone, which error the layer that made the
// call must raise when it fails, or that none must be raised (the raw file
// primitives report failures only through their results; line output goes
// on past a failed write), and then which file the end of the run must
// report as not written in full.
#pragma once

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/program_run.h"
#include "core/callstack.h"
#include "core/fileio.h"

namespace tavix::testing {

using faults::Op;

inline const char* op_name(Op op) {
  static const char* const names[] = {"Open",  "Create",   "Read",  "Write",
                                      "Flush", "Truncate", "Close", "Remove"};
  return names[static_cast<int>(op)];
}

struct FileEvent {
  Op op = Op::Open;
  long nth = 0;  // 1-based among the calls of op
  std::string path;
  std::vector<std::string> levels;  // "NAME(line)", innermost first
  std::string builtin;              // the innermost level when it is a built-in operation, else ""
  int read_since_open = 0;   // for reads of a table opened (not created): 1 header, 2 descriptors
  bool made = false;         // the file was last created (written), not opened for reading
  bool in_create = false;    // a truncate: the create just before it emptying the file
  std::uint64_t offset = 0;  // of a read or write; the length a truncate cuts to
  std::size_t length = 0;    // of a read or write
  bool in(const std::string& level_name) const {
    for (const std::string& l : levels)
      if (l.rfind(level_name + "(", 0) == 0) return true;
    return false;
  }
  // Where in the program it happens: the file, the operation and the line
  // of the procedure statement.
  std::string site() const {
    std::string line;
    for (const std::string& l : levels)
      if (l.rfind("TAVIX(", 0) == 0 || l.rfind("IPC_RAO(", 0) == 0) {
        line = l;
        break;
      }
    return path + " " + builtin + " " + line;
  }
};

namespace detail {

struct Recorder {
  std::vector<FileEvent> events;
  std::map<std::string, int> reads;  // per table: reads since opened; -1 once created
};
inline Recorder* g_recorder = nullptr;

inline void record_event(Op op, long nth, const std::string& path) {
  Recorder& r = *g_recorder;
  FileEvent e;
  e.op = op;
  e.nth = nth;
  e.path = path;
  const CallStack& s = callstack();
  for (int i = 0; i < s.depth(); ++i) {
    const Frame& f = s.level(i);
    e.levels.push_back(frame_name(f) + "(" + std::to_string(f.line) + ")");
  }
  if (s.depth() > 0 && !s.level(0).block && s.level(0).line == 0) e.builtin = s.level(0).name;
  e.offset = faults::call_offset();
  e.length = faults::call_length();
  e.in_create = op == Op::Truncate && !r.events.empty() && r.events.back().op == Op::Create &&
                r.events.back().path == path;
  if (op == Op::Open) r.reads[path] = 0;
  if (op == Op::Create) r.reads[path] = -1;
  if (op == Op::Read) {
    auto it = r.reads.find(path);
    if (it != r.reads.end() && it->second >= 0) e.read_since_open = ++it->second;
  }
  auto it = r.reads.find(path);
  e.made = it != r.reads.end() && it->second < 0;
  r.events.push_back(std::move(e));
}

}  // namespace detail

// Runs the program with the observer on; the events in order. `run` is a
// clean directory with the data set.
inline std::vector<FileEvent> enumerate(ProgramRun& run, const std::string& keys = "1") {
  detail::Recorder rec;
  detail::g_recorder = &rec;
  faults::reset();
  faults::observe(&detail::record_event);
  RunResult r = run.run(keys);
  detail::g_recorder = nullptr;
  EXPECT_EQ(r.status, 0) << "the run without faults must end normally";
  return rec.events;
}

// One injected failure: the event, and how it fails.
struct Fault {
  FileEvent event;
  int err = EIO;
  bool short_count = false;

  std::string describe() const {
    std::string s = std::string(op_name(event.op)) + " #" + std::to_string(event.nth) + " (" +
                    (short_count ? "short" : strerrorname(err)) + ") on " + event.path + " at";
    for (const std::string& l : event.levels) s += " " + l;
    return s;
  }
  static std::string strerrorname(int e) {
    switch (e) {
      case ENOSPC:
        return "ENOSPC";
      case EIO:
        return "EIO";
      case EACCES:
        return "EACCES";
      default:
        return std::to_string(e);
    }
  }
};

// What the failure must raise.
struct Expected {
  bool none = false;     // no error: the failing call's result, and the run goes on
  bool or_none = false;  // either none or the error below
  std::string subsystem;
  int gencode = 0;
  int subcode = 0;
  std::string file;
  int oscode = 0;
  bool retry = false;
  bool deflt = false;
  // With none: the line the end of the run reports for the file ("Write
  // error: ipc3.vec (DOS Error 112)"), or "" when nothing is lost.
  std::string reported;

  std::string describe() const {
    if (none) return reported.empty() ? "no error" : "no error, reported: " + reported;
    return subsystem + " " + std::to_string(gencode) + "/" + std::to_string(subcode) + " " + file +
           " os " + std::to_string(oscode) + (retry ? " retry" : "") + (deflt ? " default" : "") +
           (or_none ? " (or none)" : "");
  }
};

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline Expected expected(const Fault& f) {
  const FileEvent& ev = f.event;
  // A create that cannot empty its file fails as the create.
  if (ev.in_create) {
    Fault as_create = f;
    as_create.event.op = Op::Create;
    as_create.event.in_create = false;
    return expected(as_create);
  }
  // What the layers put in OSCODE: a short transfer without an error of its
  // own counts as a full disk for a write, and as no error for a read.
  const int os = f.short_count ? (ev.op == Op::Write ? os_code(ENOSPC) : 0) : os_code(f.err);
  auto error = [&](const char* subsystem, int gencode, int subcode, bool retry, bool deflt) {
    Expected x;
    x.subsystem = subsystem;
    x.gencode = gencode;
    x.subcode = subcode;
    x.file = ev.path;
    x.oscode = os;
    x.retry = retry;
    x.deflt = deflt;
    return x;
  };
  Expected none;
  none.none = true;

  if (ev.op == Op::Remove) return none;  // only FERASE removes files
  if (ends_with(ev.path, ".dbf")) {
    switch (ev.op) {
      case Op::Open:
        return error("DBFNTX", kOpenError, 1001, true, true);
      case Op::Create:
        return error("DBFNTX", kCreateError, 1004, true, true);
      case Op::Read:
        if (ev.read_since_open == 1) return error("DBFNTX", kReadError, 1010, true, true);
        if (ev.read_since_open == 2) {
          // The descriptors: an error of the system, or a file merely short.
          if (f.short_count) return error("DBFNTX", kCorruption, 1012, true, true);
          return error("DBFNTX", kReadError, 1010, true, true);
        }
        if (f.short_count) {
          // Records: a read window that still holds the record asked for
          // serves it, and the rest is read later.
          Expected x = error("DBFNTX", kReadError, 1010, false, false);
          x.or_none = true;
          return x;
        }
        return error("DBFNTX", kReadError, 1010, false, false);
      case Op::Write:
      case Op::Truncate:
      case Op::Flush:
        return error("DBFNTX", kWriteError, 1011, false, false);
      case Op::Close:
        return none;
      default:
        break;
    }
  }
  if (ends_with(ev.path, ".ntx")) {
    switch (ev.op) {
      case Op::Create:
        return error("DBFNTX", kCreateError, 1006, true, true);
      case Op::Open:
        return error("DBFNTX", kOpenError, 1003, true, true);
      case Op::Read:
        // An index made again from kept keys reads its file only to see
        // whether it is still what was written: unread, it is written afresh.
        if (ev.builtin == "ORDCREATE") return none;
        if (f.short_count) {
          Expected x = error("DBFNTX", kCorruption, 1012, false, false);
          x.oscode = 0;
          return x;
        }
        return error("DBFNTX", kReadError, 1010, true, true);
      case Op::Write:
      case Op::Truncate:
      case Op::Flush:
      case Op::Close:
        // The order goes on in memory; its file is not left looking valid.
        return error("DBFNTX", kWriteError, 1011, false, true);
      default:
        break;
    }
  }
  // Text files. What the run goes past without raising is reported at its end.
  auto reported = [&](int gencode) {
    Expected x = none;
    x.reported = std::string(generic_description(gencode)) + ": " + ev.path + " (DOS Error " +
                 std::to_string(os) + ")";
    return x;
  };
  if (ev.builtin == "SET") {
    if (ev.op == Op::Create) return error("TERM", kCreateError, 2013, true, true);
    // The end-of-file mark, the flush and the close of the alternate file.
    return reported(kWriteError);
  }
  if (ev.builtin == "__DBDELIM") {
    if (ev.op == Op::Create) return error("DELIM", kCreateError, 1004, true, true);
    if (ev.op == Op::Write) return error("DELIM", kWriteError, 1011, false, false);
    if (ev.op == Op::Close) return reported(kWriteError);
    return none;
  }
  // The raw file primitives (FCREATE, FWRITE, FCLOSE of a file written), and
  // line output into the alternate file.
  switch (ev.op) {
    case Op::Create:
      return reported(kCreateError);
    case Op::Write:
    case Op::Truncate:
      return reported(kWriteError);
    case Op::Flush:
    case Op::Close:
      return ev.made ? reported(kWriteError) : none;
    default:
      return none;  // FOPEN and FREAD: nothing written is lost
  }
}

// The errno a failure of the i-th chosen event gets, turn about.
inline int rotating_errno(std::size_t i) {
  static const int errs[] = {ENOSPC, EIO, EACCES};
  return errs[i % 3];
}

// The events of `op` to fail: all of them when there are at most `all_up_to`;
// otherwise, per site, the first, the last and one in the middle.
inline std::vector<FileEvent> choose(const std::vector<FileEvent>& events, Op op,
                                     std::size_t all_up_to) {
  std::vector<FileEvent> of_op;
  for (const FileEvent& e : events)
    if (e.op == op) of_op.push_back(e);
  if (of_op.size() <= all_up_to) return of_op;
  std::map<std::string, std::vector<const FileEvent*>> by_site;
  std::vector<std::string> order;
  for (const FileEvent& e : of_op) {
    auto& v = by_site[e.site()];
    if (v.empty()) order.push_back(e.site());
    v.push_back(&e);
  }
  std::vector<FileEvent> out;
  for (const std::string& s : order) {
    const auto& v = by_site[s];
    std::vector<std::size_t> at{0, v.size() / 2, v.size() - 1};
    for (std::size_t k = 0; k < at.size(); ++k)
      if (k == 0 || at[k] != at[k - 1]) out.push_back(*v[at[k]]);
  }
  std::sort(out.begin(), out.end(),
            [](const FileEvent& a, const FileEvent& b) { return a.nth < b.nth; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const FileEvent& a, const FileEvent& b) { return a.nth == b.nth; }),
            out.end());
  return out;
}

}  // namespace tavix::testing
