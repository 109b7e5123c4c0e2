// tavix: start the console, install the error handler, run TAVIX, end the run.
//
// Every way the run ends comes back to program_run() (analysis/program.h):
// TAVIX returns (status 0), the error handling throws RunEnd (Quit: 1) or
// Unrecoverable (1), a cancel key throws RunEnd (130). The end of the run
// then closes the tables, releases the memory variables, hands the console
// back and closes the alternate file. Command-line arguments are ignored.
#include "analysis/program.h"
#include "console/console.h"

int main() {
  tavix::console_start();
  tavix::program_start();
  return tavix::program_run();
}
