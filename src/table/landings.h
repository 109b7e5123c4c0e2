// What DBSEEK would find for many values at once, without moving the area:
// the set-level form of a loop that seeks one value after another.
//
// Floor 2 (table store). Each answer is the seek's own (movement.h,
// seek_landing): the first key that begins with the value, then the filter
// skip; the filter is asked about a record out of turn (join.h), which its
// declaration allows.
//
// Invariant: the landing kept for an id is what the seek of its text finds,
// while the area's order, filter and records are what they were when the
// landings began (the caller asks for them within one set-level form, which
// changes none of them before it stores); debug builds check that an id is
// always asked with the same text.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/workarea.h"

namespace tavix {

// What DBSEEK (soft seek off) of a character value would find in an area,
// for many values, without moving the area: the record the seek would
// leave it on, or 0 when it would fail (the phantom record). The caller
// numbers the values it asks about; each is worked out once. The answers
// stand while the area's order, filter and records do.
class SeekLandings {
 public:
  // The landings in an area, when it has a controlling order holding the
  // keys of its records as they are now, no record waiting to be written
  // back, and no filter or one that declares what it reads; else nullopt.
  // Requires: nothing (an area without table does not apply).
  static std::optional<SeekLandings> of(WorkArea& a);

  // Requires: `id` names `text` (the same id, the same text).
  std::uint32_t landing(std::uint32_t id, std::string_view text) {
#ifndef NDEBUG
    if (id < texts_.size() && landings_[id] >= 0) assert(texts_[id] == text);
#endif
    // Inlined where known: the walk asks once per classification record.
    if (id < landings_.size() && landings_[id] >= 0)
      return static_cast<std::uint32_t>(landings_[id]);
    return work_out(id, text);
  }

 private:
  std::uint32_t work_out(std::uint32_t id, std::string_view text);
  explicit SeekLandings(WorkArea& a) : area_(&a) {}
  WorkArea* area_;
  std::vector<std::int64_t> landings_;  // by id; -1 not worked out yet
#ifndef NDEBUG
  std::vector<std::string> texts_;  // by id: what each id was asked with
#endif
};

}  // namespace tavix
