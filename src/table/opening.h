// Opening and closing tables in work areas.
//
// Floor 2 (table store), above the movements, orders and relations: an
// opened table goes to its top, and closing a table writes its record and
// index files back and lets its relations go.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "table/workarea.h"

namespace tavix {

// Hands an opened table to an empty area under `alias` ("" for none) after
// the alias checks ("Illegal characters in alias", "Alias already in use";
// Default closes the table again). The area stands on its top, or on the
// phantom record for a table just created. False when the alias was refused.
// Requires: the area holds no table; t is an open table.
bool install_table(WorkArea& a, std::unique_ptr<Table> t, const std::string& alias,
                   bool at_phantom);
// Closes the area's table: the hot record and a due header reach the disk,
// its relations and the relations into it go (children waiting for a
// repositioning by it are positioned first), its index files are written and
// closed, the filter goes, the alias becomes free.
// Requires: nothing (an area without table stays as it is).
void close_area(WorkArea& a);

// DBUSEAREA and DBCLOSEALL require nothing: what they need and do not find
// they raise as run-time errors.

// The arguments of DBUSEAREA beyond the file name. The alias: nothing gives
// the default alias, an empty text no alias at all.
struct UseArgs {
  bool new_area = false;
  std::optional<std::string> alias;
  bool shared = false;
  bool read_only = false;
};

// DBUSEAREA: closes the area's table, opens `file` (".dbf" added) there.
bool dbusearea(std::string_view file, const UseArgs& args = {});
// DBCLOSEALL: every table closed (children of relations last), area 1
// current. No child is positioned by its relations first: every table goes,
// so no key needs evaluating, and closing raises no error of its own.
void dbcloseall();
// The same at the end of a run that ran out of memory: every table's
// records and header reach its file, and nothing that may allocate runs
// first (no key of an order is taken for a changed record: its index file
// is closed as it stands).
void dbcloseall_plainly();

}  // namespace tavix
