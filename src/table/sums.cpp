// Running sums into numeric fields, worked out before they are stored.
#include "table/sums.h"

#include "core/numtext.h"
#include "core/valueops.h"
#include "table/movement.h"
#include "table/record.h"

namespace tavix {

FieldSums::FieldSums(WorkArea& a, std::initializer_list<Symbol> fields) : area_(a), names_(fields) {
  if (!a.in_use()) return;
  Table& t = *a.table;
  if (t.hot()) return;
  for (Symbol s : names_) {
    const int i = t.slot(s);
    if (i < 0 || t.fields()[static_cast<std::size_t>(i)].type != 'N') return;
    slots_.push_back(i);
  }
  t.take_in();
  if (!t.cached_whole() && t.count() > 0) return;
  sums_.resize((std::size_t{t.count()} + 1) * names_.size());
  valid_ = true;
}

FieldSums::Sum& FieldSums::sum(std::uint32_t record, int field) {
  Sum& s = sums_[std::size_t{record} * names_.size() + static_cast<std::size_t>(field)];
  if (!s.read) {
    const Table& t = *area_.table;
    const Field& f = t.fields()[static_cast<std::size_t>(slots_[static_cast<std::size_t>(field)])];
    numeric_field_value_into(reinterpret_cast<const char*>(t.held_record(record)) + f.offset,
                             f.length, f.decimals, s.value);
    s.read = true;
  }
  return s;
}

bool FieldSums::add(std::uint32_t record, int field, const Value& x) {
  Sum& s = sum(record, field);
  const Field& f =
      area_.table->fields()[static_cast<std::size_t>(slots_[static_cast<std::size_t>(field)])];
  Value total = s.value + x;
  // The store's text, and what a read of it gives.
  char text[64];
  std::string long_text;
  char* out = text;
  if (static_cast<std::size_t>(f.length) > sizeof text) {
    long_text.resize(static_cast<std::size_t>(f.length));
    out = long_text.data();
  }
  // What a read of the stored text gives comes with it (numtext.h).
  if (!number_to_field_text(total, f.length, f.decimals, out, s.value)) return false;
  s.assigned = std::move(total);
  s.changed = true;
  return true;
}

void FieldSums::store() {
  if (!valid_) return;
  AreaSwitch with(area_);
  const std::size_t n = names_.size();
  const std::uint32_t records = static_cast<std::uint32_t>(sums_.size() / n);
  for (std::uint32_t r = 1; r < records; ++r) {
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) any = any || sums_[r * n + i].changed;
    if (!any) continue;
    go_record(area_, r);
    for (std::size_t i = 0; i < n; ++i)
      if (sums_[r * n + i].changed) replace(names_[i], sums_[r * n + i].assigned);
  }
}

}  // namespace tavix
