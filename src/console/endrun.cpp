// The close-down and the end of the run.
#include "console/endrun.h"

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "console/error.h"
#include "console/errorsys.h"
#include "console/getfield.h"
#include "text/lineout.h"
#include "text/memvar.h"
#include "text/tracking.h"

namespace tavix {
namespace {

std::vector<CloseAllHook>& hooks() {
  static std::vector<CloseAllHook> h;
  return h;
}

int g_errorlevel = 0;

constexpr int kMaxClosePasses = 1024;

}  // namespace

int errorlevel(std::optional<int> n) {
  note_foreign();
  int old = g_errorlevel;
  if (n) g_errorlevel = *n;
  return old;
}

void on_close_all_tables(CloseAllHook hook) {
  auto& h = hooks();
  if (std::find(h.begin(), h.end(), hook) == h.end()) h.push_back(hook);
}

void close_all_tables() {
  for (CloseAllHook h : hooks()) h();
}

void close_down() {
  close_all_tables();  // DBCLOSEALL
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
      close_all_tables();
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
  return status;
}

}  // namespace tavix
