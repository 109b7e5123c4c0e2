// Memory variables: a symbol-indexed array of optional values.
#include "core/memvar.h"

#include <utility>

namespace tavix {

void MemVars::assign_new(Symbol s, Value v) {
  slots_.resize(s + 1);
  count_ = slots_.size();
  fresh_slot(s).value = std::move(v);
}

void MemVars::clear() {
  ++g_generation;
  slots_.clear();
  count_ = 0;
}

MemVars g_memvars;

}  // namespace tavix
