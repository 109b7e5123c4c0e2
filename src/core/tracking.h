// What an evaluation of a code block read (floor 1, core).
//
// A filter is asked about the same records again and again (a relation
// positions its child under the window filter once per classification
// record, the weighting walk runs twice per window), and an index key is
// evaluated on every record every time the index is made. Their answers may
// be remembered, but only when nothing decided them except the record itself
// and memory variables that have not been assigned since. So such an
// evaluation runs with a ReadTracker active:
//   - reads of fields of the tracked work area's own table are expected (the
//     record is what the remembered answer is kept for) and noted, so that
//     the answer may also stand for records with the same bytes in those
//     fields; asking for the record number is noted too (such an answer is
//     the record's alone);
//   - reads of memory variables are noted with their generation (memvar.h);
//   - anything else the runtime is asked to do or tell marks the evaluation
//     foreign: another work area, a built-in operation or a procedure (their
//     call-stack frames), an assignment, an error handed over, a setting, the
//     screen, the keyboard, a file, and a nested tracked evaluation.
// Every operation of the runtime that observes or changes state outside the
// record calls note_foreign() (or pushes a frame, which does). A foreign
// evaluation's answer is used as it is and never remembered.
#pragma once

#include <cstdint>
#include <vector>

#include "core/symbol.h"

namespace tavix {

struct ReadTracker {
  struct MemvarRead {
    Symbol name;
    std::uint64_t generation;
  };
  const void* area = nullptr;  // the work area whose own fields may be read
  bool foreign = false;
  std::vector<MemvarRead> memvars;  // each name once, with the generation first read
  std::vector<int> fields;          // the own table's fields read, each once, in order
  bool record_number = false;       // the own area's record number was asked for

  void note_field(int i) {
    for (int f : fields)
      if (f == i) return;
    add_field(i);
  }
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  void
  add_field(int i) {  // out of line: the name lookups that note fields stay small
    fields.push_back(i);
  }

  void note_memvar(Symbol name, std::uint64_t generation) {
    for (const MemvarRead& r : memvars)
      if (r.name == name) {
        if (r.generation != generation) foreign = true;  // it changed meanwhile
        return;
      }
    memvars.push_back({name, generation});
  }
};

// The tracker of the evaluation that runs now, or nullptr.
inline ReadTracker* g_read_tracker = nullptr;

// Called by every operation that reaches beyond the record and the memory
// variables: an evaluation running under a tracker is not remembered.
inline void note_foreign() {
  if (g_read_tracker != nullptr) g_read_tracker->foreign = true;
}

// Tracks the reads of one evaluation for the length of a scope. An
// evaluation tracked inside another makes the outer one foreign.
class TrackReads {
 public:
  TrackReads(ReadTracker& t, const void* area) : outer_(g_read_tracker) {
    if (outer_ != nullptr) outer_->foreign = true;
    t.area = area;
    t.foreign = false;
    t.memvars.clear();
    t.fields.clear();
    t.record_number = false;
    g_read_tracker = &t;
  }
  ~TrackReads() { g_read_tracker = outer_; }
  TrackReads(const TrackReads&) = delete;
  TrackReads& operator=(const TrackReads&) = delete;

 private:
  ReadTracker* outer_;
};

}  // namespace tavix
