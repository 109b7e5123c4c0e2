// The call stack: the one instance of the run and its text forms.
#include "core/callstack.h"

#include "core/unrecoverable.h"

namespace tavix {

CallStack g_callstack;

void CallStack::overflow() {
  depth_ = kMaxDepth - 1;  // leave room for the report to be taken
  throw Unrecoverable{9004, "Call stack overflow", lines()};
}

std::string frame_name(const Frame& f) {
  std::string name = f.block ? "(b)" : "";
  name += f.name;
  return name;
}

std::vector<std::string> CallStack::lines() const {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(depth_));
  for (int n = 0; n < depth_; ++n) {
    const Frame& f = level(n);
    out.push_back(frame_name(f) + "(" + std::to_string(f.line) + ")");
  }
  return out;
}

std::string procname(int n) {
  const CallStack& s = callstack();
  if (n < 0 || n >= s.depth()) return "";
  return frame_name(s.level(n));
}

int procline(int n) {
  const CallStack& s = callstack();
  if (n < 0 || n >= s.depth()) return 0;
  return s.level(n).line;
}

}  // namespace tavix
