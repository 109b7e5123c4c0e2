// The close-down and the end of the run.
#include "output/endrun.h"

#include "console/cancel.h"
#include "console/console.h"
#include "console/errorsys.h"
#include "console/getfield.h"
#include "core/error.h"
#include "core/failedwrites.h"
#include "core/fileprims.h"
#include "core/memory.h"
#include "core/memvar.h"
#include "output/lineout.h"
#include "table/opening.h"
#include "table/workarea.h"

namespace tavix {
namespace {

constexpr int kMaxClosePasses = 1024;

bool g_memory_low_reported = false;
// Made at start: when memory has run out, not even this may be made.
const std::string kMemoryLowLine = "\r\nUnrecoverable error 9010: Memory low\r\n";

}  // namespace

void report_memory_low() {
  if (g_memory_low_reported) return;
  g_memory_low_reported = true;
  try {
    report_unrecoverable(Unrecoverable{9010, "Memory low", where_memory_ran_out()});
  } catch (const std::bad_alloc&) {
    // Not even the report finds room: its first line, as it stands.
    write_stderr(kMemoryLowLine);
  }
}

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
  bool plainly = false;
  for (int pass = 0; pass < kMaxClosePasses; ++pass) {
    try {
      if (plainly)
        dbcloseall_plainly();
      else
        dbcloseall();
      break;
    } catch (const RunEnd& e) {
      status = e.status;
    } catch (const Unrecoverable& u) {
      report_unrecoverable(u);
      status = 1;
      break;
    } catch (const std::bad_alloc&) {
      report_memory_low();
      status = 1;
      plainly = true;
    }
  }
  // What is left, each step on its own: memory that runs out in one of
  // them leaves the others to do.
  auto step = [&status](auto&& fn) {
    try {
      fn();
    } catch (const std::bad_alloc&) {
      report_memory_low();
      status = 1;
    }
  };
  step([] { memvars().clear(); });
  step([] { getlist().clear(); });
  step([] { console_hand_back(); });
  step([] { close_alternate_file(); });
  step([] { fclose_all(); });
  // Files the run went past without writing them in full, now that the
  // terminal can show it: the run did not do its job.
  step([&status] {
    if (!failed_writes().empty()) {
      write_stderr(failed_writes_report());
      if (status == 0) status = 1;
      forget_failed_writes();
    }
  });
  g_memory_low_reported = false;
  return status;
}

}  // namespace tavix
