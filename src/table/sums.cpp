// Running sums into numeric fields, worked out before they are stored.
#include "table/sums.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/numtext.h"
#include "core/valueops.h"
#include "table/movement.h"
#include "table/record.h"

namespace tavix {

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// The largest integer a field of this width and decimals shows, plus one
// (a text with decimals needs a place for an integer digit before its point).
std::int64_t shown_limit(const Field& f) {
  if (f.decimals > 0 && f.length - f.decimals - 1 < 1) return 0;
  // Wider fields never go the short way (step_for); their limit is not used.
  if (f.length > kShownStepWidth) return INT64_MAX;
  std::int64_t limit = 1;
  for (int i = 0; i < (f.decimals > 0 ? f.length - 1 : f.length); ++i) limit *= 10;
  return limit;
}

}  // namespace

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
  sums.steps_.resize(sums.names_.size() * kSteps);
  for (const int i : sums.slots_)
    sums.limits_.push_back(shown_limit(t.fields()[static_cast<std::size_t>(i)]));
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

// What the field shows, as an integer, when the value read is exactly that
// integer over 10^decimals (as every value a store leaves is).
void FieldSums::note_shown(Sum& s, const Field& f) {
  s.shown = -1;
  if (f.length > kShownStepWidth || f.decimals < 0 || f.decimals > 8 || !s.value.is_num()) return;
  const double v = s.value.number();
  if (!(v >= 0) || v >= 1e10) return;
  const auto m = static_cast<std::int64_t>(std::llround(v * kPow10[f.decimals]));
  if (s.value.is_int() ? f.decimals == 0 && s.value.int_value() == m
                       : static_cast<double>(m) / kPow10[f.decimals] == v) {
    s.shown = m;
    s.value_int = s.value.is_int();
  }
}

// The value and the last sum assigned, as the short addition left them: the
// field showed `before`, so its value was before / 10^decimals exactly (or
// the integer before).
void FieldSums::settle(Sum& s, const Field& f) const {
  if (!s.lazy) return;
  s.lazy = false;
  if (s.x_int) {
    s.assigned.set_integer(s.shown, f.length);
    s.value.set_integer(s.shown, f.length);
    return;
  }
  const double before = f.decimals > 0 ? static_cast<double>(s.before) / kPow10[f.decimals]
                                       : static_cast<double>(s.before);
  s.assigned.set_real(before + s.x, f.length, f.decimals);
  if (s.value_int)
    s.value.set_integer(s.shown, f.length);
  else
    s.value.set_real(static_cast<double>(s.shown) / kPow10[f.decimals], f.length, f.decimals);
}

std::int64_t FieldSums::step_of(std::size_t field, double x, int decimals) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  Step& st = steps_[field * kSteps + (bits * 0x9E3779B97F4A7C15ULL >> 60)];
  if (st.x != x) st = {x, shown_step(x, decimals)};
  return st.step;
}

bool FieldSums::add_the_short_way(Sum& s, const Field& f, std::size_t field, const Value& x) {
  if (s.shown < 0 || !x.is_num()) return false;
  std::int64_t m;
  if (x.is_int()) {
    // Whole numbers into a field without decimals: exact as integers.
    if (f.decimals != 0 || !s.value_int || x.int_value() < 0) return false;
    m = s.shown + x.int_value();
    if (m >= shown_limit(f)) return false;
    s.x_int = true;
  } else {
    const std::int64_t step = step_of(field, x.real_value(), f.decimals);
    if (step < 0) return false;
    m = s.shown + step;
    if (m >= shown_limit(f)) return false;
    s.x_int = false;
    s.x = x.real_value();
    s.value_int = f.decimals == 0;
  }
  s.before = s.shown;
  s.shown = m;
  s.lazy = true;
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
  settle(s, f);
  const Value before = s.value;
#endif
  if (add_the_short_way(s, f, i, x)) {
#ifndef NDEBUG
    // The short way is the rule's way: the same value, width and decimals.
    settle(s, f);
    Value ruled;
    const bool fits = stored_the_long_way(before + x, f, ruled);
    assert(fits && ruled.is_int() == s.value.is_int() && ruled.number() == s.value.number() &&
           ruled.width() == s.value.width() && ruled.decimals() == s.value.decimals());
#endif
    return true;
  }
  settle(s, f);
  Value total = s.value + x;
  if (!stored_the_long_way(total, f, s.value)) return false;
  s.assigned = std::move(total);
  note_shown(s, f);
  s.changed = true;
  return true;
}

std::int64_t FieldSums::step_for(std::size_t field, const Value& x) {
  const Field& f = area_->table->fields()[static_cast<std::size_t>(slots_[field])];
  if (f.length > kShownStepWidth || f.decimals < 0 || f.decimals > 8 || !x.is_num()) return -1;
  if (x.is_int()) return f.decimals == 0 && x.int_value() >= 0 ? x.int_value() : -1;
  return step_of(field, x.real_value(), f.decimals);
}

bool FieldSums::add_each(const std::uint32_t* records, std::size_t n, Column field,
                         const Value& x) {
  const std::vector<Value> xs{x};
  if (firsts_.size() < n) firsts_.resize(n, 0);
  return add_each(records, firsts_.data(), n, field, xs);
}

