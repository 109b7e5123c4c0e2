// Where in an order each record's key stands: the order's record-to-position
// map.
//
// Floor 2 (table store), beneath the orders (order.h). A walk in key order
// asks for the position of the record it stands on at every step that does
// not follow its last one, and the key upkeep at every key put; the map
// answers in one index. It is made in one pass over the order the first
// time it is asked, and kept up from then on: every key inserted or removed
// at position p moves the keys after p by one, and the map is renumbered
// from p.
//
// Invariant, checked in debug builds after every change (in full for
// orders up to kCheckedPositions keys, else over what the change renumbered):
// while the map is made, map[r] is p exactly when the order holds record
// r's key at position p, and no position for every record it does not hold.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "table/order_sort.h"

namespace tavix {

class PositionMap {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  bool made() const { return made_; }

  // Makes the map of an order of `count` keys, record_at(p) the record at
  // position p.
  // Requires: no record stands at two positions.
  template <class RecordAt>
  void make(std::size_t count, RecordAt&& record_at) {
    std::uint32_t top = 0;
    for (std::size_t p = 0; p < count; ++p) top = record_at(p) > top ? record_at(p) : top;
    map_.assign(std::size_t{top} + 1, kNone);
    for (std::size_t p = 0; p < count; ++p) {
      map_[record_at(p)] = static_cast<std::uint32_t>(p);
      if ((p & 4095) == 4095) poll_work(4096);
    }
    made_ = true;
    check(0, count, record_at);
  }

  // The position of `record`'s key, npos when the order does not hold it.
  // Requires: made().
  std::size_t at(std::uint32_t record) const {
    assert(made_);
    return record < map_.size() && map_[record] != kNone ? map_[record] : npos;
  }

  // The order's key of `removed` (0: none) went, or one of `added` (0:
  // none) came, at position `from`, and the keys after it moved: the map is
  // renumbered from there. `count` and record_at are the order's now.
  // Requires: made(); exactly that change was made to the order.
  template <class RecordAt>
  void changed_at(std::size_t from, std::size_t count, RecordAt&& record_at, std::uint32_t removed,
                  std::uint32_t added) {
    assert(made_);
    if (removed != 0) map_[removed] = kNone;
    if (added >= map_.size()) map_.resize(std::size_t{added} + 1, kNone);
    for (std::size_t p = from; p < count; ++p) map_[record_at(p)] = static_cast<std::uint32_t>(p);
    check(from, count, record_at);
    assert(removed == 0 || map_[removed] == kNone);
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kCheckedPositions = std::size_t{1} << 16;

  // The invariant, over positions `from` .. count - 1 of a large order,
  // over all of a small one (every record it holds and no other).
  template <class RecordAt>
  void check([[maybe_unused]] std::size_t from, [[maybe_unused]] std::size_t count,
             [[maybe_unused]] RecordAt&& record_at) const {
#ifndef NDEBUG
    const bool whole = count <= kCheckedPositions;
    for (std::size_t p = whole ? 0 : from; p < count; ++p)
      assert(record_at(p) < map_.size() && map_[record_at(p)] == p);
    if (whole) {
      std::size_t held = 0;
      for (const std::uint32_t p : map_) held += p != kNone ? 1 : 0;
      assert(held == count);
    }
#endif
  }

  std::vector<std::uint32_t> map_;  // record -> position, or kNone
  bool made_ = false;
};

}  // namespace tavix
