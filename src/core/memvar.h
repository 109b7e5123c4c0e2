// Memory variables.
//
// A memory variable comes into being with its first assignment and lives
// until all memory variables are released at the close-down. They are held in
// an array indexed by symbol, so reading one is an index and a flag test.
//
// Every assignment gives the variable a new generation, a number never given
// before in the run: an answer that was worked out from a variable (a filter's,
// table/visibility.h) is still good while the variable's generation is the same.
// Handing out a variable for change (the non-const find, a reference passed
// to FREAD) counts as an assignment.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/symbol.h"
#include "core/value.h"

namespace tavix {

class MemVars {
 public:
  // The variable, or nullptr when no variable of that name exists.
  const Value* find(Symbol s) const {
    return s < count_ && slots_[s].generation != 0 ? &slots_[s].value : nullptr;
  }
  // The same for a caller that may change it: a new generation.
  Value* find(Symbol s) {
    if (s >= count_ || slots_[s].generation == 0) return nullptr;
    slots_[s].generation = ++g_generation;
    return &slots_[s].value;
  }
  // The last generation given to any variable (or used up by releasing
  // them all): while it stands, no variable was assigned.
  static std::uint64_t last_generation() { return g_generation; }
  // The generation of an existing variable (0 for none).
  std::uint64_t generation(Symbol s) const { return s < count_ ? slots_[s].generation : 0; }
  // Assigns, creating the variable when it does not exist yet. The value
  // may be another variable's: it is copied before the array grows.
  void assign(Symbol s, const Value& v) {
    if (s >= count_) return assign_new(s, Value(v));
    fresh_slot(s).value = v;
  }
  void assign(Symbol s, Value&& v) {
    if (s >= count_) return assign_new(s, std::move(v));
    fresh_slot(s).value = std::move(v);
  }
  // Releases every variable.
  void clear();

 private:
  // A variable exists once it has a generation (they count from 1): without
  // a flag beside it a slot is a power of two in size here, and the bounds
  // test of a read needs no division.
  struct Slot {
    std::uint64_t generation = 0;
    Value value;
  };
  Slot& fresh_slot(Symbol s) {
    Slot& slot = slots_[s];
    slot.generation = ++g_generation;
    return slot;
  }
  void assign_new(Symbol s, Value v);

  std::vector<Slot> slots_;
  // slots_.size(), kept beside it: every read of a variable tests it, and
  // the vector's size is a difference of two pointers and a shift.
  std::size_t count_ = 0;
  static inline std::uint64_t g_generation = 0;
};

// The memory variables of the run (one set per process).
extern MemVars g_memvars;
inline MemVars& memvars() {
  return g_memvars;
}

}  // namespace tavix
