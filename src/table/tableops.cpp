// Operations on the current table: append, delete, pack, count, evaluate.
#include "table/tableops.h"

#include "core/callstack.h"
#include "table/dbferror.h"
#include "table/indexing.h"

namespace tavix {
namespace {

WorkArea& used_area(const char* operation) {
  WorkArea& a = current_area();
  if (!a.in_use()) raise_not_in_use(operation);
  return a;
}

void appended(WorkArea& a) {
  discard_pending(a);
  a.eof = a.bof = a.found = false;
  a.moved_top = a.moved_bottom = false;
  moved(a);
}

}  // namespace

void append_blank(WorkArea& a) {
  flush_record(a);
  a.table->append_blank();
  appended(a);
}

void append_copy(WorkArea& a, const unsigned char* bytes) {
  flush_record(a);
  a.table->append_copy(bytes);
  appended(a);
}

bool dbappend() {
  Builtin frame("DBAPPEND");
  append_blank(used_area("DBAPPEND"));
  return true;
}

void dbdelete() {
  Builtin frame("DBDELETE");
  WorkArea& a = used_area("DBDELETE");
  settle(a);
  a.table->set_deleted(true);
}

void dbpack() {
  Builtin frame("__DBPACK");
  WorkArea& a = used_area("__DBPACK");
  settle(a);
  flush_record(a);
  a.table->pack();
  rebuild_orders(a);
  go_top(a);
}

std::int64_t lastrec() {
  note_foreign();
  WorkArea& a = current_area();
  return a.in_use() ? a.table->count() : 0;
}

void dbeval(const Block& block) {
  Builtin frame("DBEVAL");
  WorkArea& a = used_area("DBEVAL");
  if (!block.valid()) raise_fatal(dbcmd_error(kArgumentError, kSubDbevalArgs, "DBEVAL"));
  int number = a.number;
  walk_area(a, [&] {
    select_area(number);  // the block runs with this area current
    block.eval();
  });
  select_area(number);
}

}  // namespace tavix
