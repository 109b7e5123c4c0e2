// The diversity chart: IPC3 and IPC4 of rao.dbf over the window start years.
//
// tavix-view (picture program). One point per window and series, joined by
// a line in year order; a value that rao.dbf could not hold (stored as
// asterisks) leaves a gap instead of a false point.
#pragma once

#include <string>
#include <vector>

#include "view/raofile.h"

namespace tavix::view {

// `for_page`: the chart as the index page holds it, without the XML
// declaration, with a marker for the current window (hidden until the
// page's script moves it) and one column per window that a click selects
// (class "pick", data-year).
std::string diversity_chart_svg(const std::vector<RaoRecord>& records, bool for_page = false);

}  // namespace tavix::view
