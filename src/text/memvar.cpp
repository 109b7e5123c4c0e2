// Memory variables: a symbol-indexed array of optional values.
#include "text/memvar.h"

#include <utility>

namespace tavix {

void MemVars::assign(Symbol s, Value v) {
  if (s >= slots_.size()) slots_.resize(s + 1);
  slots_[s].exists = true;
  slots_[s].value = std::move(v);
}

void MemVars::clear() {
  slots_.clear();
}

MemVars& memvars() {
  static MemVars m;
  return m;
}

}  // namespace tavix
