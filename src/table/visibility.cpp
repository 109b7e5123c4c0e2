// Asking a filter about a record out of turn.
#include "table/visibility.h"

#include <algorithm>
#include <cassert>

#include "core/memvar.h"
#include "core/poll.h"
#include "table/field.h"

namespace tavix {

bool declared_filter_fields(const WorkArea& a, std::vector<int>& fields) {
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

bool shows_out_of_turn(WorkArea& a, std::uint32_t record) {
  if (!a.filter.valid()) return true;
  Table& t = *a.table;
  // The area's own state comes back, also when the filter ends the run.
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
  AreaSwitch with(a);
  const Value v = a.filter.eval();
  return !(v.is_log() && !v.log_value());
}

bool visible_records(WorkArea& a, std::vector<std::uint32_t>& out) {
  out.clear();
  if (!a.in_use() || a.table->hot()) return false;
  std::vector<int> fields;
  if (a.filter.valid() && !declared_filter_fields(a, fields)) return false;
  const Table& t = *a.table;
  const Order* o = a.controlling != nullptr ? &a.controlling->order : nullptr;
  const std::size_t n = o != nullptr ? o->size() : t.count();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = o != nullptr ? o->recno_at(i) : static_cast<std::uint32_t>(i + 1);
    if (shows_out_of_turn(a, r)) out.push_back(r);
    poll_tick();
  }
  return true;
}

namespace {

std::uint32_t g_classes_from = kFilterClassesFrom;

// The answers as they stand for the area's filter and table now, made
// afresh where the invariant no longer holds.
FilterClasses& current_classes(WorkArea& a) {
  if (a.filter_classes == nullptr) a.filter_classes = std::make_shared<FilterClasses>();
  FilterClasses& fc = *a.filter_classes;
  Table& t = *a.table;
  if (fc.filter_stamp != a.filter_stamp || fc.table_stamp != t.stamp()) {
    fc = FilterClasses{};
    fc.filter_stamp = a.filter_stamp;
    fc.table_stamp = t.stamp();
    std::vector<int> fields;
    if (!declared_filter_fields(a, fields)) return fc;
    for (Symbol s : *a.filter.declared_reads())
      if (t.slot(s) < 0) fc.variables.emplace_back(s, 0);
    fc.classes = value_classes(t, fields);
  }
  if (fc.classes == nullptr) return fc;
  const MemVars& vars = memvars();
  bool moved = fc.answers.empty();
  for (auto& [name, generation] : fc.variables) {
    const std::uint64_t now = vars.generation(name);
    moved = moved || now != generation;
    generation = now;
  }
  if (moved) fc.answers.assign(fc.classes->first.size(), -1);
  return fc;
}

}  // namespace

void set_filter_classes_from(std::uint32_t records) {
  g_classes_from = records;
}

namespace {

// The answers by class as they stand, when they may be used at all.
FilterClasses* usable_classes(WorkArea& a) {
  if (!a.filter.valid() || a.filter.declared_reads() == nullptr) return nullptr;
  const Table& t = *a.table;
  if (t.count() < g_classes_from || t.hot() || t.writes_pending()) return nullptr;
  FilterClasses& fc = current_classes(a);
  return fc.classes != nullptr ? &fc : nullptr;
}

std::int8_t answer_of(WorkArea& a, FilterClasses& fc, std::uint32_t c) {
  std::int8_t& answer = fc.answers[c];
  if (answer < 0) answer = shows_out_of_turn(a, fc.classes->first[c]) ? 1 : 0;
  return answer;
}

// A skip that asks each class where it goes next pays while they are few.
constexpr std::size_t kSkipClasses = 64;

}  // namespace

std::optional<std::size_t> next_shown_position(WorkArea& a, std::size_t from) {
  FilterClasses* fc = usable_classes(a);
  if (fc == nullptr || fc->classes->first.size() > kSkipClasses) return std::nullopt;
  const Order* o = a.controlling != nullptr ? &a.controlling->order : nullptr;
  if (o != nullptr && (a.controlling->records != a.table->stamp() || o->size() != a.table->count()))
    return std::nullopt;
  const std::uint64_t sequence = o != nullptr ? o->stamp() : 0;
  if (fc->positions == nullptr || fc->positions_sequence != sequence) {
    fc->positions = positions_by_class(o, *fc->classes);
    fc->positions_sequence = sequence;
  }
  const PositionsByClass& p = *fc->positions;
  std::size_t next = kNoPosition;
  for (std::uint32_t c = 0; c < fc->classes->first.size(); ++c) {
    if (answer_of(a, *fc, c) != 1) continue;
    const auto first = p.at.begin() + p.start[c];
    const auto last = p.at.begin() + p.start[c + 1];
    const auto it = std::lower_bound(first, last, static_cast<std::uint32_t>(from));
    if (it != last && *it < next) next = *it;
  }
  return next;
}

int visibility_by_class(WorkArea& a, std::uint32_t r) {
  if (r < 1 || r > a.table->count()) return -1;
  FilterClasses* fc = usable_classes(a);
  if (fc == nullptr) return -1;
  const std::int8_t answer = answer_of(a, *fc, fc->classes->of_record[r]);
  assert(answer == (shows_out_of_turn(a, r) ? 1 : 0));
  return answer;
}

}  // namespace tavix
