// The record of failed writes and its report.
#include "core/failedwrites.h"

#include "core/error.h"
#include "core/fileio.h"

namespace tavix {
namespace {

// Keeps one entry per file name in a list made at first use, which both note functions fill and
// the report turns into text.
std::vector<FailedWrite>& noted() {
  static std::vector<FailedWrite> v;
  return v;
}

void note(const std::string& file, int gencode, int err) {
  for (const FailedWrite& f : noted())
    if (f.file == file) return;  // the first failure says what went wrong
  noted().push_back({file, gencode, err});
}

}  // namespace

void note_failed_create(const std::string& file, int err) {
  note(file, kCreateError, err);
}

void note_failed_write(const std::string& file, int err) {
  note(file, kWriteError, err);
}

const std::vector<FailedWrite>& failed_writes() {
  return noted();
}

void forget_failed_writes() {
  noted().clear();
}

std::string failed_writes_report() {
  std::string out;
  for (const FailedWrite& f : noted()) {
    out += "\r\n";
    out += generic_description(f.gencode);
    out += ": " + f.file + " (DOS Error " + std::to_string(os_code(f.err)) + ")";
  }
  // Entries begin with a line break, so only the last needs one after it.
  if (!out.empty()) out += "\r\n";
  return out;
}

}  // namespace tavix
