// Whether the set-level paths may run, and how often each did.
//
// Floor 2 (table store). A set-level path carries out a loop of the
// procedures, or the record walk of a table operation, as a few operations
// on whole tables and orders, with the same bytes as the statements it
// stands for; each gives way to its statements wherever its conditions do
// not hold. Every such path, in the table store and in the forms above it,
// asks here before it runs: the environment variable TAVIX_STATEMENT_FORMS,
// set to anything but "" or "0", forces every one of them back to its
// statements (the reference the tests hold the set-level paths to, and a
// way to tell a fault of a set-level path from one of the data).
//
// The setting is read once, at the first question or when a run starts
// (read_form_setting), so that the filter skip can ask at every step.
#pragma once

#include <array>
#include <cstdint>

namespace tavix {

// Every set-level path there is. A path added later gets a name here.
enum class SetLevelPath : int {
  WindowWalk,     // class weighting's walk over the classification records
  PairLoop,       // the diversity's loop over pairs of classes
  YearSkip,       // the skip over the records of a window's first year
  DbevalByClass,  // DBEVAL of a declared block, once per class of records
  BulkAppend,     // APPEND FROM / COPY TO taking the source's records as they come
  FilterSkip,     // a filter skip that goes by the filter's answers by class
};
constexpr int kSetLevelPaths = 6;

// Reads TAVIX_STATEMENT_FORMS (the only place that does).
void read_form_setting();

namespace detail {
extern int g_set_level;  // -1 not read yet, 0 forced to statements, 1 allowed
}
// False when every set-level path is forced to its statements.
inline bool set_level_allowed() {
  if (detail::g_set_level < 0) read_form_setting();
  return detail::g_set_level == 1;
}

// How often each path was come to (it could have run), and how often it ran
// set-level; a path that gave way counts as come to only.
struct SetLevelCounts {
  std::array<std::uint64_t, kSetLevelPaths> come_to{};
  std::array<std::uint64_t, kSetLevelPaths> ran{};
};
SetLevelCounts& set_level_counts();

// The one way a path runs: `form()` when set-level paths are allowed,
// counted; it returns whether it ran (false: nothing was done, the
// statements run).
template <class Form>
bool run_set_level(SetLevelPath path, Form&& form) {
  SetLevelCounts& c = set_level_counts();
  const auto i = static_cast<std::size_t>(path);
  ++c.come_to[i];
  if (!set_level_allowed() || !form()) return false;
  ++c.ran[i];
  return true;
}

}  // namespace tavix
