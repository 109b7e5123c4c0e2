// The orders of a work area: creating, reopening and closing index files,
// and the controlling order.
//
// Floor 2 (table store), above the movements (a new controlling order takes
// the area to its top); the keys are kept up to date beneath them
// (orderkeys.h). An order is one index file of our own layout
// (order.h); this file ties it to a work area: it evaluates the key on the
// area's records, raises the errors of index creation and reopening, and
// makes the order the area's sequence (movement.h walks it).
//
// Safe form: the key text kept in an index file is only ever taken as the
// name of a field of the table when the file is reopened; it is never
// evaluated as an expression. A file whose key text names no field of the
// table (or a field of another type than its keys) is not valid.
#pragma once

#include <string>
#include <string_view>

#include "core/block.h"
#include "core/value.h"
#include "table/workarea.h"

namespace tavix {

// The index file name: ".ntx" added to a name without extension.
std::string index_file_name(std::string_view name);

// The operations named as the procedures call them (DBCREATEINDEX,
// ORDLISTCLEAR, ORDLISTADD) require nothing: what they need and do not find
// they raise as run-time errors.

// DBCREATEINDEX(name, key text, key, unique): builds an order of every
// record of the current table (deleted ones too, whatever the filter) into
// the index file `name`, makes it the only open order and the controlling
// one, and goes to the top. Key type and length come from the key's value on
// the blank record ("Data type error" / "Data width error" 33, 34 / 1026).
// Without a key block the key text is taken as a field name. "Create error"
// (20/1006) offers Retry and Default; after Default no order was added (the
// area keeps its other orders) and the result is false. A key text that
// cannot be kept in an index file (no field name) raises the same create
// error, without Retry. Errors name the operation "ORDCREATE".
bool dbcreateindex(std::string_view name, const std::string& key_text, const Block& key,
                   const Value& unique = Value());
// ORDLISTCLEAR(): writes back a hot record and closes every index file of
// the current area; no order is controlling afterwards; the pointer stays.
void ordlistclear();
// ORDLISTADD(name): reopens an index file in the current area (not when it
// is open there already). With no controlling order, it becomes controlling
// and the area goes to its top. "Open error" (21/1003, Retry, Default: false,
// nothing added); "Corruption detected" (32/1012) for a file that is not a
// valid index of this table.
bool ordlistadd(std::string_view name);

// Builds every open order of the area afresh (after a pack).
// Requires: the area holds a table.
void rebuild_orders(WorkArea& a);
// Writes and closes every index file of the area.
// Requires: nothing (an area without orders has nothing to close).
void close_orders(WorkArea& a);
// Forgets the orders kept from earlier builds (when every table is closed:
// a run that starts again in the same process starts afresh).
void forget_kept_orders();

}  // namespace tavix
