// The string functions and the numeric functions STR, VAL and LOG (floor 1,
// core).
//
// Each takes and returns values as the analysis uses them: `trim(field)`,
// `ltrim(str(weight))`, `val(substr(filed, len(trim(filed)) - 3, 4))`. An
// argument of the wrong type hands an "Argument error" (subsystem BASE, the
// function's subcode) to the error handler, with a frame of the function's
// name on the call stack while it is handled; the normal path pushes nothing.
#pragma once

#include <cstddef>

#include "core/value.h"

namespace tavix {

// The text form of a value: character as it is, numeric as STR gives it with
// its own width and decimals, logical ".T."/".F.", nil "NIL" (a date: its
// number of days, as nothing in the system writes one).
std::string text_form(const Value& v);

// The longest text STR and SPACE are asked to make; a longer request is an
// argument error rather than an attempt to allocate it.
inline constexpr std::size_t kMaxTextLength = std::size_t{1} << 24;

// STR(n): the display width and decimals of n. STR(n, w): w characters
// (10 when w <= 0), no decimals. STR(n, w, d): w characters with d decimals
// (negative d counts as 0; ignored when w is 1). Asterisks when n does not fit.
Value str(const Value& n);
Value str(const Value& n, const Value& width);
Value str(const Value& n, const Value& width, const Value& decimals);
Value str(const Value& n, int width);
Value str(const Value& n, int width, int decimals);

// VAL(s): the text-to-number rule, with the display width and decimals that
// the written text suggests ('2003' has width 4, '1.5' width 3 and 1 decimal).
Value val(const Value& s);

// LTRIM drops leading tab, LF, CR and blanks; TRIM and RTRIM drop trailing
// blanks only.
Value ltrim(const Value& s);
Value trim(const Value& s);
Value rtrim(const Value& s);

// SUBSTR(s, start [, count]): start counts from 1; 0 is the first byte too;
// a negative start counts from the end.
Value substr(const Value& s, const Value& start);
Value substr(const Value& s, const Value& start, const Value& count);
Value substr(const Value& s, int start);
Value substr(const Value& s, int start, int count);

Value len(const Value& s);
Value space(const Value& n);
Value space(int n);

// Every occurrence of `search`, scanned from the left without overlaps,
// replaced by `replace`; an empty search leaves s unchanged.
Value strtran(const Value& s, const Value& search, const Value& replace);

// The natural logarithm, a float with 2 decimals; -infinity for x <= 0.
Value log(const Value& x);

}  // namespace tavix
