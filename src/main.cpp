// tavix: start the console, install the error handler, run TAVIX, end the run.
//
// Every way the run ends comes back here: TAVIX returns (status 0), the
// error handling throws RunEnd (Quit: 1) or Unrecoverable (1), a cancel key
// throws RunEnd (130). The end of the run then closes the tables, releases
// the memory variables, hands the console back and closes the alternate
// file. Command-line arguments are ignored.
#include <new>

#include "analysis/tavix.h"
#include "console/callstack.h"
#include "console/console.h"
#include "console/endrun.h"
#include "console/error.h"
#include "console/errorsys.h"
#include "console/getfield.h"
#include "table/tablestore.h"

namespace {

// Entry fields bound to a field of the current table read and write it
// through the table store, which the console must not depend on.
const tavix::TableFieldAccess kTableFields = {
    [](tavix::Symbol name) {
      tavix::WorkArea& a = tavix::current_area();
      return a.table != nullptr && a.table->slot(name) >= 0 ? tavix::current_area_number() : 0;
    },
    [](int area, tavix::Symbol name) {
      int was = tavix::current_area_number();
      tavix::select_area(area);
      tavix::Value v = tavix::field_get(name);
      tavix::select_area(was);
      return v;
    },
    [](int area, tavix::Symbol name, const tavix::Value& v) {
      int was = tavix::current_area_number();
      tavix::select_area(area);
      tavix::replace(name, v);
      tavix::select_area(was);
    },
};

}  // namespace

int main() {
  int status = 0;
  tavix::console_start();
  tavix::errorsys();
  tavix::on_close_all_tables(&tavix::dbcloseall);
  tavix::set_table_field_access(&kTableFields);
  try {
    tavix::tavix();
    status = tavix::errorlevel();
  } catch (const tavix::RunEnd& e) {
    status = e.status;
  } catch (const tavix::Unrecoverable& u) {
    tavix::report_unrecoverable(u);
    status = 1;
  } catch (const std::bad_alloc&) {
    tavix::report_unrecoverable(
        tavix::Unrecoverable{9010, "Memory low", tavix::callstack().lines()});
    status = 1;
  }
  tavix::callstack().reset();
  return tavix::end_of_run(status);
}
