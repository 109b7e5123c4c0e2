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

int main() {
  int status = 0;
  tavix::console_start();
  tavix::errorsys();
  try {
    tavix::tavix();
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
