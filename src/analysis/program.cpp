// The whole run around the main procedure: start-up hooks, TAVIX, and the
// end of the run on every way out.
#include "analysis/program.h"

#include <new>

#include "analysis/tavix.h"
#include "console/errorsys.h"
#include "console/getfield.h"
#include "core/callstack.h"
#include "core/error.h"
#include "core/failedwrites.h"
#include "core/fileio.h"
#include "core/memory.h"
#include "output/endrun.h"
#include "table/setlevel.h"
#include "table/tablestore.h"

namespace tavix {
namespace {

// Entry fields bound to a field of the current table read and write it
// through the table store, which the console must not depend on.
const TableFieldAccess kTableFields = {
    [](Symbol name) {
      WorkArea& a = current_area();
      return a.table != nullptr && a.table->slot(name) >= 0 ? current_area_number() : 0;
    },
    [](int area, Symbol name) {
      int was = current_area_number();
      select_area(area);
      Value v = field_get(name);
      select_area(was);
      return v;
    },
    [](int area, Symbol name, const Value& v) {
      int was = current_area_number();
      select_area(area);
      replace(name, v);
      select_area(was);
    },
};

// The tables the run reads. No file the run creates may be one of them,
// whatever name or link leads to it, also before the run opens them
// (fyear.ntx is made before ipc.dbf is first opened).
const char* const kInputTables[] = {"ti.dbf", "intclass.dbf", "ipc.dbf", "cos_ipc3.dbf",
                                    "cos_ipc4.dbf"};

}  // namespace

void program_start() {
  errorsys();
  read_form_setting();
  set_table_field_access(&kTableFields);
  forget_failed_writes();
  forget_inputs();
  for (const char* name : kInputTables) guard_input(name);
  keep_memory_reserve();
  // One run to a directory (core/fileio.h): a run started beside another
  // finds every file in it held, and goes as it would if each were.
  hold_run_directory();
}

int program_run() {
  int status = 0;
  try {
    tavix();
    status = errorlevel();
  } catch (const RunEnd& e) {
    status = e.status;
  } catch (const Unrecoverable& u) {
    report_unrecoverable(u);
    status = 1;
  } catch (const std::bad_alloc&) {
    report_memory_low();
    status = 1;
  }
  callstack().reset();
  status = end_of_run(status);
  forget_inputs();
  release_run_directory();
  return status;
}

}  // namespace tavix
