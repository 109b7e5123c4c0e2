// Opening and closing tables in work areas.
#include "table/opening.h"

#include <cassert>

#include "core/callstack.h"
#include "core/symbol.h"
#include "table/dbferror.h"
#include "table/derived.h"
#include "table/indexing.h"
#include "table/kept.h"
#include "table/movement.h"
#include "table/relation.h"

namespace tavix {

bool install_table(WorkArea& a, std::unique_ptr<Table> t, const std::string& alias,
                   bool at_phantom) {
  assert(!a.in_use() && t != nullptr && t->is_open());
  std::string u = upper_name(alias);
  const AliasRefusal refusal = alias_refusal(u);
  if (refusal != AliasRefusal::None) {
    Error e = refusal == AliasRefusal::Illegal
                  ? dbcmd_error(kIllegalAlias, kSubIllegalAlias, u, true)
                  : dbcmd_error(kAliasInUse, kSubAliasInUse, u, true);
    // Closed before the error is raised, since raise comes back only when Default is chosen; the
    // return below then leaves the area as empty as it came.
    t->close();
    raise(e);  // Default: the area stays empty
    return false;
  }
  a.table = std::move(t);
  a.alias = u;
  a.found = false;
  if (at_phantom) {
    // The phantom record is one past the last: 1 for a table without records, 6 for one with 5.
    a.table->go(a.table->count() + 1);
    a.eof = a.bof = true;
    a.moved_top = a.moved_bottom = false;
  } else {
    go_top(a);
  }
  return true;
}

void close_area(WorkArea& a) {
  if (!a.in_use()) return;
  // Has to come before close_orders: a changed record's key goes into the orders while they are
  // still open.
  flush_record(a);
  drop_relations(a);
  close_orders(a);
  set_filter(a, Block(), std::string());
  // Moved out first, so a.table is already null and the area's flags are reset by the time the
  // file is closed.
  std::unique_ptr<Table> t = std::move(a.table);
  a.alias.clear();
  a.eof = a.bof = true;
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  t->close();
}

bool dbusearea(std::string_view file, const UseArgs& args) {
  Builtin frame("DBUSEAREA");
  if (args.new_area) select_area(lowest_free_area());
  WorkArea& a = current_area();
  // The old table goes before the new file is opened, so a failed open leaves the area empty
  // instead of on its former table.
  close_area(a);
  std::string path = table_file_name(file);
  std::unique_ptr<Table> t = Table::open(path, args.shared, args.read_only);
  if (!t) return false;
  std::string alias = args.alias ? *args.alias : default_alias(path);
  return install_table(a, std::move(t), alias, false);
}

namespace {

void forget_pending_positions() {
  for (int n = 1; n <= areas_made(); ++n)
    if (WorkArea* a = area_if_made(n)) a->pending = nullptr;
}

// What goes with the tables: what was kept for later opens (a run that
// starts again in the same process starts afresh), area 1 current.
void after_closing_all() {
  // dbcloseall_plainly clears relation lists without drop_relations, so the counts are set to zero
  // here for every area made.
  for (int n = 1; n <= areas_made(); ++n)
    if (WorkArea* a = area_if_made(n)) a->parent_count = 0;
  forget_kept_orders();
  forget_kept_tables();
  forget_derived();
  select_area(1);
}

}  // namespace

void dbcloseall() {
  Builtin frame("DBCLOSEALL");
  // With nothing pending, the closings below find no child to position and evaluate no relation
  // key.
  forget_pending_positions();
  // The first pass closes the areas with a parent_count of 0, the second whatever is still in use,
  // such as areas related in a ring.
  for (int pass = 0; pass < 2; ++pass)
    for (int n = 1; n <= areas_made(); ++n)
      if (WorkArea* a = area_if_made(n); a && a->in_use() && (pass == 1 || a->parent_count == 0))
        close_area(*a);
  after_closing_all();
}

void dbcloseall_plainly() {
  forget_pending_positions();
  for (int n = 1; n <= areas_made(); ++n) {
    WorkArea* a = area_if_made(n);
    if (a == nullptr || !a->in_use()) continue;
    a->relations.clear();
    close_orders(*a);
    set_filter(*a, Block(), std::string());
    std::unique_ptr<Table> t = std::move(a->table);
    a->alias.clear();
    a->eof = a->bof = true;
    a->found = false;
    t->close();
  }
  after_closing_all();
}

}  // namespace tavix
