// Whether records show through an area's filter: the answers by bytes.
#include "table/visibility.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/error.h"
#include "core/memvar.h"
#include "core/poll.h"
#include "table/field.h"
#include "table/orderfacts.h"

namespace tavix {
namespace {

std::uint32_t g_classes_from = kFilterClassesFrom;

bool lets_through(const Value& v) {
  return !(v.is_log() && !v.log_value());
}

// The filter asked about the area's current record.
bool ask_here(WorkArea& a) {
  ++table_stats().filter_asked;
  AreaSwitch with(a);
  return lets_through(a.filter.eval());
}

// `ask()` with the area's table on `record` and no repositioning pending;
// the area's own state is put back after, also when `ask()` raises.
template <class Ask>
bool at_record(WorkArea& a, std::uint32_t record, Ask&& ask) {
  Table& t = *a.table;
  struct Restore {
    WorkArea& a;
    Table& t;
    std::uint32_t recno;
    const Relation* pending;
    ~Restore() {
      t.go(recno);
      a.pending = pending;
    }
  } restore{a, t, t.recno(), a.pending};
  a.pending = nullptr;
  t.go(record);
  return ask();
}

// The filter asked about `record`, the area's own state put back after.
bool ask_out_of_turn(WorkArea& a, std::uint32_t record) {
  return at_record(a, record, [&] { return ask_here(a); });
}

// The answers by record are all dropped at once.
void new_epoch(FilterAnswers& fa) {
  // A record's answer is kept with the epoch's last seven bits: when they
  // come round again (0 is no epoch's), the answers of the epochs that had
  // them go.
  if ((++fa.epoch & FilterAnswers::kEpochTag) != 0) return;
  ++fa.epoch;
  std::fill(fa.by_record.begin(), fa.by_record.end(), 0);
}

// The answers as they stand for the area's filter now: made afresh for a
// new filter, dropped when a variable it declares was assigned since.
FilterAnswers& answers_of(WorkArea& a) {
  if (a.filter_answers == nullptr) a.filter_answers = std::make_shared<FilterAnswers>();
  FilterAnswers& fa = *a.filter_answers;
  const MemVars& vars = memvars();
  if (fa.filter_stamp != a.filter_stamp) {
    fa = FilterAnswers{};
    fa.filter_stamp = a.filter_stamp;
    fa.looked_at = MemVars::last_generation();
    fa.declared = a.filter.valid() && declared_filter_fields(a, fa.fields);
    if (fa.declared)
      for (Symbol s : *a.filter.declared_reads())
        if (a.table->slot(s) < 0) fa.variables.emplace_back(s, vars.generation(s));
    return fa;
  }
  // No variable at all was assigned since the last look.
  if (fa.looked_at == MemVars::last_generation()) return fa;
  fa.looked_at = MemVars::last_generation();
  bool assigned = false;
  for (auto& [name, generation] : fa.variables) {
    const std::uint64_t now = vars.generation(name);
    assigned = assigned || now != generation;
    generation = now;
  }
  if (assigned) {
    fa.bytes = TextIds{};
    fa.answers.clear();
    new_epoch(fa);
  }
  return fa;
}

// The answer kept for the declared fields' bytes in `rec`, asked with `ask`
// when there is none.
template <class Ask>
bool answer_for(FilterAnswers& fa, const Table& t, const unsigned char* rec, Ask&& ask) {
  std::uint32_t id;
  bool fresh = false;
  if (fa.fields.size() == 1) {
    const Field& f = t.fields()[static_cast<std::size_t>(fa.fields[0])];
    id = fa.bytes.id(rec + f.offset, static_cast<std::size_t>(f.length), fresh);
  } else {
    std::vector<unsigned char>& key = fa.key;
    key.clear();
    for (int i : fa.fields) {
      const Field& f = t.fields()[static_cast<std::size_t>(i)];
      key.insert(key.end(), rec + f.offset, rec + f.offset + f.length);
    }
    id = fa.bytes.id(key.data(), key.size(), fresh);
  }
  if (fresh) fa.answers.push_back(-1);
  std::int8_t& answer = fa.answers[id];
  if (answer < 0) {
    answer = ask() ? 1 : 0;
  } else {
#ifndef NDEBUG
    // The invariant, checked: a kept answer is what the filter gives.
    const std::uint64_t errors = errors_raised();
    const std::uint64_t asked = table_stats().filter_asked;
    const bool again = ask();
    table_stats().filter_asked = asked;
    assert(errors_raised() != errors || answer == (again ? 1 : 0));
#endif
  }
  return answer == 1;
}

// The answer for record k of the table (current, or held at `rec`): the one
// kept for the record, else the one for its bytes.
template <class Ask>
bool answer_at(FilterAnswers& fa, const Table& t, std::uint32_t k, const unsigned char* rec,
               Ask&& ask) {
  std::uint64_t stamp = 0;
  for (int i : fa.fields) stamp = std::max(stamp, t.field_stamp(i));
  if (fa.table_id != t.id() || fa.fields_stamp != stamp) {
    fa.table_id = t.id();
    fa.fields_stamp = stamp;
    new_epoch(fa);
  }
  // A record not yet appended is the phantom's blank bytes: not kept.
  if (k == 0 || k > t.count()) return answer_for(fa, t, rec, ask);
  if (k >= fa.by_record.size()) fa.by_record.resize(std::size_t{t.count()} + 1, 0);
  std::uint8_t& kept = fa.by_record[k];
  const auto tag = static_cast<std::uint8_t>(fa.epoch & FilterAnswers::kEpochTag);
  if (kept >> 1 == tag) {
#ifndef NDEBUG
    const std::uint64_t asked = table_stats().filter_asked;
    assert(answer_for(fa, t, rec, ask) == ((kept & 1) != 0));
    table_stats().filter_asked = asked;
#endif
    return (kept & 1) != 0;
  }
  const bool answer = answer_for(fa, t, rec, ask);
  kept = static_cast<std::uint8_t>(tag << 1 | (answer ? 1 : 0));
  return answer;
}

// The classes of a large table's records for the answers, when they may be
// used at all.
FilterAnswers* with_classes(WorkArea& a) {
  if (!a.filter.valid()) return nullptr;
  FilterAnswers& fa = answers_of(a);
  Table& t = *a.table;
  if (!fa.declared || t.count() < g_classes_from || t.hot() || t.writes_pending()) return nullptr;
  if (fa.table_stamp != t.stamp()) {
    fa.table_stamp = t.stamp();
    const auto classes = value_classes(t, fa.fields);
    fa.classes = classes ? *classes : nullptr;
    fa.positions = nullptr;
  }
  return fa.classes != nullptr ? &fa : nullptr;
}

}  // namespace

bool declared_filter_fields(const WorkArea& a, std::vector<int>& fields) {
  assert(a.in_use());
  const std::vector<Symbol>* names = a.filter.declared_reads();
  if (names == nullptr) return false;
  for (Symbol s : *names) {
    const int i = a.table->slot(s);
    if (i < 0) {
      if (static_cast<const MemVars&>(memvars()).find(s) == nullptr) return false;
      continue;
    }
    if (is_memo_type(a.table->fields()[static_cast<std::size_t>(i)])) return false;
    if (std::find(fields.begin(), fields.end(), i) == fields.end()) fields.push_back(i);
  }
  return true;
}

bool shows(WorkArea& a) {
  assert(a.in_use());
  if (!a.filter.valid()) return true;
  FilterAnswers& fa = answers_of(a);
  if (!fa.declared) return ask_here(a);
  Table& t = *a.table;
  return answer_at(fa, t, t.recno(), t.record(), [&] { return ask_here(a); });
}

bool shows_out_of_turn(WorkArea& a, std::uint32_t record) {
  assert(a.in_use() && record >= 1 && record <= a.table->count() + 1);
  if (!a.filter.valid()) return true;
  FilterAnswers& fa = answers_of(a);
  Table& t = *a.table;
  if (!fa.declared) return ask_out_of_turn(a, record);
  if (record == t.recno() && a.pending == nullptr) return shows(a);
  if (const unsigned char* rec = t.held_record(record))
    return answer_at(fa, t, record, rec, [&] { return ask_out_of_turn(a, record); });
  return at_record(a, record, [&] { return shows(a); });
}

void set_filter_classes_from(std::uint32_t records) {
  g_classes_from = records;
}

std::optional<std::size_t> next_shown_position(WorkArea& a, std::size_t from) {
  assert(a.in_use() &&
         from < (a.controlling != nullptr ? a.controlling->order.size() : a.table->count()));
  FilterAnswers* fa = with_classes(a);
  if (fa == nullptr) return std::nullopt;
  const Order* o = a.controlling != nullptr ? &a.controlling->order : nullptr;
  if (o != nullptr && !holds_current_keys(a)) return std::nullopt;
  const std::uint64_t sequence = o != nullptr ? o->stamp() : 0;
  if (fa->positions == nullptr || fa->positions_sequence != sequence) {
    fa->positions = positions_by_class(o, *fa->classes);
    fa->positions_sequence = sequence;
  }
  const ValueClasses& classes = *fa->classes;
  const PositionsByClass& p = *fa->positions;
  // Asking a class may begin a new epoch of the answers (answer_at): the
  // classes shown are those of the epoch that stands after the asking.
  while (fa->shown_for != classes.stamp || fa->shown_epoch != fa->epoch) {
    const std::uint32_t epoch = fa->epoch;
    fa->shown.clear();
    for (std::uint32_t c = 0; c < classes.first.size(); ++c)
      if (shows_out_of_turn(a, classes.first[c])) fa->shown.push_back(c);
    if (fa->epoch != epoch) continue;
    fa->shown_for = classes.stamp;
    fa->shown_epoch = epoch;
  }
#ifndef NDEBUG
  // The classes kept as shown are those the filter shows now.
  for (std::uint32_t c = 0, k = 0; c < classes.first.size(); ++c) {
    const bool kept = k < fa->shown.size() && fa->shown[k] == c;
    assert(shows_out_of_turn(a, classes.first[c]) == kept);
    k += kept ? 1 : 0;
  }
#endif
  if (fa->shown.size() > kSkipShownClasses) return std::nullopt;
  std::size_t next = kNoPosition;
  for (const std::uint32_t c : fa->shown) {
    const auto first = p.at.begin() + p.start[c];
    const auto last = p.at.begin() + p.start[c + 1];
    const auto it = std::lower_bound(first, last, static_cast<std::uint32_t>(from));
    if (it != last && *it < next) next = *it;
  }
  return next;
}

std::optional<std::vector<std::uint32_t>> visible_records(WorkArea& a) {
  if (!a.in_use() || a.table->hot()) return std::nullopt;
  std::vector<int> fields;
  if (a.filter.valid() && !declared_filter_fields(a, fields)) return std::nullopt;
  std::vector<std::uint32_t> out;
  const Table& t = *a.table;
  const Order* o = a.controlling != nullptr ? &a.controlling->order : nullptr;
  const std::size_t n = o != nullptr ? o->size() : t.count();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = o != nullptr ? o->recno_at(i) : static_cast<std::uint32_t>(i + 1);
    if (shows_out_of_turn(a, r)) out.push_back(r);
    poll_tick();
  }
  return out;
}

}  // namespace tavix
