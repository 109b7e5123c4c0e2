// What DBSEEK would find for many values at once, without moving the area:
// the set-level form of a loop that seeks one value after another.
//
// Floor 2 (table store). Each answer is the seek's own (movement.h,
// seek_landing): the first key that begins with the value, then the filter
// skip; the filter is asked about a record out of turn (join.h), which its
// declaration allows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "table/workarea.h"

namespace tavix {

// What DBSEEK (soft seek off) of a character value would find in an area,
// for many values, without moving the area: the record the seek would
// leave it on, or 0 when it would fail (the phantom record). The caller
// numbers the values it asks about; each is worked out once.
class SeekLandings {
 public:
  // valid() when the area has a controlling order holding the keys of its
  // records as they are now, no record waiting to be written back, and no
  // filter or one that declares what it reads.
  explicit SeekLandings(WorkArea& a);
  bool valid() const { return valid_; }

  std::uint32_t landing(std::uint32_t id, std::string_view text);

 private:
  WorkArea& area_;
  std::vector<std::int64_t> landings_;  // by id; -1 not worked out yet
  bool valid_ = false;
};

}  // namespace tavix
