// Movement of a work area's record pointer: go to, top, bottom, skip, the
// phantom record and the EOF, BOF and FOUND flags.
//
// Floor 2 (table store). The area walks a sequence (record order; the key
// order of its controlling order once orders exist) through a window (its
// filter). Every movement first writes back a hot record. The relation rules
// hook in at two points: settle() before the area is used, moved() after its
// pointer moved.
#pragma once

#include <cstdint>
#include <string>

#include "table/workarea.h"
#include "text/value.h"

namespace tavix {

// Writes back a hot record of the area.
void flush_record(WorkArea& a);
// Carries out a pending repositioning of the area by a relation, if any.
// Called before every use of the area, so it stays an inline test; without
// relations nothing is ever pending.
inline void settle(WorkArea&) {}
// Tells the area's children that its pointer moved (none without relations).
inline void moved(WorkArea&) {}

// The movements on a given area (it must hold a table).
void go_record(WorkArea& a, std::int64_t n);
void go_top(WorkArea& a);
void go_bottom(WorkArea& a);
void skip(WorkArea& a, std::int64_t n);
// The record is visible through the area's filter.
bool visible(WorkArea& a);

// The operations on the current area. DBGOTO, DBGOTOP, DBGOBOTTOM and DBSKIP
// raise "Workarea not in use" on an area without table; the flags and RECNO
// do not (EOF and BOF true, FOUND false, RECNO 0).
void dbgoto(std::int64_t n);
// DBGOTO with any value: nil is an argument error, a non-number a data type error.
void dbgoto(const Value& n);
void dbgotop();
void dbgobottom();
void dbskip(std::int64_t n = 1);
bool eof();
bool bof();
bool found();
std::int64_t recno();

// DBSETFILTER and DBCLEARFILTER: the pointer does not move.
void dbsetfilter(const Block& condition, std::string text);
void dbclearfilter();

}  // namespace tavix
