// The check before a run: what tavix would do with a directory's tables and
// what is wrong with them.
//
// tavix-prep (floor 4, companion), on the table store. Every table is read
// through the store, shared and read-only; nothing is written. Each finding
// names its table and field, what a sound run needs and what was found.
// Errors are what make a run stop or give wrong results without a word
// (FILED holding ISO dates, NR unlike in the two tables, an ipc.dbf cut
// short, one similarity table alone, ...); warnings what a user should know
// (codes that find no class, patents without codes); notes the facts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "prep/setlevel.h"

namespace tavix::prep {

enum class Severity { Error, Warning, Note };

struct Finding {
  Severity severity = Severity::Note;
  std::string table;  // "ti.dbf", or "" for the directory
  std::string field;  // "" for the table as a whole
  std::string expected;
  std::string found;
};

// The windows one answer to the question gives.
struct WindowPlan {
  int years = 1;  // the answer
  std::vector<int> starts;
  std::vector<int> empty;  // starts of windows in which no patent has a code that finds it
};

struct CheckReport {
  std::string dir;
  std::vector<Finding> findings;
  std::vector<std::string> tables;  // one line per table read: records, fields used
  std::map<int, std::uint64_t> patents_by_year;
  std::vector<WindowPlan> windows;  // answers 1 to 9
  FormsVerdict forms;
  bool sound() const;
};

// PrepError only when the directory itself cannot be read.
CheckReport check_directory(const std::string& dir);

std::string check_text(const CheckReport& r);
std::string check_json(const CheckReport& r);

}  // namespace tavix::prep
