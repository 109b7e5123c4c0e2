// Runs of equal keys: the set-level form of a walk that skips on while a
// field holds one value (while F == v .AND. !EOF: skip).
//
// Floor 2 (table store). In the controlling order of an area the records
// whose key field holds one value stand together, in a run of equal keys,
// when equal values have equal keys (orderfacts.h). Where the run ends is
// then read off the order instead of walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/symbol.h"
#include "core/value.h"
#include "table/workarea.h"

namespace tavix {

// The position of the last record of the run, in the area's controlling
// order, that begins at the current record and whose records hold `v` in
// `field` (exact equality): the walk that skips while the field equals v
// leaves the area where one skip from that record leaves it. nullopt when the run cannot be
// told from the keys (no such order, a filter, a pending repositioning, a
// record waiting to be written back, keys that are not the values'), and
// when the current record does not hold v: the walk runs as statements.
// Requires: nothing (an area without table does not apply).
std::optional<std::size_t> last_of_run(WorkArea& a, Symbol field, const Value& v);

}  // namespace tavix
