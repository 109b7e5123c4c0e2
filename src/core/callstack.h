// The call stack: which procedure, built-in operation or code block runs, and
// at which line.
//
// The error report and the cancel report print one line per level, innermost
// first. The analysis procedures push a Procedure frame and set its current
// line statement by statement; a built-in operation pushes a Builtin frame
// (line 0) while it runs; a code block, while it is evaluated, pushes a frame
// that names the procedure and line that defined it ("(b)TAVIX" line 57).
//
// Frames are two words in a fixed array and are pushed and popped by RAII
// guards, so the mechanism costs a few stores even in the hottest loop.
// Every Procedure::at() is also a tick of the keyboard poll (poll.h).
#pragma once

#include <string>
#include <vector>

#include "core/poll.h"

namespace tavix {

struct Frame {
  const char* name;  // procedure or operation name; for a block, the defining procedure
  int line;
  bool block;  // a code block: shown as "(b)" + name
};

class CallStack {
 public:
  static constexpr int kMaxDepth = 256;

  Frame* push(const char* name, int line, bool block) {
    if (depth_ >= kMaxDepth) overflow();
    Frame* f = &frames_[depth_++];
    f->name = name;
    f->line = line;
    f->block = block;
    return f;
  }
  void pop() { --depth_; }

  int depth() const { return depth_; }
  // Level 0 is the innermost frame.
  const Frame& level(int n) const { return frames_[depth_ - 1 - n]; }

  // "NAME(line)" per level, innermost first ("(b)TAVIX(57)" for a block).
  std::vector<std::string> lines() const;

  void reset() { depth_ = 0; }

 private:
  [[noreturn]] void overflow();
  Frame frames_[kMaxDepth];
  int depth_ = 0;
};

// The one call stack of the run. A plain object, so that the frames of the
// hottest loops cost no check of a lazily made instance.
extern CallStack g_callstack;
inline CallStack& callstack() {
  return g_callstack;
}

// The name of a level as the reports show it: "(b)TAVIX" for a block.
std::string frame_name(const Frame& f);

// PROCNAME(n) and PROCLINE(n): level n counted from the innermost frame;
// "" and 0 beyond the outermost level.
std::string procname(int n);
int procline(int n);

// A frame of an analysis procedure.
#ifdef TAVIX_LINE_PROFILE
// Benchmark builds only: the time since the previous statement goes to the
// line that was running (lineprofile.cpp).
void line_profile_at(const char* procedure, int line);
#endif

class Procedure {
 public:
  explicit Procedure(const char* name) : frame_(callstack().push(name, 0, false)) {
  }
  ~Procedure() { callstack().pop(); }
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  // The statement on `line` starts; also a tick of the keyboard poll.
  void at(int line) {
#ifdef TAVIX_LINE_PROFILE
    line_profile_at(frame_->name, line);
#endif
    frame_->line = line;
    poll_tick();
  }
  int line() const {
    return frame_->line;
  }
  const char* name() const {
    return frame_->name;
  }

 private:
  Frame* frame_;
};

// A frame of a built-in operation (shown with line 0) while it runs.
class Builtin {
 public:
  explicit Builtin(const char* name) {
    callstack().push(name, 0, false);
  }
  ~Builtin() { callstack().pop(); }
  Builtin(const Builtin&) = delete;
  Builtin& operator=(const Builtin&) = delete;
};

// A frame of a code block while it is evaluated: it names the procedure and
// the line that defined the block.
class BlockFrame {
 public:
  BlockFrame(const char* proc, int line) { callstack().push(proc, line, true); }
  ~BlockFrame() { callstack().pop(); }
  BlockFrame(const BlockFrame&) = delete;
  BlockFrame& operator=(const BlockFrame&) = delete;
};

}  // namespace tavix
