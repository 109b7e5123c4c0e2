// The keys of a work area's open orders, kept up to date as records are
// written back.
//
// Floor 2 (table store), beneath the movements: every movement first writes
// back a hot record, and its orders take the record's key then. Creating,
// reopening and closing orders stands above the movements (indexing.h).
#pragma once

#include <string>

#include "core/value.h"
#include "table/workarea.h"

namespace tavix {

// Key maintenance, before a hot record of the area is written back: every
// open order takes the record's key (for an appended record, or when the key
// changed).
// Requires: the area holds a table.
void take_keys(WorkArea& a);

// The key value of the area's current record for the order `o`: its key
// field's value, or the key evaluated with the area current.
// Requires: the area holds a table; a key field of `o` is one of its fields.
Value order_key_value(WorkArea& a, const AreaOrder& o);
// An index file that could not be written: "Write error" (Default goes on
// with the order in memory).
void order_write_failed(const std::string& file, const OrderStatus& st);

}  // namespace tavix
