// Movement of a work area's record pointer: go to, top, bottom, skip, the
// phantom record and the EOF, BOF and FOUND flags.
//
// Floor 2 (table store). The area walks a sequence (record order, or the key
// order of its controlling order) through a window (its filter). Every
// movement first writes back a hot record. The relation rules hook in at two
// points: settle() before the area is used, moved() after its pointer moved;
// both are inline tests that cost nothing where no relation is set.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>

#include "core/value.h"
#include "table/visibility.h"
#include "table/workarea.h"

namespace tavix {

// Writes back a hot record of the area; its open orders take the record's
// key first (an appended record, or a changed key).
// Requires: the area holds a table.
void write_back_record(WorkArea& a);
inline void flush_record(WorkArea& a) {
  if (a.table != nullptr && a.table->hot()) write_back_record(a);
}

// The relation rules: a pending repositioning carried out, and one passed on
// to the children of an area that moved.
// Requires (both): nothing.
void position_by_relation(WorkArea& a);
void pass_on_movement(WorkArea& a);
// Carries out a pending repositioning of the area by a relation, if any.
// Called before every use of the area.
inline void settle(WorkArea& a) {
  if (a.pending != nullptr) position_by_relation(a);
}
// Tells the area's children that its pointer moved. One relation into a
// child that is no parent itself is the common case, done here.
inline void moved(WorkArea& a) {
  if (a.relations.empty()) return;
  if (a.relations.size() == 1) {
    Relation* rel = a.relations.front().get();
    WorkArea& child = *rel->child;
    if (child.relations.empty()) {
      if (child.in_use()) {
        if (child.table != nullptr && child.table->hot()) write_back_record(child);
        child.pending = rel;
      }
      return;
    }
  }
  pass_on_movement(a);
}
// A direct movement of the area wins over a pending repositioning.
inline void discard_pending(WorkArea& a) {
  if (a.pending != nullptr && !a.pending->scoped) a.pending = nullptr;
}

// The movements on a given area. go_record, go_top and go_bottom discard a
// pending repositioning; skip carries it out first.
// Requires (each): the area holds a table.
void go_record(WorkArea& a, std::int64_t n);
// go_record to the record at position `pos` of the area's controlling
// order, the area knowing the position: a skip from there steps to the next
// without looking the record up in the order (which, for a record not held
// in memory, makes the order's record-to-position map).
// Requires: the area holds a table with a controlling order; pos < its size.
void go_position(WorkArea& a, std::size_t pos);
void go_top(WorkArea& a);
void go_bottom(WorkArea& a);
void skip(WorkArea& a, std::int64_t n);
// Leaves the area as a forward skip from the last record of its sequence
// leaves it: on the phantom record, EOF set, BOF and FOUND clear.
// Requires: the area holds a table and has no pending repositioning.
void go_past_end(WorkArea& a);
// Leaves the area as a seek (DBSEEK, soft seek off) whose landing is
// `record` leaves it: found on that record, or, for 0, failed on the phantom
// record (seek_landing tells the landing).
// Requires: the area holds a table with a controlling order that holds
// `record` (when it is not 0).
void place_as_sought(WorkArea& a, std::uint32_t record);
// The record is visible through the area's filter (visibility.h).
inline bool visible(WorkArea& a) {
  return !a.filter.valid() || shows(a);
}
// Sets the area's filter (an invalid block clears it), forgetting what the
// one before answered.
// Requires: nothing.
void set_filter(WorkArea& a, const Block& condition, std::string text);

// The seek of DBSEEK on an area with a controlling order: the first key in
// key order that begins with the search key (a character value shorter than
// the key is a prefix), then the filter skip; FOUND tells whether the record
// reached still carries the key. Without soft seek a failed seek leaves the
// phantom record; with it, the next greater visible key. A value of another
// type than the key finds nothing. Returns FOUND.
// Requires: the area holds a table with a controlling order.
bool seek_key(WorkArea& a, const Value& v, bool soft);
// The same for a search key already built (see search_key).
// Requires: as seek_key; compared <= the key length.
bool seek_search(WorkArea& a, const char* search, int compared, bool soft);
// Where a seek with soft seek off would leave an area for a search key
// already built, worked out without moving it: the record found, or 0 when
// the seek fails (the phantom record). `shows(r)` tells whether record r
// shows through the area's filter. This is the seek of seek_search: the
// first key that begins with the search key, then the filter skip, which
// fails once the next key no longer begins with it.
// Requires: compared <= the key length.
template <class Shows>
std::uint32_t seek_landing(const Order& o, const char* search, int compared, Shows&& shows) {
  assert(compared <= o.key_length());
  if (compared < 0) return 0;
  const Order::SeekResult res = o.seek(search, compared);
  if (!res.found) return 0;
  for (std::size_t pos = res.pos;; ++pos) {
    const std::uint32_t r = o.recno_at(pos);
    if (shows(r)) return r;
    if (pos + 1 >= o.size() || !o.matches(pos + 1, search, compared)) return 0;
  }
}
// The search key of a seek for `v` in `o`: its bytes (in `v` or in `built`,
// kMaxKeyLength bytes) and in `compared` how many of them count; -1 when a
// value of that type finds nothing in the order.
// Requires: nothing.
const char* search_key(const Order& o, const Value& v, char* built, int& compared);

// The operations on the current area, named as the procedures call them.
// They require nothing: DBGOTO, DBGOTOP, DBGOBOTTOM and DBSKIP raise
// "Workarea not in use" on an area without table; the flags and RECNO do
// not (EOF and BOF true, FOUND false, RECNO 0).
void dbgoto(std::int64_t n);
// DBGOTO with any value: nil is an argument error, a non-number a data type error.
void dbgoto(const Value& n);
void dbgotop();
void dbgobottom();
void dbskip(std::int64_t n = 1);
// DBSEEK(value, soft seek, find last): soft seek follows the setting (off)
// when nil; find last is not supported and is ignored. Without controlling
// order "Workarea not indexed" (Default: false, the pointer unmoved).
bool dbseek(const Value& v, const Value& soft = Value(), const Value& last = Value());
// Asked on every turn of a walk's loop: inline.
inline bool eof() {
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.eof;
}
bool bof();
inline bool found() {
  WorkArea& a = current_area();
  if (!a.in_use()) return false;
  settle(a);
  return a.found;
}
std::int64_t recno();
// DELETED(): the deleted mark of the current record; false without table.
bool deleted();

// DBSETFILTER and DBCLEARFILTER: the pointer does not move.
void dbsetfilter(const Block& condition, std::string text);
void dbclearfilter();

}  // namespace tavix
