// Relations between work areas, and aliased field reads.
//
// Floor 2 (table store). A relation lets the record pointer of a parent area
// drive the pointer of a child area: after every movement of the parent the
// child gets a pending repositioning, which is carried out only when the
// child is next used (settle() in movement.h). A parent that moves a million
// times without its child being read so costs no seek in the child; the
// counters below let a test see that.
//
// An aliased field read A->F reads field F of the area named A without
// changing the current area, whatever happens during the read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/block.h"
#include "core/symbol.h"
#include "core/value.h"
#include "table/movement.h"
#include "table/workarea.h"

namespace tavix {

// The operations named as the procedures call them (DBSETRELATION,
// DBCLEARRELATION, A->F) require nothing: what they need and do not find
// they raise as run-time errors.

// DBSETRELATION(child, key, key text, scoped): a relation from the current
// area into `child` (a number, or a name resolved by the text rule). The
// child is positioned at its next use. "Workarea not in use" without table;
// "Argument error" (1006) for a child that is neither number nor text, a
// missing key, or a scoped flag that is present and not logical; "Alias does
// not exist" (Retry looks again) for a child that names no open table.
// Scoped relations are accepted and behave as unscoped ones, except that a
// direct movement of the child carries them out first instead of discarding
// them.
void dbsetrelation(const Value& child, const Block& key, std::string text = {},
                   const Value& scoped = Value());
// DBCLEARRELATION(): removes the current area's relations, positioning
// first every child whose pending repositioning belongs to one of them.
void dbclearrelation();

// Called when the area's table closes: its own relations are cleared as
// DBCLEARRELATION does, and every relation that has it as child goes.
// Requires: nothing.
void drop_relations(WorkArea& a);

// A->F: field `field` of the current record of the area named `alias` (a
// letter A-K, or the alias of an open table), after that area's pending
// repositioning. The current area is the same afterwards, also when the read
// fails: "Alias does not exist" or "Variable does not exist" (both retry the
// lookup on Retry).
// The reference stands as get()'s does (record.h).
const Value& aliased(std::string_view alias, Symbol field);

}  // namespace tavix
