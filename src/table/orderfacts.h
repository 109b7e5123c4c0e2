// What an area's controlling order tells of its table, for the set-level
// operations: the conditions under which its keys stand for the records'
// values, written once.
//
// Floor 2 (table store), beside the operations that read an order's keys
// in place of walking it (join.h, runs.h, landings.h, visibility.h).
#pragma once

#include "table/keys.h"
#include "table/workarea.h"

namespace tavix {

// The controlling order holds the key of every record of the table as the
// records are now (none was written since its keys were made or kept up).
// Requires: the area holds a table.
bool holds_current_keys(const WorkArea& a);

// ... and its key is the value of field `field` of the table.
// Requires: the area holds a table.
bool keys_of_field(const WorkArea& a, int field);

// Equal values of field `field` have equal keys of `shape`, and different
// values different keys: a character field as long as the key, or a numeric
// field without decimals whose values are whole numbers (derived.h).
// Requires: 0 <= field < t.field_count().
bool keys_tell_values(Table& t, int field, const KeyShape& shape);

}  // namespace tavix
