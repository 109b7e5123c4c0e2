// Moving records between tables: __DBAPP (append from) and __DBCOPY (copy to).
//
// Floor 2 (table store). Both use the lowest free work area for the other
// table and leave it empty again. Records are copied as bytes when the two
// record layouts are the same, value by value otherwise.
#pragma once

#include <string_view>

namespace tavix {

// Both require nothing: what they need and do not find they raise as
// run-time errors.

// __DBAPP(name): appends every record of `name` (opened shared and
// read-only) to the current table, fields matched by name; deleted records
// arrive deleted. False when nothing could be appended (no source, no field
// in common). The current area stands on the last appended record.
bool dbapp(std::string_view name);
// __DBCOPY(name): copies every record of the current area (through its
// order and filter) into a new table `name` of the same structure. The
// current area is left on its phantom record.
bool dbcopy(std::string_view name);

}  // namespace tavix
