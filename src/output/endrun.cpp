// The close-down and the end of the run.
#include "output/endrun.h"

#include "console/cancel.h"
#include "console/console.h"
#include "console/errorsys.h"
#include "console/getfield.h"
#include "core/error.h"
#include "core/failedwrites.h"
#include "core/fileprims.h"
#include "core/memvar.h"
#include "output/lineout.h"
#include "table/opening.h"
#include "table/workarea.h"

namespace tavix {
namespace {

constexpr int kMaxClosePasses = 1024;

}  // namespace

void close_down() {
  dbcloseall();
  // __SETFORMAT(nothing) and READKILL(true): no format and no read exist.
  memvars().clear();  // __MVCLEAR; GETLIST is the console's own and stays
  getlist().clear();
  set(18, "OFF");
  set(19, "");
}

int end_of_run(int status) {
  // A table that cannot be written raises its error here as anywhere; after
  // Quit (or a cancel key) the tables not yet closed are still written and
  // closed. Each such error leaves one table fewer to close, so this ends;
  // the bound is only a guard.
  for (int pass = 0; pass < kMaxClosePasses; ++pass) {
    try {
      dbcloseall();
      break;
    } catch (const RunEnd& e) {
      status = e.status;
    } catch (const Unrecoverable& u) {
      report_unrecoverable(u);
      status = 1;
      break;
    }
  }
  memvars().clear();
  getlist().clear();
  console_hand_back();
  close_alternate_file();
  fclose_all();
  // Files the run went past without writing them in full, now that the
  // terminal can show it: the run did not do its job.
  if (!failed_writes().empty()) {
    write_stderr(failed_writes_report());
    if (status == 0) status = 1;
    forget_failed_writes();
  }
  return status;
}

}  // namespace tavix
