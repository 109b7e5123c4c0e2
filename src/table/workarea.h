// Work areas: the numbered slots that hold open tables, and the current one.
//
// Floor 2 (table store). A work area owns its open table, alias and record
// pointer flags; the movement rules that set the flags are in movement.h, the
// operations on the current record in record.h. Areas 1 to 65534 exist on
// demand: selecting a number that never held a table costs nothing. Exactly
// one area is current, area 1 at the start.
//
// Orders, the filter and relations are per-area state too. The filter is
// here already because the movement rules consult it; the controlling order
// and the relations plug into the hooks below (settle, moved) and into the
// sequence functions of movement.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "table/dbf.h"
#include "text/block.h"

namespace tavix {

constexpr int kMaxArea = 65534;

struct WorkArea {
  int number = 0;
  std::unique_ptr<Table> table;  // nullptr: the area holds no table
  std::string alias;             // upper case; empty: none

  // The record pointer's flags (movement.h keeps them).
  bool eof = true;
  bool bof = true;
  bool found = false;
  bool moved_top = false;     // the last movement was a top ...
  bool moved_bottom = false;  // ... or a bottom (used by the filter rule)

  // The filter: a block evaluated with this area current, and its text.
  Block filter;
  std::string filter_text;

  // How many relations have this area as child (they close it last).
  int parent_count = 0;

  bool in_use() const { return table != nullptr; }
};

// The work area of a number (1 .. kMaxArea), made when first asked for.
WorkArea& work_area(int number);
// The current work area and its number. The pointer is read on every field
// access, so it is kept where an inline function can reach it.
extern WorkArea* g_current_area;
WorkArea& first_current_area();
inline WorkArea& current_area() {
  return g_current_area != nullptr ? *g_current_area : first_current_area();
}
inline int current_area_number() {
  return current_area().number;
}
// Makes `number` current (1 .. kMaxArea; anything else: the lowest free area).
void select_area(int number);
// The lowest-numbered area that holds no table.
int lowest_free_area();
// The area whose table carries `alias` (compared without regard to case), or nullptr.
WorkArea* find_alias(std::string_view alias);

// Hands an opened table to an empty area under `alias` ("" for none) after
// the alias checks ("Illegal characters in alias", "Alias already in use";
// Default closes the table again). The area stands on its top, or on the
// phantom record for a table just created. False when the alias was refused.
bool install_table(WorkArea& a, std::unique_ptr<Table> t, const std::string& alias,
                   bool at_phantom);
// Closes the area's table: the hot record and a due header reach the disk,
// orders, filter and relations go, the alias becomes free.
void close_area(WorkArea& a);

// The default alias of a file name: the base name without directory and
// extension, upper-cased and trimmed, at most 63 characters.
std::string default_alias(std::string_view file);

// The arguments of DBUSEAREA beyond the file name. The alias: nothing gives
// the default alias, an empty text no alias at all.
struct UseArgs {
  bool new_area = false;
  std::optional<std::string> alias;
  bool shared = false;
  bool read_only = false;
};

// DBSELECTAREA: a number, or a text resolved by the name rules.
void dbselectarea(int area);
void dbselectarea(std::string_view name);
// DBUSEAREA: closes the area's table, opens `file` (".dbf" added) there.
bool dbusearea(std::string_view file, const UseArgs& args = {});
// DBCLOSEALL: every table closed (children of relations last), area 1 current.
void dbcloseall();

// Resolves an area name given as text (digits, a letter A-K, M, an alias):
// the area number, or 0 for "no area". Raises "Alias does not exist" (Retry
// looks again) for a name found nowhere.
int resolve_area_name(std::string_view name);

}  // namespace tavix
