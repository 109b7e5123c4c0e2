// Chart scaling: the axes' ranges and ticks, and the map from data to page.
#include "view/scale.h"

#include <algorithm>
#include <cmath>

namespace tavix::view {
namespace {

// 1, 2 or 5 times a power of ten, near `raw` (> 0).
double nice_step(double raw) {
  // The power of ten at or below raw leaves norm between 1 and 10. For raw 0.23, mag is 0.1 and
  // norm 2.3, so the step is 0.2.
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double norm = raw / mag;
  double f = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
  return f * mag;
}

// A step of 0.2 gives 1 and a step of 50 gives 0. The small addend keeps a logarithm that lands
// just under a whole number from costing an extra decimal.
int decimals_for(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

}  // namespace

Axis nice_axis(double lo, double hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = 0;
  if (lo > hi) std::swap(lo, hi);
  if (lo == hi) {
    double pad = lo == 0 ? 0 : std::fabs(lo) * 0.1;
    if (lo == 0) {
      hi = 1;
    } else {
      lo -= pad;
      hi += pad;
    }
  }
  Axis a;
  a.step = nice_step((hi - lo) / std::max(1, target));
  // 0.3 / 0.1 comes out just below 3 in binary; without the tolerance the axis would start a whole
  // step too low.
  double first = std::floor(lo / a.step + 1e-9);
  double last = std::ceil(hi / a.step - 1e-9);
  a.lo = first * a.step;
  a.hi = last * a.step;
  // Each tick is a whole multiple of the step, so rounding errors do not add up; the extra half
  // makes sure the last one is included.
  for (double k = first; k <= last + 0.5; k += 1) {
    double t = k * a.step;
    if (std::fabs(t) < a.step * 1e-9) t = 0;
    a.ticks.push_back(t);
  }
  a.decimals = decimals_for(a.step);
  return a;
}

Axis year_axis(std::int64_t first, std::int64_t last, int target) {
  if (first > last) std::swap(first, last);
  Axis a;
  a.lo = static_cast<double>(first) - 0.5;
  a.hi = static_cast<double>(last) + 0.5;
  a.decimals = 0;
  double raw = static_cast<double>(last - first) / std::max(1, target);
  // A single year gives raw 0, which nice_step cannot take. The floor of 1 keeps the integer step
  // from becoming 0 and dividing by zero below.
  a.step = raw <= 0 ? 1 : std::max(1.0, nice_step(raw));
  auto step = static_cast<std::int64_t>(a.step);
  // Ticks on multiples of the step, so the labels are round years.
  std::int64_t rem = ((first % step) + step) % step;
  // For 1995 to 2010 with target 8 the step is 2 and rem is 1, so the ticks run from 1996 to 2010.
  for (std::int64_t t = rem == 0 ? first : first + step - rem; t <= last; t += step)
    a.ticks.push_back(static_cast<double>(t));
  return a;
}

double Linear::operator()(double v) const {
  if (d1 == d0) return (r0 + r1) / 2;
  return r0 + (v - d0) * (r1 - r0) / (d1 - d0);
}

}  // namespace tavix::view
