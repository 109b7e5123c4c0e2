// tavix: start the console, install the error handler, run TAVIX, end the run.
//
// Every way the run ends comes back here: TAVIX returns (status 0), the
// error handling throws RunEnd (Quit: 1) or Unrecoverable (1), a cancel key
// throws RunEnd (130). The end of the run then closes the tables, releases
// the memory variables, hands the console back and closes the alternate
// file. Command-line arguments are ignored.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "analysis/tavix.h"
#include "console/callstack.h"
#include "console/cancel.h"
#include "console/console.h"
#include "console/endrun.h"
#include "console/error.h"
#include "console/errorsys.h"

namespace {

std::string program_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return argv0 != nullptr ? argv0 : "tavix";
}

void report_unrecoverable(const tavix::Unrecoverable& u, const char* argv0) {
  tavix::write_stderr(tavix::unrecoverable_report(u));
  tavix::log_unrecoverable(u, program_path(argv0));
}

}  // namespace

int main(int /*argc*/, char** argv) {
  int status = 0;
  tavix::console_start();
  tavix::errorsys();
  try {
    tavix::tavix();
  } catch (const tavix::RunEnd& e) {
    status = e.status;
  } catch (const tavix::Unrecoverable& u) {
    report_unrecoverable(u, argv[0]);
    status = 1;
  } catch (const std::bad_alloc&) {
    report_unrecoverable(tavix::Unrecoverable{9010, "Memory low", tavix::callstack().lines()},
                         argv[0]);
    status = 1;
  }
  tavix::callstack().reset();
  return tavix::end_of_run(status);
}
