// The records of a table held in memory whole.
#include "table/held.h"

#include <cassert>

namespace tavix {

const unsigned char* HeldRecords::record(std::uint32_t k) const {
  assert(k >= 1 && k <= count_ && table_->count() == count_);
  return table_->held_record(k);
}

std::optional<HeldRecords> hold_whole(Table& t) {
  if (t.hot()) return std::nullopt;
  t.take_in();
  if (!t.cached_whole() && t.count() > 0) return std::nullopt;
  return HeldRecords(t);
}

}  // namespace tavix
