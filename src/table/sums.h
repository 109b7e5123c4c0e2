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

  // The assignments, record by record in record order; the area is left on
  // the last record assigned (or where it was, when nothing was added).
  // Requires: the table has the records it had when the sums were begun.
  void store();

 private:
  FieldSums(WorkArea& a, std::initializer_list<Symbol> fields, HeldRecords held)
      : area_(&a), names_(fields), held_(held) {}
  struct Sum {
    Value value;              // what a read of the field gives now
    Value assigned;           // the last sum assigned, before its rounding
    std::int64_t shown = -1;  // value is shown / 10^decimals exactly; -1: not so
    bool changed = false;
    bool read = false;
  };
  Sum& sum(std::uint32_t record, std::size_t field);
  bool add_the_short_way(Sum& s, const Field& f, std::size_t field, const Value& x);
  void note_shown(Sum& s, const Field& f);
  // The step of the last addend, per field (the share of a patent is added
  // for each of its records).
  struct Step {
    double x = 0;
    std::int64_t step = -1;
  };
  std::vector<Step> steps_;

  WorkArea* area_;
  std::vector<Symbol> names_;
  HeldRecords held_;
  std::vector<int> slots_;
  std::vector<Sum> sums_;  // record * fields + field
};

}  // namespace tavix
