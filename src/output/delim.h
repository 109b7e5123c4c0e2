// The delimited export: the visible records of the current work area as
// comma-separated text lines (floor 3, output; stands on the table store).
//
// One line per record that the area lets through (its filter and controlling
// order apply; deleted records give no line): the listed fields' values as
// text, joined by commas, character values between double quotes, each line
// ended by CR LF, and one end-of-file mark after the last line when at least
// one line was written. The format is named "DELIM" in error reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix {

// __DBDELIM in the export direction with the default delimiters and no
// scope: writes the records of the current area into `file` (".txt" added
// when it has no extension). `fields` names fields of the current table,
// matched without regard to case and leading blanks; names of no field are
// skipped; an empty list means all fields. Returns true when the export
// completed; false when no listed name is a field (no file is made) or the
// create failed and the error was answered with Default.
bool dbdelim(std::string_view file, const std::vector<std::string>& fields);

}  // namespace tavix
