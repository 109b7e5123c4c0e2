// Memory variables.
//
// A memory variable comes into being with its first assignment and lives
// until all memory variables are released at the close-down. They are held in
// an array indexed by symbol, so reading one is an index and a flag test.
#pragma once

#include <vector>

#include "text/symbol.h"
#include "text/value.h"

namespace tavix {

class MemVars {
 public:
  // The variable, or nullptr when no variable of that name exists.
  const Value* find(Symbol s) const {
    return s < slots_.size() && slots_[s].exists ? &slots_[s].value : nullptr;
  }
  Value* find(Symbol s) {
    return s < slots_.size() && slots_[s].exists ? &slots_[s].value : nullptr;
  }
  // Assigns, creating the variable when it does not exist yet.
  void assign(Symbol s, Value v);
  // Releases every variable.
  void clear();

 private:
  struct Slot {
    bool exists = false;
    Value value;
  };
  std::vector<Slot> slots_;
};

// The memory variables of the run (one set per process).
MemVars& memvars();

}  // namespace tavix