// The additions of add_each when every one of them goes the short way:
// each moves what its field shows by its step, and steps of whole numbers
// add up in any order, so each record's steps are summed first and the
// record's last addition noted (what the field was assigned last). False,
// with nothing added, where one would not go the short way (a step the
// rule must look at, a field that does not show an integer, a sum beyond
// the field's width: the sums only grow, so the last one tells).
bool FieldSums::add_each_by_record(const std::uint32_t* records, const std::uint32_t* which,
                                   std::size_t n, std::size_t i, const std::vector<Value>& xs,
                                   const Field& f) {
  if (n == 0) return true;
  const bool x_int = xs[which[0]].is_int();
  if (steps_by_record_.size() <= held_.count()) {
    steps_by_record_.assign(std::size_t{held_.count()} + 1, -1);
    last_by_record_.assign(std::size_t{held_.count()} + 1, 0);
  }
  touched_.clear();
  bool short_way = true;
  for (std::size_t k = 0; k < n && short_way; ++k) {
    const std::uint32_t r = records[k];
    if (r == 0) continue;
    assert(r <= held_.count() && which[k] < xs.size());
    short_way = chosen_steps_[which[k]] >= 0 && xs[which[k]].is_int() == x_int;
    std::int64_t& sum_of_steps = steps_by_record_[r];
    if (sum_of_steps < 0) {
      sum_of_steps = 0;
      touched_.push_back(r);
    }
    sum_of_steps += chosen_steps_[which[k]];
    last_by_record_[r] = which[k];
    // Past the field's width it cannot go the short way; stopping here also
    // keeps the sum far from the end of its type.
    if (sum_of_steps >= limits_[i]) short_way = false;
  }
  const std::size_t stride = names_.size();
  for (const std::uint32_t r : touched_) {
    if (!short_way) break;
    Sum& s = sum(r, i);
    short_way = short_way && s.shown >= 0 && (!x_int || s.value_int) &&
                s.shown + steps_by_record_[r] < limits_[i];
  }
  for (const std::uint32_t r : touched_) {
    if (short_way) {
      Sum& s = sums_[std::size_t{r} * stride + i];
      const std::uint32_t last = last_by_record_[r];
      s.shown += steps_by_record_[r];
      s.before = s.shown - chosen_steps_[last];
      s.x_int = x_int;
      if (!x_int) {
        s.x = xs[last].real_value();
        s.value_int = f.decimals == 0;
      }
      s.lazy = true;
      s.changed = true;
    }
    steps_by_record_[r] = -1;
  }
  return short_way;
}

bool FieldSums::add_each(const std::uint32_t* records, const std::uint32_t* which, std::size_t n,
                         Column field, const std::vector<Value>& xs) {
#ifndef NDEBUG
  const std::vector<Sum> before = sums_;
  const bool added = add_each_at_once(records, which, n, field, xs);
  // The same additions one by one by the rule (add() holds each to it)
  // leave the same values and the same last assignments.
  std::vector<Sum> at_once = std::move(sums_);
  sums_ = before;
  bool one_by_one = true;
  for (std::size_t k = 0; k < n && one_by_one; ++k)
    one_by_one = records[k] == 0 || add(records[k], field, xs[which[k]]);
  assert(added == one_by_one);
  if (added) {
    const std::size_t i = field.place;
    const Field& f = area_->table->fields()[static_cast<std::size_t>(slots_[i])];
    for (std::size_t j = i; j < sums_.size(); j += names_.size()) {
      Sum& a = at_once[j];
      Sum& b = sums_[j];
      settle(a, f);
      settle(b, f);
      assert(a.changed == b.changed && a.read == b.read);
      for (const auto& [x, y] : {std::pair<Value*, Value*>{&a.value, &b.value},
                                 std::pair<Value*, Value*>{&a.assigned, &b.assigned}})
        assert(!a.changed || (x->is_int() == y->is_int() && x->number() == y->number() &&
                              x->width() == y->width() && x->decimals() == y->decimals()));
    }
  }
  return added;
#else
  return add_each_at_once(records, which, n, field, xs);
#endif
}

bool FieldSums::add_each_at_once(const std::uint32_t* records, const std::uint32_t* which,
                                 std::size_t n, Column field, const std::vector<Value>& xs) {
  const std::size_t i = field.place;
  assert(i < names_.size());
  // Additions that move what the field shows by a step (add_the_short_way)
  // only move it here, settled later; any other goes through add().
  const Field& f = area_->table->fields()[static_cast<std::size_t>(slots_[i])];
  chosen_steps_.resize(xs.size());
  for (std::size_t x = 0; x < xs.size(); ++x) chosen_steps_[x] = step_for(i, xs[x]);
  const std::int64_t limit = limits_[i];
  const std::size_t stride = names_.size();
  if (add_each_by_record(records, which, n, i, xs, f)) return true;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t r = records[k];
    if (r == 0) continue;
    assert(r <= held_.count() && which[k] < xs.size());
    const Value& x = xs[which[k]];
    const std::int64_t step = chosen_steps_[which[k]];
    Sum& s = sums_[std::size_t{r} * stride + i];
    if (!s.read) sum(r, i);
    const bool x_int = x.is_int();
    if (step < 0 || s.shown < 0 || s.shown + step >= limit || (x_int && !s.value_int)) {
      if (!add(r, field, x)) return false;
      continue;
    }
    s.before = s.shown;
    s.shown += step;
    s.x_int = x_int;
    if (!x_int) {
      s.x = x.real_value();
      s.value_int = f.decimals == 0;
    }
    s.lazy = true;
    s.changed = true;
  }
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
    for (std::size_t i = 0; i < n; ++i) {
      Sum& s = sums_[r * n + i];
      if (!s.changed) continue;
      settle(s, area.table->fields()[static_cast<std::size_t>(slots_[i])]);
      replace(names_[i], s.assigned);
    }
  }
}

}  // namespace tavix
