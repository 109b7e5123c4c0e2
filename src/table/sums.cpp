// Running sums into numeric fields, worked out before they are stored.
#include "table/sums.h"

#include <cassert>
#include <cmath>
#include <string>

#include "core/numtext.h"
#include "core/valueops.h"
#include "table/movement.h"
#include "table/record.h"

namespace tavix {

std::optional<FieldSums> FieldSums::of(WorkArea& a, std::initializer_list<Symbol> fields) {
  if (!a.in_use()) return std::nullopt;
  Table& t = *a.table;
  std::vector<int> slots;
  for (Symbol s : fields) {
    const int i = t.slot(s);
    if (i < 0 || t.fields()[static_cast<std::size_t>(i)].type != 'N') return std::nullopt;
    slots.push_back(i);
  }
  const std::optional<HeldRecords> held = hold_whole(t);
  if (!held) return std::nullopt;
  FieldSums sums(a, fields, *held);
  sums.slots_ = std::move(slots);
  sums.sums_.resize((std::size_t{t.count()} + 1) * sums.names_.size());
  sums.steps_.resize(sums.names_.size());
  return sums;
}

FieldSums::Column FieldSums::column(Symbol field) const {
  std::size_t i = 0;
  while (i < names_.size() && names_[i] != field) ++i;
  assert(i < names_.size());
  return {i};
}

FieldSums::Sum& FieldSums::sum(std::uint32_t record, std::size_t field) {
  assert(record >= 1 && record <= held_.count());
  Sum& s = sums_[std::size_t{record} * names_.size() + field];
  if (!s.read) {
    const Field& f = area_->table->fields()[static_cast<std::size_t>(slots_[field])];
    numeric_field_value_into(reinterpret_cast<const char*>(held_.record(record)) + f.offset,
                             f.length, f.decimals, s.value);
    note_shown(s, f);
    s.read = true;
  }
  return s;
}

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// The largest integer a field of this width and decimals shows, plus one
// (a text with decimals needs a place for an integer digit before its point).
std::int64_t shown_limit(const Field& f) {
  if (f.decimals > 0 && f.length - f.decimals - 1 < 1) return 0;
  std::int64_t limit = 1;
  for (int i = 0; i < (f.decimals > 0 ? f.length - 1 : f.length); ++i) limit *= 10;
  return limit;
}

}  // namespace

// What the field shows, as an integer, when the value read is exactly that
// integer over 10^decimals (as every value a store leaves is).
void FieldSums::note_shown(Sum& s, const Field& f) {
  s.shown = -1;
  if (f.length > kShownStepWidth || f.decimals < 0 || f.decimals > 8 || !s.value.is_num()) return;
  const double v = s.value.number();
  if (!(v >= 0) || v >= 1e10) return;
  const auto m = static_cast<std::int64_t>(std::llround(v * kPow10[f.decimals]));
  if (s.value.is_int() ? f.decimals == 0 && s.value.int_value() == m
                       : static_cast<double>(m) / kPow10[f.decimals] == v)
    s.shown = m;
}

bool FieldSums::add_the_short_way(Sum& s, const Field& f, std::size_t field, const Value& x) {
  if (s.shown < 0 || !x.is_num()) return false;
  std::int64_t m;
  if (x.is_int()) {
    // Whole numbers into a field without decimals: exact as integers.
    if (f.decimals != 0 || !s.value.is_int() || x.int_value() < 0) return false;
    m = s.shown + x.int_value();
    if (m >= shown_limit(f)) return false;
    s.assigned.set_integer(m, f.length);
    s.value.set_integer(m, f.length);
  } else {
    Step& st = steps_[field];
    if (x.real_value() != st.x || st.step < 0) {
      st.x = x.real_value();
      st.step = shown_step(st.x, f.decimals);
      if (st.step < 0) return false;
    }
    m = s.shown + st.step;
    if (m >= shown_limit(f)) return false;
    s.assigned.set_real(s.value.number() + x.real_value(), f.length, f.decimals);
    if (f.decimals > 0)
      s.value.set_real(static_cast<double>(m) / kPow10[f.decimals], f.length, f.decimals);
    else
      s.value.set_integer(m, f.length);
  }
  s.shown = m;
  s.changed = true;
  return true;
}

namespace {

// What storing `total` into the field leaves there, as a read gives it
// (numtext.h): the rule itself. False when it does not fit.
bool stored_the_long_way(const Value& total, const Field& f, Value& read) {
  char text[64];
  std::string long_text;
  char* out = text;
  if (static_cast<std::size_t>(f.length) > sizeof text) {
    long_text.resize(static_cast<std::size_t>(f.length));
    out = long_text.data();
  }
  return number_to_field_text(total, f.length, f.decimals, out, read);
}

}  // namespace

bool FieldSums::add(std::uint32_t record, Column field, const Value& x) {
  const std::size_t i = field.place;
  assert(i < names_.size());
  Sum& s = sum(record, i);
  const Field& f = area_->table->fields()[static_cast<std::size_t>(slots_[i])];
#ifndef NDEBUG
  const Value before = s.value;
#endif
  if (add_the_short_way(s, f, i, x)) {
#ifndef NDEBUG
    // The short way is the rule's way: the same value, width and decimals.
    Value ruled;
    const bool fits = stored_the_long_way(before + x, f, ruled);
    assert(fits && ruled.is_int() == s.value.is_int() && ruled.number() == s.value.number() &&
           ruled.width() == s.value.width() && ruled.decimals() == s.value.decimals());
#endif
    return true;
  }
  Value total = s.value + x;
  if (!stored_the_long_way(total, f, s.value)) return false;
  s.assigned = std::move(total);
  note_shown(s, f);
  s.changed = true;
  return true;
}

void FieldSums::store() {
  WorkArea& area = *area_;
  AreaSwitch with(area);
  const std::size_t n = names_.size();
  const std::uint32_t records = n == 0 ? 0 : static_cast<std::uint32_t>(sums_.size() / n);
  assert(area.in_use() && (n == 0 || area.table->count() + 1 == records));
  for (std::uint32_t r = 1; r < records; ++r) {
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) any = any || sums_[r * n + i].changed;
    if (!any) continue;
    go_record(area, r);
    for (std::size_t i = 0; i < n; ++i)
      if (sums_[r * n + i].changed) replace(names_[i], sums_[r * n + i].assigned);
  }
}

}  // namespace tavix
