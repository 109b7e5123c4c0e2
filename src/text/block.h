// Code blocks: pieces of a procedure handed to an operation to evaluate later
// (a filter, an index key, the body of DBEVAL, a relation's key).
//
// A block remembers the procedure and the line that defined it; while it is
// evaluated, the call stack shows it as "(b)" + procedure with that line.
#pragma once

#include <functional>
#include <utility>

#include "console/callstack.h"
#include "text/value.h"

namespace tavix {

class Block {
 public:
  Block() = default;
  Block(const char* proc, int line, std::function<Value()> fn)
      : proc_(proc), line_(line), fn_(std::move(fn)) {}

  bool valid() const { return static_cast<bool>(fn_); }
  const char* proc() const { return proc_; }
  int line() const { return line_; }

  Value eval() const {
    BlockFrame frame(proc_, line_);
    return fn_();
  }

 private:
  const char* proc_ = "";
  int line_ = 0;
  std::function<Value()> fn_;
};

}  // namespace tavix
