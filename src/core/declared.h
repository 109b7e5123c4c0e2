// The check of a declared block's reads (floor 1, core), in debug builds.
//
// A block that declares what it reads (block.h) promises that its value
// follows from those names alone. While such a block is evaluated, every
// name the runtime reads for it must be among the declared ones: asserted
// here; release builds compile the check away.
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
  explicit DeclaredReads(const std::vector<Symbol>* names) : outer_(current()) {
    current() = names;
  }
  ~DeclaredReads() { current() = outer_; }
  DeclaredReads(const DeclaredReads&) = delete;
  DeclaredReads& operator=(const DeclaredReads&) = delete;
  static const std::vector<Symbol>*& current() {
    static const std::vector<Symbol>* names = nullptr;
    return names;
  }

 private:
  const std::vector<Symbol>* outer_;
};
#endif

// A name the runtime reads. (An error raised meanwhile suspends the check
// while its handler runs: error.cpp.)
inline void check_declared_read([[maybe_unused]] Symbol name) {
#ifndef NDEBUG
  const std::vector<Symbol>* declared = DeclaredReads::current();
  assert(declared == nullptr ||
         std::find(declared->begin(), declared->end(), name) != declared->end());
#endif
}

}  // namespace tavix
