// Memory variables: a symbol-indexed array of optional values.
#include "text/memvar.h"

#include <utility>

namespace tavix {

void MemVars::assign(Symbol s, Value v) {
  note_foreign();
  if (s >= slots_.size()) slots_.resize(s + 1);
  Slot& slot = slots_[s];
  slot.exists = true;
  slot.generation = ++g_generation;
  slot.value = std::move(v);
}

void MemVars::clear() {
  note_foreign();
  ++g_generation;
  slots_.clear();
}

MemVars g_memvars;

}  // namespace tavix
