// Movement: the sequence of an area, the filter skip, the flag rules and the
// seek.
#include "table/movement.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/callstack.h"
#include "core/memvar.h"
#include "core/poll.h"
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

[[gnu::always_inline]] inline void show(WorkArea& a, std::uint32_t r) {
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

// From a hidden record, forward: goes to the last of the records after it
// that the kept answers hide, without going to each (a new window's filter
// hides every earlier year).
void pass_hidden_ahead(WorkArea& a) {
  Table& t = *a.table;
  if (t.at_phantom()) return;
  const std::uint32_t r = t.recno();
  if (const Order* o = sequence_order(a)) {
    std::size_t p = position(a, *o, r);
    if (p == Order::npos) return;
    const std::size_t from = p;
    while (p + 1 < o->size() && known_hidden(a, o->recno_at(p + 1))) {
      poll_tick();
      ++p;
    }
    if (p != from) show(a, at_position(a, *o, p));
  } else {
    std::uint32_t k = r;
    while (k < t.count() && known_hidden(a, k + 1)) {
      poll_tick();
      ++k;
    }
    if (k != r) show(a, k);
  }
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
    show(a, o != nullptr ? at_position(a, *o, *next) : static_cast<std::uint32_t>(*next + 1));
  return true;
}

// After the pointer was placed by top, bottom, skip or seek: move on in the
// direction of travel while the current record is hidden by the filter.
void filter_skip(WorkArea& a, bool forward) {
  if (forward && !a.bof && !a.eof && skip_hidden_by_class(a)) return;
  while (!a.bof && !a.eof && !visible(a)) {
    poll_tick();  // a filter may hide millions of records in a row
    if (forward) pass_hidden_ahead(a);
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

namespace {

// The hot record of `a`, about to be written back, has a kept filter
// answer that the write would make the answers forget, though the fields
// any answer read are as they were.
bool answer_survives_write(WorkArea& a) {
  const FilterMemo& m = a.filter_memo;
  Table& t = *a.table;
  const unsigned char* before = t.before_image();
  if (!a.filter.valid() || m.off || m.fields_read_off || before == nullptr ||
      m.table_changes != t.changes())
    return false;
  const std::uint32_t r = t.recno();
  if (r >= m.answers.size() || m.answers[r] == 0) return false;
  const unsigned char* now = t.record();
  for (int i : m.fields_read) {
    const Field& f = t.fields()[static_cast<std::size_t>(i)];
    if (is_memo_type(f) ||
        std::memcmp(before + f.offset, now + f.offset, static_cast<std::size_t>(f.length)) != 0)
      return false;
  }
  return true;
}

}  // namespace

void write_back_record(WorkArea& a) {
  if (!a.orders.empty()) take_keys(a);
  Table& t = *a.table;
  const bool keep = answer_survives_write(a);
  const std::uint64_t before = t.changes();
  const std::uint64_t records_before = t.stamp();
  t.write_back();
  // The orders took the record's key: they still hold the keys of the records.
  for (auto& o : a.orders)
    if (o->records == records_before) o->records = t.stamp();
  // The one change is this record's, and no answer depends on what changed.
  if (keep && t.changes() == before + 1 && t.changed_record(t.changes()) == t.recno())
    a.filter_memo.table_changes = t.changes();
}

// ---- The filter's answers ---------------------------------------------------

namespace {

std::uint64_t new_epoch() {
  static std::uint64_t epoch = 0;
  return ++epoch;
}

void forget_by_value(FilterMemo& m) {
  m.by_value_off = false;
  m.by_value_known = false;
  m.value_fields.clear();
  m.by_value_count = 0;
  std::fill(std::begin(m.by_value_answers), std::end(m.by_value_answers), std::uint8_t{0});
}

void forget_answers(FilterMemo& m) {
  std::fill(m.answers.begin(), m.answers.end(), 0);
  m.reads.clear();
  m.fields_read.clear();
  m.fields_read_off = false;
  forget_by_value(m);
  m.epoch = new_epoch();
}

// The stored bytes of the fields the answers by value read, in the record
// at `rec`, packed into one word; false when there are no such answers.
[[gnu::noinline]] bool value_key_of_fields(const Table& t, const unsigned char* rec,
                                           const FilterMemo& m, std::uint64_t& key) {
  unsigned char bytes[8] = {};
  std::size_t n = 0;
  for (int i : m.value_fields) {
    const Field& f = t.fields()[static_cast<std::size_t>(i)];
    std::memcpy(bytes + n, rec + f.offset, static_cast<std::size_t>(f.length));
    n += static_cast<std::size_t>(f.length);
  }
  std::memcpy(&key, bytes, sizeof key);
  return true;
}

inline bool value_key_of(const Table& t, const unsigned char* rec, const FilterMemo& m,
                         std::uint64_t& key) {
  if (m.by_value_off || !m.by_value_known) return false;
  if (m.value_fields.size() != 1) return value_key_of_fields(t, rec, m, key);
  // A window filter reads the year alone.
  const Field& f = t.fields()[static_cast<std::size_t>(m.value_fields[0])];
  const unsigned char* p = rec + f.offset;
  unsigned char bytes[8] = {};
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(f.length), sizeof bytes);
  if (n >= 4) {
    // Two words of four that overlap cover any length from 4 to 8.
    std::memcpy(bytes, p, 4);
    std::memcpy(bytes + n - 4, p + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = p[i];
  }
  std::memcpy(&key, bytes, sizeof key);
  return true;
}

// The same for the current record.
bool value_key(Table& t, const FilterMemo& m, std::uint64_t& key) {
  if (m.by_value_off || !m.by_value_known) return false;
  return value_key_of(t, t.record(), m, key);
}

std::size_t value_slot(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 58);  // 64 slots
}

// 0 when no answer is kept for those bytes, else 1 shown, 2 hidden.
std::uint8_t value_answer(const FilterMemo& m, std::uint64_t key) {
  for (std::size_t s = value_slot(key);; s = (s + 1) % FilterMemo::kByValueSlots) {
    if (m.by_value_answers[s] == 0) return 0;
    if (m.by_value_keys[s] == key) return m.by_value_answers[s];
  }
}

// Learns the answer of an evaluation that read nothing but its record's
// fields and kept variables.
void learn_by_value(FilterMemo& m, Table& t, const ReadTracker& tracker, std::uint8_t answer) {
  if (m.by_value_off) return;
  if (tracker.record_number) {
    m.by_value_off = true;
    return;
  }
  if (!m.by_value_known) {
    std::size_t bytes = 0;
    for (int i : tracker.fields) {
      const Field& f = t.fields()[static_cast<std::size_t>(i)];
      if (is_memo_type(f)) bytes = 9;  // the bytes name a memo, not its text
      bytes += static_cast<std::size_t>(f.length);
    }
    if (bytes > 8) {
      m.by_value_off = true;
      return;
    }
    m.value_fields = tracker.fields;
    m.by_value_known = true;
  }
  // Another course through the filter reads other fields: not kept.
  if (tracker.fields != m.value_fields) return;
  if (m.by_value_count >= FilterMemo::kByValueSlots * 3 / 4) return;
  std::uint64_t key;
  value_key(t, m, key);
  std::size_t s = value_slot(key);
  while (m.by_value_answers[s] != 0) {
    if (m.by_value_keys[s] == key) return;
    s = (s + 1) % FilterMemo::kByValueSlots;
  }
  m.by_value_keys[s] = key;
  m.by_value_answers[s] = answer;
  ++m.by_value_count;
}

void note_fields_read(FilterMemo& m, const std::vector<int>& fields) {
  for (int i : fields) {
    if (std::find(m.fields_read.begin(), m.fields_read.end(), i) != m.fields_read.end()) continue;
    if (m.fields_read.size() >= FilterMemo::kFieldsReadKept) {
      m.fields_read_off = true;
      return;
    }
    m.fields_read.push_back(i);
  }
}

inline void keep_answer(FilterMemo& m, const Table& t, std::uint32_t r, std::uint8_t answer) {
  if (m.answers.size() <= r) m.answers.resize(std::max<std::size_t>(r + 1, t.count() + 1), 0);
  m.answers[r] = answer;
}

}  // namespace

bool known_hidden_by_value(WorkArea& a, std::uint32_t r) {
  Table& t = *a.table;
  FilterMemo& m = a.filter_memo;
  std::uint64_t key;
  const unsigned char* rec = t.held_record(r);
  if (rec == nullptr || !value_key_of(t, rec, m, key)) return false;
  const std::uint8_t answer = value_answer(m, key);
  if (answer == 0) return false;
  keep_answer(m, t, r, answer);
  return answer == 2;
}

bool check_filter_answers(WorkArea& a) {
  FilterMemo& m = a.filter_memo;
  if (m.off) return false;
  const Table& t = *a.table;
  // The records changed since: their answers go (all of them when the
  // changes are too many to know one by one).
  for (std::uint64_t c = m.table_changes + 1; c <= t.changes(); ++c) {
    std::uint32_t r = t.changed_record(c);
    if (r == 0) {
      forget_answers(m);
      break;
    }
    if (r < m.answers.size() && m.answers[r] != 0) {
      m.answers[r] = 0;
      m.epoch = new_epoch();
    }
  }
  m.table_changes = t.changes();
  const MemVars& vars = memvars();
  for (const ReadTracker::MemvarRead& read : m.reads) {
    if (vars.generation(read.name) != read.generation) {
      forget_answers(m);
      break;
    }
  }
  m.memvar_mark = MemVars::last_generation();
  return true;
}

bool filter_shows(WorkArea& a) {
  FilterMemo& m = a.filter_memo;
  Table& t = *a.table;
  const std::uint32_t r = t.recno();
  // A changed record not yet written back is not the record the answers
  // are kept for.
  const bool keep = !t.hot() && !t.at_phantom() && filter_answers_stand(a);
  if (keep && r < m.answers.size() && m.answers[r] != 0) return m.answers[r] == 1;
  if (std::uint64_t key; keep && value_key(t, m, key)) {
    if (std::uint8_t answer = value_answer(m, key)) {
      keep_answer(m, t, r, answer);
      return answer == 1;
    }
  }
  AreaSwitch with(a);
  Value v;
  if (keep) {
    TrackReads track(m.tracker, &a);
    v = a.filter.eval();
  } else {
    v = a.filter.eval();
  }
  const bool shown = !(v.is_log() && !v.log_value());
  if (keep) {
    if (m.tracker.foreign) {
      m.off = true;
      forget_answers(m);
    } else {
      // The variables were checked just before and the evaluation assigned
      // none (that would be foreign): their generations are current.
      for (const ReadTracker::MemvarRead& read : m.tracker.memvars) {
        bool known = false;
        for (const ReadTracker::MemvarRead& had : m.reads) known = known || had.name == read.name;
        if (!known) m.reads.push_back(read);
      }
      note_fields_read(m, m.tracker.fields);
      const std::uint8_t answer = shown ? 1 : 2;
      keep_answer(m, t, r, answer);
      learn_by_value(m, t, m.tracker, answer);
    }
  }
  return shown;
}

void set_filter(WorkArea& a, const Block& condition, std::string text) {
  a.filter = condition;
  a.filter_stamp = next_stamp();
  a.filtered = a.filter.valid();
  a.filter_text = condition.valid() ? std::move(text) : std::string();
  FilterMemo& m = a.filter_memo;
  m.off = false;
  m.answers.clear();
  m.reads.clear();
  m.fields_read.clear();
  m.fields_read_off = false;
  forget_by_value(m);
  m.table_changes = a.table != nullptr ? a.table->changes() : 0;
  m.memvar_mark = 0;  // checked at the first use
  m.epoch = new_epoch();
}

namespace {

// The body of go_record, written out in DBGOTO too: a walk that visits one
// record per step (the diversity's similarity rows) goes to a record for
// every pair of classes.
[[gnu::always_inline]] inline void go_record_inline(WorkArea& a, std::int64_t n) {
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

}  // namespace

void go_record(WorkArea& a, std::int64_t n) {
  go_record_inline(a, n);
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

namespace {

// A skip of any length in any direction, step by step through the filter.
void skip_by_the_rules(WorkArea& a, std::int64_t n) {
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

}  // namespace

// One step forward without a filter, the step of every walk of class
// weighting: the next entry of the order (or the next record), without the
// general rules' detours; the children are not told yet. False, with
// nothing moved, when the rules must decide (the end, an order that lacks
// the record).
[[gnu::always_inline]] inline bool plain_step_only(WorkArea& a) {
  Table& t = *a.table;
  if (t.at_phantom()) return false;
  const std::uint32_t r = t.recno();
  std::uint32_t next;
  if (a.controlling != nullptr) {
    const Order& o = a.controlling->order;
    std::size_t p = a.order_pos;
    if (p >= o.size() || o.recno_at(p) != r) p = o.position_of(r);
    if (p == Order::npos || p + 1 >= o.size()) return false;
    ++p;
    if (p + kPrefetchAhead < o.size()) TAVIX_PREFETCH_RECORD(t, o.recno_at(p + kPrefetchAhead));
    a.order_pos = p;
    next = o.recno_at(p);
  } else {
    if (r >= t.count()) return false;
    next = r + 1;
  }
  t.go(next);
  a.found = a.eof = a.bof = false;
  a.moved_top = a.moved_bottom = false;
  return true;
}

// The step, and the children told of it.
[[gnu::always_inline]] inline bool plain_step_forward(WorkArea& a) {
  if (!plain_step_only(a)) return false;
  moved(a);
  return true;
}

void skip(WorkArea& a, std::int64_t n) {
  settle(a);
  flush_record(a);
  if (n == 1 && !a.filter.valid() && plain_step_forward(a)) return;
  skip_by_the_rules(a, n);
}

// Orders this small are searched for the same few keys over and over.
constexpr std::size_t kSmallOrder = 4096;
// Misses of the last seek's answer before the earlier answers are kept.
constexpr std::uint32_t kMissesBeforeAnswers = 64;

// Order::seek, or the answer of an earlier seek of the same key in an order
// that has not changed since (the last one, or for short keys in a small
// order one of the answers kept).
Order::SeekResult find_key(AreaOrder& ao, const char* search, int compared) {
  const auto m = static_cast<std::size_t>(compared);
  if (compared == ao.seek_compared && ao.puts == ao.seek_puts && same_bytes(search, ao.seek_key, m))
    return ao.seek_result;
  AreaOrder::SeekAnswer* answer = nullptr;
  if (compared >= 1 && compared <= 16 && ao.order.size() <= kSmallOrder) {
    if (ao.seek_answers == nullptr && ++ao.seek_misses >= kMissesBeforeAnswers)
      ao.seek_answers = std::make_unique<AreaOrder::SeekAnswer[]>(AreaOrder::kSeekAnswers);
    if (ao.seek_answers != nullptr) {
      std::uint64_t first, last;
      short_words(search, m, first, last);
      const std::uint64_t h = (first ^ (last * 0x9E3779B97F4A7C15ULL) ^ m) * 0xFF51AFD7ED558CCDULL;
      static_assert(AreaOrder::kSeekAnswers == std::size_t{1} << 10);
      answer = &ao.seek_answers[h >> 54];
      if (answer->compared == compared && answer->puts == ao.puts && answer->first == first &&
          answer->last == last) {
        ao.seek_result = answer->result;
      } else {
        ao.seek_result = ao.order.seek(search, compared);
        *answer = {ao.puts, first, last, compared, ao.seek_result};
      }
    }
  }
  if (answer == nullptr) ao.seek_result = ao.order.seek(search, compared);
  ao.seek_compared = compared;
  ao.seek_puts = ao.puts;
  copy_short(ao.seek_key, search, m);
  return ao.seek_result;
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
  char built[kMaxKeyLength];
  int compared;
  const char* search = search_key(a.controlling->order, v, built, compared);
  return seek_search(a, search, compared, soft);
}

bool seek_search(WorkArea& a, const char* search, int compared, bool soft) {
  flush_record(a);
  const Order& o = a.controlling->order;
  a.moved_top = a.moved_bottom = false;
  ++table_stats().seeks;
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
    // Records the kept answers hide are passed over without going to them.
    bool passed_all = false;
    if (!soft && a.filter.valid()) {
      while (known_hidden(a, o.recno_at(pos))) {
        if (pos + 1 >= o.size() || !same_bytes(o.key_at(pos + 1), search, m)) {
          passed_all = true;
          break;
        }
        poll_tick();
        ++pos;
      }
    }
    if (!passed_all) {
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

bool seek_hidden_next(WorkArea& a, std::size_t before, const char* search, int compared) {
  const Table& t = *a.table;
  if (!a.filtered || t.hot()) return false;
  const Order& o = a.controlling->order;
  if (!o.seeks_after(before, search, compared)) return false;
  // From here what seek_search does for a found key whose records the kept
  // answers all hide.
  const std::size_t pos = before + 1;
  if (!known_hidden(a, o.recno_at(pos))) return false;
  if (pos + 1 < o.size() &&
      same_bytes(o.key_at(pos + 1), search, static_cast<std::size_t>(compared)))
    return false;
  a.moved_top = a.moved_bottom = false;
  ++table_stats().seeks;
  show_phantom(a);
  a.found = false;
  a.eof = t.at_phantom();
  a.bof = t.count() == 0;
  moved(a);
  return true;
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

namespace {

// DBSKIP(1) through a filter: the plain step, then the filter skip, as the
// general rules take them for one step forward.
[[gnu::noinline]] bool filtered_step_forward(WorkArea& a) {
  if (!plain_step_forward(a)) return false;
  // A record the kept answers show ends the filter skip where it starts
  // (nothing is evaluated for it either way).
  if (kept_answer(a) != 1) filter_skip(a, true);
  a.bof = false;
  moved(a);
  return true;
}

}  // namespace

void dbskip(std::int64_t n) {
  // The step of every walk: nothing before the children's repositioning
  // can fail, so the frame is left to that.
  {
    note_foreign();
    WorkArea& a = current_area();
    if (n == 1 && a.in_use() && a.pending == nullptr && !a.table->hot() && !a.filtered &&
        plain_step_only(a)) {
      // What can fail in telling the children names DBSKIP.
      tell_children(a, [](auto&& work) {
        Builtin frame("DBSKIP");
        work();
      });
      return;
    }
  }
  Builtin frame("DBSKIP");
  WorkArea& a = used_area("DBSKIP");
  // The step of every walk, kept small enough to inline.
  if (n == 1 && a.pending == nullptr && !a.table->hot()) {
    if (!a.filter.valid() ? plain_step_forward(a) : filtered_step_forward(a)) return;
  }
  skip(a, n);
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
  note_foreign();
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.bof;
}

std::int64_t recno() {
  WorkArea& a = current_area();
  // The record number of the record a remembered answer is kept for.
  if (g_read_tracker != nullptr) {
    if (g_read_tracker->area != &a)
      note_foreign();
    else
      g_read_tracker->record_number = true;  // an answer of this record alone
  }
  if (!a.in_use()) return 0;
  settle(a);
  return a.table->recno();
}

bool deleted() {
  note_foreign();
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
