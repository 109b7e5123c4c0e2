// The end of a run whose error handling itself failed (floor 1, core).
//
// Thrown by whatever finds that failure (the error hand-over, the call stack
// when it overflows) and caught where the run ends, which reports it
// (Unrecoverable error N: text, the call levels) and exits with status 1.
// A header of its own, beneath both the hand-over (error.h) and the call
// stack, so that neither needs the other to end a run.
#pragma once

#include <string>
#include <vector>

namespace tavix {

// 9001-9003 from the hand-over, 9004 for the call stack, 9010 for memory.
// `stack` holds the call-stack lines captured where it happened, innermost
// first, as "NAME(line)".
struct Unrecoverable {
  int code;
  std::string text;
  std::vector<std::string> stack;
};

}  // namespace tavix
