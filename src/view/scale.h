// Chart scaling: the axes' ranges and ticks, and the map from data to page.
//
// tavix-view (picture program). The data can be degenerate in ways a chart
// must survive: one window (one year), a series whose values are all equal,
// all zeros. Each case gets a range with room around the data and ticks
// whose labels read well (steps of 1, 2 or 5 times a power of ten).
#pragma once

#include <cstdint>
#include <vector>

namespace tavix::view {

struct Axis {
  double lo = 0;  // the range shown
  double hi = 1;
  double step = 0.2;
  std::vector<double> ticks;  // ascending, within [lo, hi]
  int decimals = 1;           // decimals a tick label needs
};

// Nice ticks around [lo, hi] (lo <= hi), about `target` steps; the range is
// widened to whole steps. Equal ends are padded by a tenth of the value on
// each side, so the value sits in the middle; [0, 0] gives [0, 1].
Axis nice_axis(double lo, double hi, int target = 5);

// The axis of window start years: ticks on whole years, half a year of room
// on each side so no point sits on the frame. One year gets a single tick.
Axis year_axis(std::int64_t first, std::int64_t last, int target = 8);

// A linear map of the domain [d0, d1] onto the range [r0, r1]; an empty
// domain maps everything to the middle of the range.
struct Linear {
  double d0, d1, r0, r1;
  double operator()(double v) const;
};

}  // namespace tavix::view
