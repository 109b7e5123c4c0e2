// Operations on the current table: append, delete, pack, the record count
// and the evaluation of a block over every record.
//
// Floor 2 (table store). Each operation pushes a frame with its name while
// it runs, so an error report shows e.g. "Called from DBEVAL(0)".
#pragma once

#include <cstdint>

#include "core/block.h"
#include "table/workarea.h"

namespace tavix {

// The operations named as the procedures call them require nothing: what
// they need and do not find (a table, a block) they raise as run-time errors.

// DBAPPEND: a blank record becomes LASTREC() + 1 and current; true.
bool dbappend();
// DBDELETE: marks the current record deleted (nothing on the phantom).
void dbdelete();
// __DBPACK: removes the deleted records, then goes to the top.
void dbpack();
// LASTREC: the record count; 0 without a table.
std::int64_t lastrec();
// DBEVAL(block): the block once for every record (record walk).
void dbeval(const Block& block);

// The record walk of the whole-table operations: from the top through the
// area's sequence and filter, deleted records included, ending on the
// phantom; `fn` runs for each record.
// Requires: the area holds a table.
template <class Fn>
void walk_area(WorkArea& a, Fn&& fn);

// Appends to the area (writing back first), as a blank record or as a copy of
// the bytes of a record of the same layout; the new record is current.
// Requires (both): the area holds a table; `bytes` is a record of its layout.
void append_blank(WorkArea& a);
void append_copy(WorkArea& a, const unsigned char* bytes);

}  // namespace tavix

#include <cassert>

#include "core/poll.h"
#include "table/movement.h"

namespace tavix {

template <class Fn>
void walk_area(WorkArea& a, Fn&& fn) {
  assert(a.in_use());
  go_top(a);
  while (a.in_use() && !a.eof) {
    poll_tick();
    fn();
    if (!a.in_use()) break;
    skip(a, 1);
  }
}

}  // namespace tavix
