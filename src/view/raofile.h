// The rao reader: the diversity records of rao.dbf, one per year window.
//
// tavix-view (picture program), on the table store. rao.dbf holds YEAR
// N 4 0 (the window's first year), IPC3 and IPC4 N 8 4 (the diversity at
// the three- and four-character level). It is opened shared and read-only, so
// nothing is ever written back and a table that tavix holds open is reported
// as in use instead of being read half-made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavix::view {

struct RaoRecord {
  std::int64_t year = 0;
  // Empty when the field holds no number: a value that did not fit was
  // stored as asterisks, and showing those as 0 would be a wrong figure.
  std::optional<double> ipc3;
  std::optional<double> ipc4;
};

struct RaoTable {
  std::vector<RaoRecord> records;
  int decimals3 = 4, decimals4 = 4;  // of the fields IPC3 and IPC4: what the values hold
};

// The live records of the table at `path`, in record order (records marked
// deleted are left out). ViewError, naming `shown`, when the table cannot be
// opened or read or lacks a numeric YEAR, IPC3 or IPC4 field.
RaoTable read_rao(const std::string& path, const std::string& shown);

}  // namespace tavix::view
