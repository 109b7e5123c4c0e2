// The rao reader: the diversity records of rao.dbf, one per year window.
#include "view/raofile.h"

#include <cmath>
#include <string_view>

#include "view/tableread.h"

namespace tavix::view {
namespace {

// Copies the live rows of a table into memory, keeping an unreadable figure apart from a real
// zero. Both value fields pass through this helper, which checks the raw text for asterisks before
// it trusts the parsed number.
std::optional<double> stored_number(Table& t, int i) {
  std::string_view raw = t.raw(i);
  if (raw.find('*') != std::string_view::npos) return std::nullopt;
  double v = t.get(i).number();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

RaoTable read_rao(const std::string& path, const std::string& shown) {
  RaoTable table;
  std::vector<RaoRecord>& records = table.records;
  read_table(path, shown, [&](Table& t) {
    int year = table_field(t, "YEAR", shown, true);
    int ipc3 = table_field(t, "IPC3", shown, true);
    int ipc4 = table_field(t, "IPC4", shown, true);
    // Taken from the field definitions, not from a row, so they are set even when no live record
    // follows.
    table.decimals3 = t.fields()[static_cast<size_t>(ipc3)].decimals;
    table.decimals4 = t.fields()[static_cast<size_t>(ipc4)].decimals;
    // Record numbers start at 1, so count() itself is the last one.
    for (std::uint32_t k = 1; k <= t.count(); ++k) {
      t.go(k);
      if (t.deleted()) continue;
      RaoRecord r;
      r.year = static_cast<std::int64_t>(std::llround(t.get(year).number()));
      r.ipc3 = stored_number(t, ipc3);
      r.ipc4 = stored_number(t, ipc4);
      records.push_back(r);
    }
  });
  return table;
}

}  // namespace tavix::view
