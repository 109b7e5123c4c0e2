// The writes a run went past: one record of the files it could not write
// in full (floor 1, core).
//
// The raw file primitives and line output raise nothing when a file cannot
// be created or written, and the procedure goes on, so a file may end up
// missing or cut short (a full disk) while the run carries on as if it had
// been written. Each such failure is noted here, once per file with its
// first error, and the end of the run reports them on standard error and
// ends with status 1: a run whose outputs are incomplete does not say it
// succeeded.
#pragma once

#include <string>
#include <vector>

namespace tavix {

struct FailedWrite {
  std::string file;  // the name the run used
  int gencode = 0;   // kCreateError or kWriteError
  int err = 0;       // errno of the first failure
};

// The file could not be created (or emptied), or a write to it (a cut, a
// flush, its close) failed or was short. `err` is the errno.
void note_failed_create(const std::string& file, int err);
void note_failed_write(const std::string& file, int err);

// Every file noted since the last forget, in the order of their first failure.
const std::vector<FailedWrite>& failed_writes();
void forget_failed_writes();

// The report: per file, CR LF, then for example "Write error: vos42005.txt
// (DOS Error 112)"; a CR LF after the last. Empty when nothing failed.
std::string failed_writes_report();

}  // namespace tavix
