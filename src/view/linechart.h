// The diversity chart: IPC3 and IPC4 of rao.dbf over the window start years.
//
// tavix-view (picture program). One point per window and series, joined by
// a line in year order. The axis starts at 0, so the heights compare; the
// zoomed chart of the page starts near the values instead and says where.
// A value that rao.dbf could not hold (stored as asterisks) leaves a gap
// instead of a false point, and so does an empty window (no class present,
// its diversity 0 by definition, not by measurement).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "view/raofile.h"

namespace tavix::view {

struct ChartOptions {
  // The chart as the index page holds it: without the XML declaration, with
  // a marker for the current window (hidden until the page's script moves
  // it) and one column per window that a click selects (class "pick",
  // data-year).
  bool for_page = false;
  bool zoom = false;                   // the axis from near the lowest value
  std::set<std::int64_t> empty_years;  // windows drawn without a point
  int decimals3 = 4, decimals4 = 4;    // of the values' fields
};

std::string diversity_chart_svg(const std::vector<RaoRecord>& records,
                                const ChartOptions& options = {});

}  // namespace tavix::view
