// The table of every window: its span, its size and its diversity, for the
// page and as CSV files to take elsewhere.
//
// tavix-view (picture program). A window is known by its map files; what it
// holds comes from them (the classes present at each level), from the run's
// tables (patents and classification records, runfacts.h) and from rao.dbf
// (the diversity, given with the decimals of its fields, so the numbers are
// those the table holds). A window in which no class of either level is
// present is empty: its diversity is 0 because there is nothing to measure,
// and it is marked so instead of standing beside real values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/raofile.h"

namespace tavix::view {

struct WindowRow {
  std::string year;                  // as in the file names
  std::string label;                 // "2012-2014", "from 2012"
  std::optional<std::int64_t> last;  // the last year, when the span is known
  std::optional<std::int64_t> patents;
  std::optional<std::int64_t> records;  // classification records of the window's patents
  std::optional<size_t> present[2];     // classes present at each level (its map file there)
  std::optional<size_t> listed[2];      // classes the level's map file lists
  std::optional<RaoRecord> rao;         // the window's diversity record
  bool empty() const;
};

struct WindowTable {
  std::vector<WindowRow> rows;  // ascending years
  int decimals3 = 4, decimals4 = 4;
};

// A diversity as rao.dbf holds it ("0.9660"), "****" when it holds none.
std::string diversity_text(const std::optional<double>& v, int decimals);

// windows.csv: one line per window, a header line first.
std::string windows_csv(const WindowTable& table);

// diversity.csv: one line per record of rao.dbf, in year order, with the
// window it is of and whether that is empty.
std::string diversity_csv(const RaoTable& rao, const WindowTable& table);

// One line of a CSV file: cells separated by commas, a cell that holds a
// comma, a double quote or a line end in double quotes (its quotes doubled),
// ended by CR LF.
std::string csv_line(const std::vector<std::string>& cells);

}  // namespace tavix::view
