// The set-level forms of the loops that dominate a run (floor 3, forms).
//
// The window walk of class weighting (TAVIX lines 118-141), the pair loop of
// the diversity (IPC_RAO lines 440-465) and the skip over the records of a
// window's first year (TAVIX lines 415-416) are written statement by
// statement in the procedures (floor 4). Each also has a set-level form
// here: a plan made of the table store's set-level operations (related
// groups, codes in an order's positions, seek landings, running sums,
// visible records, numeric rows, runs of equal keys), with the same
// additions in the same order into the same fields and the same doubles
// summed in the same order. A procedure calls the form at its loop, in one
// line:
//
//   if (!forms::weighting(p, level)) while (...) { ... }
//
// A form that runs leaves the work areas, the variables and the record
// positions as its statements leave them (what each leaves is stated once,
// in its file, and the tests hold it to the statements' state) and returns
// true. Where its conditions do not hold, or the set-level paths are
// forced off (table/setlevel.h), it has changed nothing and returns false:
// the statements run. A form works everything out before it changes
// anything, so every error comes from the same statement, line and state
// as the statements' would.
//
// The forms know the procedures' names and lines, which the table store
// beneath them does not; they use the table store only through its
// operations, never its tables' or orders' insides.
#pragma once

#include "core/callstack.h"
#include "core/symbol.h"

namespace tavix::forms {

// One level of the window walk: its statements stand `weighting_lines`
// further on than the three-character level's (0 or 149), and it seeks the
// first `length` characters of INTCLASS (3 or 4), kept in `vipc`.
struct WalkLevel {
  int weighting_lines;
  int length;
  Symbol vipc;
};

// One level of the pair loop: its statements stand `lines` further on
// (0 or 36), its similarity table is in work area `area_number` (5 or 6),
// whose rows and columns count from record `before` + 1 of vos.dbf (0 or
// 124).
struct PairLevel {
  int lines;
  int area_number;
  int before;
};

// The walk over the classification records of one level (weighting.cpp).
bool weighting(Procedure& p, const WalkLevel& level);
// The loop over the pairs of classes of one level (pairs.cpp).
bool pairs(Procedure& p, const PairLevel& level);
// The skip over the records of the window's first year (yearskip.cpp).
bool year_skip(Procedure& p);

// Tests: `observer` is called as each form is come to, before it runs or
// gives way, with the form's name; nullptr: none.
using SeamObserver = void (*)(const char* form);
void observe_seams(SeamObserver observer);

namespace detail {
void seam(const char* form);
}

}  // namespace tavix::forms
