// Movement: the sequence of an area, the filter skip, the flag rules and the
// seek.
#include "table/movement.h"

#include <cstring>

#include "console/callstack.h"
#include "console/poll.h"
#include "table/dbferror.h"
#include "table/indexing.h"
#include "table/relation.h"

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
std::size_t position(WorkArea& a, const Order& o, std::uint32_t r) {
  if (a.order_pos < o.size() && o.recno_at(a.order_pos) == r) return a.order_pos;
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

void show(WorkArea& a, std::uint32_t r) {
  a.table->go(r);
  a.eof = a.bof = false;
}

void show_phantom(WorkArea& a) {
  a.table->go(a.table->count() + 1);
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
      show(a, r);
    else
      show_phantom(a);
    return;
  }
  r = forward ? seq_next(a, t.recno()) : seq_prev(a, t.recno());
  if (r != 0)
    show(a, r);
  else if (forward)
    show_phantom(a);
  else
    a.bof = true;
}

// After the pointer was placed by top, bottom, skip or seek: move on in the
// direction of travel while the current record is hidden by the filter.
void filter_skip(WorkArea& a, bool forward) {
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

WorkArea& used_area(const char* operation) {
  WorkArea& a = current_area();
  if (!a.in_use()) raise_not_in_use(operation);
  return a;
}

}  // namespace

void write_back_record(WorkArea& a) {
  if (!a.orders.empty()) take_keys(a);
  a.table->write_back();
}

bool filter_shows(WorkArea& a) {
  AreaSwitch with(a);
  Value v = a.filter.eval();
  return !(v.is_log() && !v.log_value());
}

void go_record(WorkArea& a, std::int64_t n) {
  flush_record(a);
  discard_pending(a);
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  if (n >= 1 && n <= static_cast<std::int64_t>(a.table->count()))
    show(a, static_cast<std::uint32_t>(n));
  else
    show_phantom(a);
  moved(a);
}

void go_top(WorkArea& a) {
  flush_record(a);
  discard_pending(a);
  a.found = false;
  a.moved_top = true;
  a.moved_bottom = false;
  std::uint32_t r = seq_first(a);
  if (r != 0)
    show(a, r);
  else
    show_phantom(a);
  filter_skip(a, true);
  moved(a);
}

void go_bottom(WorkArea& a) {
  flush_record(a);
  discard_pending(a);
  a.found = false;
  a.moved_top = false;
  a.moved_bottom = true;
  std::uint32_t r = seq_last(a);
  if (r != 0)
    show(a, r);
  else
    show_phantom(a);
  filter_skip(a, false);
  moved(a);
}

void skip(WorkArea& a, std::int64_t n) {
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

// Two key texts of n bytes are equal. Keys are short (a patent number is
// ten bytes) and compared on every positioning: words at a time, inline,
// rather than a call of memcmp.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Order::seek, or the answer of the last seek of the same key in an order
// that has not changed since.
Order::SeekResult find_key(AreaOrder& ao, const char* search, int compared) {
  const auto m = static_cast<std::size_t>(compared);
  if (compared == ao.seek_compared && ao.puts == ao.seek_puts && same_bytes(search, ao.seek_key, m))
    return ao.seek_result;
  ao.seek_result = ao.order.seek(search, compared);
  ao.seek_compared = compared;
  ao.seek_puts = ao.puts;
  std::memcpy(ao.seek_key, search, m);
  return ao.seek_result;
}

bool seek_key(WorkArea& a, const Value& v, bool soft) {
  flush_record(a);
  const Order& o = a.controlling->order;
  a.moved_top = a.moved_bottom = false;
  ++table_stats().seeks;
  // A text at least as long as the key is its own search key (cut to the
  // key length): the common case of a relation on a field as long as the key.
  char built[kMaxKeyLength];
  const char* search = built;
  int compared;
  if (o.key_type() == KeyType::Character && v.is_chr() &&
      v.text().size() >= static_cast<std::size_t>(o.key_length())) {
    search = v.text().data();
    compared = o.key_length();
  } else {
    compared = make_search_key(v, o.shape(), built);
  }
  Order::SeekResult res{o.size(), false};
  if (compared >= 0) res = find_key(*a.controlling, search, compared);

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
    show(a, at_position(a, o, pos));
    for (;;) {
      if (visible(a)) {
        found = true;
        break;
      }
      if (pos + 1 >= o.size() || !same_bytes(o.key_at(pos + 1), search, m)) break;
      poll_tick();
      show(a, at_position(a, o, ++pos));
    }
    if (!found) {
      if (soft)
        filter_skip(a, true);  // on to the next greater visible key
      else
        show_phantom(a);
    }
  } else if (soft && res.pos < o.size()) {
    show(a, at_position(a, o, res.pos));
    filter_skip(a, true);
  } else {
    show_phantom(a);
  }
  a.found = found;
  a.eof = a.table->at_phantom();
  a.bof = a.table->count() == 0;  // cleared, except on an empty table's phantom
  moved(a);
  return found;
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
  double d = n.number();
  go_record(a, d >= 1 && d < 4294967296.0 ? static_cast<std::int64_t>(d) : 0);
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

bool eof() {
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.eof;
}

bool bof() {
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.bof;
}

bool found() {
  WorkArea& a = current_area();
  if (!a.in_use()) return false;
  settle(a);
  return a.found;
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
  a.filter = condition;
  a.filter_text = condition.valid() ? std::move(text) : std::string();
}

void dbclearfilter() {
  Builtin frame("DBCLEARFILTER");
  WorkArea& a = used_area("DBCLEARFILTER");
  settle(a);
  a.filter = Block();
  a.filter_text.clear();
}

}  // namespace tavix
