// Whether records show through an area's filter, asked out of turn.
//
// Floor 2 (table store). A filter is a block evaluated with its area
// current, on the area's current record. A filter that declares what it
// reads (core/block.h) gives the same answer for every record whose
// declared fields hold the same bytes, while the declared variables keep
// their values: it may then be asked about any record without the area
// walking to it, and its answer stands for all records that agree with that
// one in those fields. The set-level forms (join.h, landings.h) ask so.
#pragma once

#include <cstdint>
#include <vector>

#include "table/workarea.h"

namespace tavix {

// The fields of the area's table that its filter declares it reads, each
// once. False when the filter declares nothing, or declares a name that is
// neither a field of the table nor an existing variable (asking it would
// raise; the statements do that), or a memo field (its bytes name the text,
// they are not it).
bool declared_filter_fields(const WorkArea& a, std::vector<int>& fields);

// Whether `record` of the area's table shows through its filter (true
// without a filter), asked without moving the area: the filter is evaluated
// with the area current and the record under it, and the area's pointer,
// flags and pending repositioning are as they were afterwards. The filter
// must declare what it reads, and the table have no record waiting to be
// written back.
bool shows_out_of_turn(WorkArea& a, std::uint32_t record);

// The records of the area's sequence (record order, or the key order of
// its controlling order) that show through its filter, in that order, each
// asked out of turn. False, with nothing asked, when the filter declares
// nothing or the table has a record waiting to be written back.
bool visible_records(WorkArea& a, std::vector<std::uint32_t>& out);

}  // namespace tavix
