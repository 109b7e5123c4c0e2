// Movement: the sequence of an area, the filter skip, the flag rules, the
// seek, and the deferred positioning of the children of relations.
#include "table/movement.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "core/callstack.h"
#include "core/memvar.h"
#include "core/poll.h"
#include "table/dbferror.h"
#include "table/orderkeys.h"
#include "table/setlevel.h"

namespace tavix {
namespace {

// ---- The sequence the area walks ------------------------------------------
// Record order, or the key order of the controlling order; 0 means "none".
// Walking the order remembers the position reached, so the next step is an
// index, not a search.

const Order* sequence_order(const WorkArea& a) {
  return a.controlling != nullptr ? &a.controlling->order : nullptr;
}

std::uint32_t at_position(WorkArea& a, const Order& o, std::size_t pos) {
  a.order_pos = pos;
  return o.recno_at(pos);
}

// The position of record r in the order, npos when the order lacks it (a
// reopened file that does not cover records appended since it was made).
// Where the area last stood is tried first, then the ends of the order (a
// walk that went to its last record by DBGOTO steps off the end), then, for
// a record held in memory under a field key, the record's key (order.h):
// none of these makes the order's record-to-position map.
std::size_t position(WorkArea& a, const Order& o, std::uint32_t r) {
  if (a.order_pos < o.size() && o.recno_at(a.order_pos) == r) return a.order_pos;
  if (o.empty()) return Order::npos;
  if (o.recno_at(o.size() - 1) == r) return o.size() - 1;
  if (o.recno_at(0) == r) return 0;
  const AreaOrder* c = a.controlling;
  if (!o.has_position_map() && c != nullptr && &c->order == &o && c->field_key) {
    const Table& t = *a.table;
    if (const unsigned char* rec = t.held_record(r)) {
      char key[kMaxKeyLength];
      if (make_key(decode_field(t.fields()[static_cast<std::size_t>(c->field)], rec), o.shape(),
                   key))
        return o.position_of(r, key);
    }
  }
  return o.position_of(r);
}

std::uint32_t seq_first(WorkArea& a) {
  if (const Order* o = sequence_order(a)) return o->empty() ? 0 : at_position(a, *o, 0);
  return a.table->count() >= 1 ? 1 : 0;
}

std::uint32_t seq_last(WorkArea& a) {
  if (const Order* o = sequence_order(a)) return o->empty() ? 0 : at_position(a, *o, o->size() - 1);
  return a.table->count();
}

// How far ahead of a walk in key order the records are asked for, so that
// they are in the cache when the walk gets there.
constexpr std::size_t kPrefetchAhead = 8;

// Asks the processor for record r's bytes ahead of their use. Written out
// where it is needed: a function of its own that does nothing else looks
// free of effects to the compiler, and its calls would be dropped.
#if defined(__GNUC__)
#define TAVIX_PREFETCH_RECORD(table, r)                                                   \
  do {                                                                                    \
    if (const unsigned char* ahead_ = (table).held_record(r)) __builtin_prefetch(ahead_); \
  } while (false)
#else
#define TAVIX_PREFETCH_RECORD(table, r) ((void)0)
#endif

std::uint32_t seq_next(WorkArea& a, std::uint32_t r) {
  if (const Order* o = sequence_order(a)) {
    std::size_t p = position(a, *o, r);
    if (p == Order::npos || p + 1 >= o->size()) return 0;
    if (p + 1 + kPrefetchAhead < o->size())
      TAVIX_PREFETCH_RECORD(*a.table, o->recno_at(p + 1 + kPrefetchAhead));
    return at_position(a, *o, p + 1);
  }
  return r < a.table->count() ? r + 1 : 0;
}

std::uint32_t seq_prev(WorkArea& a, std::uint32_t r) {
  if (const Order* o = sequence_order(a)) {
    std::size_t p = position(a, *o, r);
    return p != Order::npos && p > 0 ? at_position(a, *o, p - 1) : 0;
  }
  return r > 1 ? r - 1 : 0;
}

[[gnu::always_inline]] inline void stand_on(WorkArea& a, std::uint32_t r) {
  a.table->go(r);
  a.eof = a.bof = false;
}

[[gnu::always_inline]] inline void show_phantom(WorkArea& a) {
  Table& t = *a.table;
  // From the phantom to the phantom (a relation seeking one missing key
  // after another): its blank values read stay as they are.
  if (!t.at_phantom() || t.recno() != t.count() + 1 || t.hot()) t.go(t.count() + 1);
  a.eof = a.bof = true;
}

// One raw step: forward past the last record gives the phantom (BOF and EOF
// set); backward before the first stays on the first and sets BOF; backward
// from the phantom goes to the last record.
void step(WorkArea& a, bool forward) {
  Table& t = *a.table;
  std::uint32_t r;
  if (t.at_phantom()) {
    if (forward) {
      a.eof = true;
      return;
    }
    r = seq_last(a);
    if (r != 0)
      stand_on(a, r);
    else
      show_phantom(a);
    return;
  }
  r = forward ? seq_next(a, t.recno()) : seq_prev(a, t.recno());
  if (r != 0)
    stand_on(a, r);
  else if (forward)
    show_phantom(a);
  else
    a.bof = true;
}

// The filter skip forward at once, where the filter's answers by class
// tell where it ends (visibility.h): on the first record of the sequence
// from the current one that shows, or on the phantom as the raw steps past
// the last record leave it. False when they do not tell.
bool skip_hidden_by_class(WorkArea& a) {
  Table& t = *a.table;
  if (t.at_phantom()) return false;
  const Order* o = sequence_order(a);
  const std::size_t p = o != nullptr ? position(a, *o, t.recno()) : std::size_t{t.recno() - 1};
  if (p == Order::npos) return false;
  const std::optional<std::size_t> next = next_shown_position(a, p);
  if (!next) return false;
  if (*next == p) return true;
  if (*next == kNoPosition)
    show_phantom(a);
  else
    stand_on(a, o != nullptr ? at_position(a, *o, *next) : static_cast<std::uint32_t>(*next + 1));
  return true;
}

// After the pointer was placed by top, bottom, skip or seek: move on in the
// direction of travel while the current record is hidden by the filter.
void filter_skip(WorkArea& a, bool forward) {
  if (forward && !a.bof && !a.eof && a.filter.valid() &&
      run_set_level(SetLevelPath::FilterSkip, [&] { return skip_hidden_by_class(a); }))
    return;
  while (!a.bof && !a.eof && !visible(a)) {
    poll_tick();  // a filter may hide millions of records in a row
    step(a, forward);
  }
  if (!forward && a.bof) {
    if (a.moved_bottom) {
      show_phantom(a);
    } else {
      go_top(a);
      a.bof = true;
    }
  }
}

}  // namespace

void write_back_record(WorkArea& a) {
  assert(a.in_use());
  if (!a.orders.empty()) take_keys(a);
  Table& t = *a.table;
  const std::uint64_t records_before = t.stamp();
  t.write_back();
  // The orders took the record's key: they still hold the keys of the records.
  for (auto& o : a.orders)
    if (o->records == records_before) o->records = t.stamp();
}

void set_filter(WorkArea& a, const Block& condition, std::string text) {
  a.filter = condition;
  a.filter_stamp = next_stamp();
  a.filter_text = condition.valid() ? std::move(text) : std::string();
}

namespace {

// The body of go_record, written out in DBGOTO too: a walk that visits one
// record per step (the diversity's similarity rows) goes to a record for
// every pair of classes.
[[gnu::always_inline]] inline void go_record_inline(WorkArea& a, std::int64_t n) {
  assert(a.in_use());
  flush_record(a);
  discard_pending(a);
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  if (n >= 1 && n <= static_cast<std::int64_t>(a.table->count()))
    stand_on(a, static_cast<std::uint32_t>(n));
  else
    show_phantom(a);
  moved(a);
}

}  // namespace

void go_record(WorkArea& a, std::int64_t n) {
  go_record_inline(a, n);
}

void go_position(WorkArea& a, std::size_t pos) {
  assert(a.in_use() && a.controlling != nullptr && pos < a.controlling->order.size());
  go_record_inline(a, a.controlling->order.recno_at(pos));
  a.order_pos = pos;
}

void go_top(WorkArea& a) {
  assert(a.in_use());
  flush_record(a);
  discard_pending(a);
  a.found = false;
  a.moved_top = true;
  a.moved_bottom = false;
  std::uint32_t r = seq_first(a);
  if (r != 0)
    stand_on(a, r);
  else
    show_phantom(a);
  filter_skip(a, true);
  moved(a);
}

void go_bottom(WorkArea& a) {
  assert(a.in_use());
  flush_record(a);
  discard_pending(a);
  a.found = false;
  a.moved_top = false;
  a.moved_bottom = true;
  std::uint32_t r = seq_last(a);
  if (r != 0)
    stand_on(a, r);
  else
    show_phantom(a);
  filter_skip(a, false);
  moved(a);
}

// A skip of any length in any direction, step by step through the filter.
void skip(WorkArea& a, std::int64_t n) {
  assert(a.in_use());
  settle(a);
  flush_record(a);
  if (n == 0) {
    a.table->go(a.table->recno());  // read the record afresh, flags kept
    moved(a);
    return;
  }
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  bool forward = n > 0;
  for (std::int64_t i = forward ? n : -n; i > 0; --i) {
    step(a, forward);
    filter_skip(a, forward);
    if (a.bof || a.eof) break;
  }
  if (forward)
    a.bof = false;
  else if (!a.table->at_phantom())
    a.eof = false;
  moved(a);
}

const char* search_key(const Order& o, const Value& v, char* built, int& compared) {
  // A text is its own search key, cut to the key length (a relation on a
  // field as long as the key, a class code sought among longer codes): only
  // the bytes compared are ever read.
  if (o.key_type() == KeyType::Character && v.is_chr()) {
    compared = static_cast<int>(
        std::min(v.text().size(), static_cast<std::size_t>(std::max(o.key_length(), 0))));
    return v.text().data();
  }
  compared = make_search_key(v, o.shape(), built);
  return built;
}

bool seek_key(WorkArea& a, const Value& v, bool soft) {
  assert(a.in_use() && a.controlling != nullptr);
  char built[kMaxKeyLength];
  int compared;
  const char* search = search_key(a.controlling->order, v, built, compared);
  return seek_search(a, search, compared, soft);
}

namespace {

// The flags a seek leaves: FOUND as it found, EOF on the phantom, BOF clear
// (but on an empty table's phantom); the children hear of the movement.
void flags_after_seek(WorkArea& a, bool found) {
  a.found = found;
  a.eof = a.table->at_phantom();
  a.bof = a.table->count() == 0;
  moved(a);
}

}  // namespace

bool seek_search(WorkArea& a, const char* search, int compared, bool soft) {
  assert(a.in_use() && a.controlling != nullptr && compared <= a.controlling->order.key_length());
  flush_record(a);
  const Order& o = a.controlling->order;
  a.moved_top = a.moved_bottom = false;
  ++table_stats().seeks;
  Order::SeekResult res{o.size(), false};
  if (compared >= 0) res = o.seek(search, compared);

  bool found = false;
  if (res.found) {
    const auto m = static_cast<std::size_t>(compared);
    // The filter skip of a found key. It stops once the next key no longer
    // matches: what is left of the skip could only end on a record without
    // the key or on the phantom, and either makes the seek fail.
    std::size_t pos = res.pos;
    // Positionings by a relation that walks in key order ask for the next
    // keys soon: their records are asked for now.
    if (pos + 2 < o.size()) TAVIX_PREFETCH_RECORD(*a.table, o.recno_at(pos + 2));
    stand_on(a, at_position(a, o, pos));
    for (;;) {
      if (visible(a)) {
        found = true;
        break;
      }
      if (pos + 1 >= o.size() || !same_short(o.key_at(pos + 1), search, m)) break;
      poll_tick();
      stand_on(a, at_position(a, o, ++pos));
    }
    if (!found) {
      if (soft)
        filter_skip(a, true);  // on to the next greater visible key
      else
        show_phantom(a);
    }
  } else if (soft && res.pos < o.size()) {
    stand_on(a, at_position(a, o, res.pos));
    filter_skip(a, true);
  } else {
    show_phantom(a);
  }
  flags_after_seek(a, found);
  return found;
}

void place_as_sought(WorkArea& a, std::uint32_t record) {
  assert(a.in_use() && a.controlling != nullptr &&
         (record == 0 || a.controlling->order.position_of(record) != Order::npos));
  discard_pending(a);
  flush_record(a);
  a.moved_top = a.moved_bottom = false;
  if (record != 0) {
    const Order& o = a.controlling->order;
    stand_on(a, at_position(a, o, position(a, o, record)));
  } else {
    show_phantom(a);
  }
  flags_after_seek(a, record != 0);
}

void go_past_end(WorkArea& a) {
  assert(a.in_use() && a.pending == nullptr);
  flush_record(a);
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  show_phantom(a);
  a.bof = false;
  moved(a);
}

// ---- Relations: the deferred positioning of children -----------------------
// A movement of a parent gives its children a pending repositioning
// (moved()); a child carries it out when it is next used (settle()).

namespace {

// Gives every child of `a` a pending repositioning, and passes it on to the
// children's own children: they move when their parent does. `mark` stops a
// cycle of relations from going round for ever.
void pass_on(WorkArea& a, unsigned mark) {
  a.pass_mark = mark;
  for (const auto& rel : a.relations) {
    WorkArea& child = *rel->child;
    if (!child.in_use()) continue;
    flush_record(child);
    child.pending = rel.get();
    if (!child.relations.empty() && child.pass_mark != mark) pass_on(child, mark);
  }
}

unsigned next_mark() {
  static unsigned mark = 0;
  if (++mark == 0) ++mark;  // 0 is what an area starts with
  return mark;
}

// The key: the block evaluated with the parent current.
[[gnu::noinline]] void position_by_value(WorkArea& child, const Relation* rel, WorkArea& parent) {
  Value key = [&] {
    AreaSwitch with(parent);
    return rel->key.eval();
  }();
  if (child.controlling != nullptr) {
    char built[kMaxKeyLength];
    int compared;
    const char* search = search_key(child.controlling->order, key, built, compared);
    seek_search(child, search, compared, false);
  } else {
    double d = key.is_num() ? key.number() : 0;
    go_record(child, d >= 1 && d <= child.table->count() ? static_cast<std::int64_t>(d) : 0);
    child.found = !child.table->at_phantom();
  }
  // The parent, settling first, may have passed the same repositioning on
  // again: it has just been carried out.
  if (child.pending == rel) child.pending = nullptr;
}

}  // namespace

void position_by_relation(WorkArea& child) {
  const Relation* rel = child.pending;
  child.pending = nullptr;
  if (rel == nullptr || !child.in_use()) return;
  ++table_stats().positionings;
  WorkArea& parent = *rel->parent;
  settle(parent);
  if (!parent.in_use() || parent.table->at_phantom()) {
    go_record(child, 0);  // the phantom record
    return;
  }
  position_by_value(child, rel, parent);
}

void pass_on_movement(WorkArea& a) {
  pass_on(a, next_mark());
}

void dbgoto(std::int64_t n) {
  Builtin frame("DBGOTO");
  go_record(used_area("DBGOTO"), n);
}

void dbgoto(const Value& n) {
  Builtin frame("DBGOTO");
  WorkArea& a = used_area("DBGOTO");
  if (n.is_nil()) raise_fatal(dbcmd_error(kArgumentError, kSubGotoArgs, "DBGOTO"));
  if (!n.is_num())
    raise_fatal(dbfntx_op_error(kDataTypeError, kSubDataType, "DBGOTO", false, false));
  // A whole number is its own record number when it is one at all (below
  // 2^32, exact as a double too).
  if (n.is_int()) {
    const std::int64_t i = n.int_value();
    go_record_inline(a, i >= 1 && i < 4294967296LL ? i : 0);
    return;
  }
  double d = n.number();
  go_record_inline(a, d >= 1 && d < 4294967296.0 ? static_cast<std::int64_t>(d) : 0);
}

void dbgotop() {
  Builtin frame("DBGOTOP");
  go_top(used_area("DBGOTOP"));
}

void dbgobottom() {
  Builtin frame("DBGOBOTTOM");
  go_bottom(used_area("DBGOBOTTOM"));
}

void dbskip(std::int64_t n) {
  Builtin frame("DBSKIP");
  skip(used_area("DBSKIP"), n);
}

bool dbseek(const Value& v, const Value& soft, const Value& /*last*/) {
  Builtin frame("DBSEEK");
  WorkArea& a = used_area("DBSEEK");
  if (v.is_nil()) raise_fatal(dbcmd_error(kArgumentError, kSubSeekArgs, "DBSEEK"));
  if (a.controlling == nullptr) {
    Error e = dbfntx_op_error(kWorkareaNotIndexed, kSubNotIndexed, "", false, true);
    raise(e);  // Default: nothing found, nothing moved
    return false;
  }
  // A seek moves the area directly: a pending repositioning is not wanted.
  discard_pending(a);
  return seek_key(a, v, soft.is_log() && soft.log_value());
}

bool bof() {
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.bof;
}

std::int64_t recno() {
  WorkArea& a = current_area();
  if (!a.in_use()) return 0;
  settle(a);
  return a.table->recno();
}

bool deleted() {
  WorkArea& a = current_area();
  if (!a.in_use()) return false;
  settle(a);
  return a.table->deleted();
}

void dbsetfilter(const Block& condition, std::string text) {
  Builtin frame("DBSETFILTER");
  WorkArea& a = used_area("DBSETFILTER");
  settle(a);
  set_filter(a, condition, std::move(text));
}

void dbclearfilter() {
  Builtin frame("DBCLEARFILTER");
  WorkArea& a = used_area("DBCLEARFILTER");
  settle(a);
  set_filter(a, Block(), std::string());
}

}  // namespace tavix
