// Stamps (floor 1, core): numbers that name one state of something that
// changes, such as the records of a table or the keys of an order.
//
// A stamp is never given out twice in a run, so what was worked out from a
// state (a column of a table's records, the positions of an order's keys)
// stands exactly as long as the thing still carries the stamp it was worked
// out under: compare the stamps, never patch the answers.
#pragma once

#include <cstdint>

namespace tavix {

inline std::uint64_t next_stamp() {
  static std::uint64_t last = 0;
  return ++last;
}

}  // namespace tavix
