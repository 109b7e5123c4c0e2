// Asking a filter about a record out of turn.
#include "table/visibility.h"

#include <algorithm>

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

}  // namespace tavix
