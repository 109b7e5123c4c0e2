// Which form the loops that dominate a run take (floor 4, analysis).
//
// The window walk of class weighting and the pair loop of the diversity are
// written statement by statement, as the procedures read. Each also has a
// set-level form, carried out by the runtime as a few operations on whole
// tables and orders, with the same additions in the same order into the
// same fields and the same doubles summed in the same order; it stands
// beside its statements and gives way to them wherever its preconditions do
// not hold. The set-level forms run unless the environment variable
// TAVIX_STATEMENT_FORMS is set to anything but "" or "0": then every loop
// runs as statements, the reference the tests hold the set-level forms to.
#pragma once

namespace tavix {

bool set_level_forms();

// How often each form ran, for the tests: a set-level form that gave way
// to its statements counts as statements.
struct FormCounts {
  long set_level = 0;
  long statements = 0;
};
FormCounts& form_counts();

}  // namespace tavix
