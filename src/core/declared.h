// The check of a declared block's reads (floor 1, core), in debug builds.
//
// A block that declares what it reads (block.h) promises that its value
// follows from those names alone, and that it assigns no name but the
// fields it declares it assigns. While such a block is evaluated, every name
// the runtime reads or assigns for it must be among the declared ones:
// asserted here; release builds compile the checks away.
#pragma once

#include <algorithm>
#include <cassert>
#include <vector>

#include "core/symbol.h"

namespace tavix {

#ifndef NDEBUG
// The declaration of the block being evaluated, for the length of a scope.
class DeclaredReads {
 public:
  struct Declaration {
    const std::vector<Symbol>* reads = nullptr;   // nullptr: no declaration
    const std::vector<Symbol>* writes = nullptr;  // nullptr: assigns nothing
  };
  DeclaredReads(const std::vector<Symbol>* reads, const std::vector<Symbol>* writes)
      : outer_(current()) {
    current() = Declaration{reads, writes};
  }
  ~DeclaredReads() { current() = outer_; }
  DeclaredReads(const DeclaredReads&) = delete;
  DeclaredReads& operator=(const DeclaredReads&) = delete;
  static Declaration& current() {
    static Declaration d;
    return d;
  }

 private:
  Declaration outer_;
};
#endif

// A name the runtime reads. (An error raised meanwhile suspends the check
// while its handler runs: error.cpp.)
inline void check_declared_read([[maybe_unused]] Symbol name) {
#ifndef NDEBUG
  const std::vector<Symbol>* declared = DeclaredReads::current().reads;
  assert(declared == nullptr || std::ranges::find(*declared, name) != declared->end());
#endif
}

// A name the runtime assigns: a field (`field`) of the block's record, or a
// memory variable.
inline void check_declared_write([[maybe_unused]] Symbol name, [[maybe_unused]] bool field) {
#ifndef NDEBUG
  const DeclaredReads::Declaration& d = DeclaredReads::current();
  if (d.reads == nullptr) return;
  assert(field && d.writes != nullptr && std::ranges::find(*d.writes, name) != d.writes->end());
#endif
}

}  // namespace tavix
