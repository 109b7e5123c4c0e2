// Running sums into numeric fields of a table's records, worked out before
// anything is stored: the set-level form of a loop of assignments F := F + x.
//
// Floor 2 (table store). Such a loop stores its sum every time, so the
// running value is rounded to the field's decimals after each addition, as
// the field store rounds it, and a sum that no longer fits raises the data
// width error where it happens. add() makes the same additions, in the order
// they are given, into a copy of the fields' values, each rounded through
// the field's text exactly as a store rounds it, and says when one would not
// fit. store() then assigns each changed field of each record the last sum
// it was given, through the area as the loop's last assignment to it would:
// the same text, so the same bytes. Nothing is written before store().
//
// The rounding is the number rule's, taken the short way where that is
// provably the same (core/numtext.h): a field that shows the integer m
// gets m + the step of x, and whole numbers added to a field without
// decimals are added as integers; only what that does not tell goes
// through the field's text. Debug builds hold every short step to the rule.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/symbol.h"
#include "core/value.h"
#include "table/held.h"
#include "table/workarea.h"

namespace tavix {

class FieldSums {
 public:
  // Sums into the fields named of the area's table, when each is a numeric
  // (N) field and the table, with no record waiting to be written back, is
  // held in memory whole; else nullopt.
  // Requires: nothing (an area without table does not apply).
  static std::optional<FieldSums> of(WorkArea& a, std::initializer_list<Symbol> fields);

  // One of the fields named, as add() takes it.
  struct Column {
    std::size_t place;
  };
  // Requires: `field` is one of the fields named.
  Column column(Symbol field) const;

  // F := F + x for field F of `record`; false when the sum would not fit
  // the field (nothing is added then).
  // Requires: 1 <= record <= LASTREC().
  bool add(std::uint32_t record, Column field, const Value& x);
  // add(r, field, x) for each r of records[0 .. n) in turn, skipping 0s;
  // false at the first sum that would not fit (the ones before it are
  // added). The loop of a walk that adds one patent's share to the class of
  // each of its records.
  // Requires: each record is 0 or lies in 1 .. LASTREC().
  bool add_each(const std::uint32_t* records, std::size_t n, Column field, const Value& x);
  // The same with the addend of each record chosen: add(records[i], field,
  // xs[which[i]]) for each i in turn. A walk's shares, one per patent size.
  // Requires: as add_each; which[i] < xs.size() for each i.
  bool add_each(const std::uint32_t* records, const std::uint32_t* which, std::size_t n,
                Column field, const std::vector<Value>& xs);

  // The assignments, record by record in record order; the area is left on
  // the last record assigned (or where it was, when nothing was added).
  // Requires: the table has the records it had when the sums were begun.
  void store();

 private:
  FieldSums(WorkArea& a, std::initializer_list<Symbol> fields, HeldRecords held)
      : area_(&a), names_(fields), held_(held) {}
  // A field of a record as the additions leave it. Where the value read is
  // exactly the integer `shown` over 10^decimals, an addition the short way
  // only moves `shown` and notes what it added; the values are settled from
  // that when they are next needed (settle()), as the addition would have
  // left them.
  struct Sum {
    Value value;              // what a read of the field gives now (once settled)
    Value assigned;           // the last sum assigned, before its rounding (once settled)
    std::int64_t shown = -1;  // value is shown / 10^decimals exactly; -1: not so
    std::int64_t before = 0;  // lazy: what the field showed before the last addition
    double x = 0;             // lazy: the float added last (when !x_int)
    bool x_int = false;       // lazy: the last addition was of the integer shown - before
    bool lazy = false;        // value and assigned are still to be settled
    bool value_int = false;   // with shown >= 0: value is an integer
    bool changed = false;
    bool read = false;
  };
  Sum& sum(std::uint32_t record, std::size_t field);
  void settle(Sum& s, const Field& f) const;
  bool add_the_short_way(Sum& s, const Field& f, std::size_t field, const Value& x);
  void note_shown(Sum& s, const Field& f);
  // The steps of the last few addends, per field: the share of a patent is
  // added for each of its records, and patents of a few sizes alternate.
  struct Step {
    double x = -1;  // never an addend that has a step
    std::int64_t step = -1;
  };
  static constexpr std::size_t kSteps = 16;
  std::int64_t step_of(std::size_t field, double x, int decimals);
  // The step by which add_the_short_way moves what `field` shows for x, or
  // -1 where it does not apply to any sum of the field.
  std::int64_t step_for(std::size_t field, const Value& x);
  std::vector<std::int64_t> chosen_steps_;  // add_each with chosen addends: by addend
  std::vector<std::uint32_t> firsts_;       // add_each of one addend: all 0
  bool add_each_at_once(const std::uint32_t* records, const std::uint32_t* which, std::size_t n,
                        Column field, const std::vector<Value>& xs);
  bool add_each_by_record(const std::uint32_t* records, const std::uint32_t* which, std::size_t n,
                          std::size_t field, const std::vector<Value>& xs, const Field& f);
  std::vector<std::int64_t> steps_by_record_;  // add_each_by_record: -1 untouched
  std::vector<std::uint32_t> last_by_record_;
  std::vector<std::uint32_t> touched_;
  std::vector<Step> steps_;           // field * kSteps + slot
  std::vector<std::int64_t> limits_;  // per field: shown_limit

  WorkArea* area_;
  std::vector<Symbol> names_;
  HeldRecords held_;
  std::vector<int> slots_;
  std::vector<Sum> sums_;  // record * fields + field
};

}  // namespace tavix
