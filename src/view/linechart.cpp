// The diversity chart: IPC3 and IPC4 of rao.dbf over the window start years.
#include "view/linechart.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "view/scale.h"
#include "view/svg.h"

namespace tavix::view {
namespace {

// The size of the picture in its own units; the other positions are measured in them from the top
// left corner.
constexpr double kWidth = 900;
constexpr double kHeight = 480;
// The plot ends at x 866 and y 414. The 66 units left below it hold the year ticks (baseline 434)
// and the axis title (458); the 76 on the left hold the value ticks and the turned title.
constexpr double kPlotX = 76, kPlotY = 100, kPlotW = 790, kPlotH = 314;

// What sets one line of the chart apart from the other, so that the range, the lines, the points
// and the legend can each be made by one loop over kSeries.
struct Series {
  const char* name;
  const char* css_class;
  const char* colour;
  const char* caption;
  // A pointer to the member of RaoRecord that holds this series' value; r.*s.value reads it from a
  // record.
  std::optional<double> RaoRecord::*value;
};

// The order is also the painting order: where the two meet, IPC4 lies over IPC3.
constexpr Series kSeries[2] = {
    {"IPC3", "ipc3", "#4e79a7", "IPC3  three-character classes", &RaoRecord::ipc3},
    {"IPC4", "ipc4", "#e15759", "IPC4  four-character subclasses", &RaoRecord::ipc4},
};

}  // namespace

// Later shapes cover earlier ones in SVG, so the order of the calls matters: grid, marker, lines
// with their points, then the click columns. With for_page the result gains the marker and the
// columns and starts at the svg tag.
std::string diversity_chart_svg(const std::vector<RaoRecord>& unsorted, const ChartOptions& o) {
  const bool for_page = o.for_page;
  std::vector<RaoRecord> records = unsorted;
  // The first and last record give the year axis, and a line joins its points in this order, so
  // the records must ascend by year. The sort works on a copy, as the caller's list is const.
  std::stable_sort(records.begin(), records.end(),
                   [](const RaoRecord& a, const RaoRecord& b) { return a.year < b.year; });

  Svg svg(kWidth, kHeight, "Rao-Stirling diversity by window");
  svg.style(
      "text{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif}"
      ".title{font-size:21px;font-weight:bold;fill:#222222}"
      ".subtitle{font-size:13px;fill:#555555}"
      ".tick{font-size:12px;fill:#444444}"
      ".axis-title{font-size:13px;fill:#333333}"
      ".legend{font-size:13px;fill:#333333}"
      ".note{font-size:15px;fill:#777777}");
  svg.rect(0, 0, kWidth, kHeight, "fill=\"#ffffff\"");
  svg.text(24, 34, "Rao-Stirling diversity by window", "class=\"title\"");
  // What is drawn: the values of windows that are not empty.
  auto drawn = [&](const RaoRecord& r, const Series& s) -> std::optional<double> {
    // An empty window counts as having no value even if its record holds one. It therefore leaves
    // the range alone, breaks the line and gets no point.
    if (o.empty_years.count(r.year) != 0) return std::nullopt;
    return r.*s.value;
  };
  bool any_value = false;
  double lo = 0, hi = 0;
  for (const RaoRecord& r : records)
    for (const Series& s : kSeries)
      if (auto v = drawn(r, s)) {
        // The first value found sets both ends; starting from the initial 0 would pull a zoomed
        // axis down to 0.
        lo = any_value ? std::min(lo, *v) : *v;
        hi = any_value ? std::max(hi, *v) : *v;
        any_value = true;
      }
  // For values from 0.58 to 0.62 the axis is asked to cover 0 to 0.62, or 0.58 to 0.62 when
  // zoomed.
  Axis ya = nice_axis(o.zoom ? lo : std::min(0.0, lo), hi, 5);
  size_t empties = 0;
  for (const RaoRecord& r : records) empties += o.empty_years.count(r.year);
  std::string sub = std::to_string(records.size()) +
                    (records.size() == 1 ? " window" : " windows") + " in rao.dbf";
  if (empties > 0)
    sub += ", " + std::to_string(empties) + " of them empty (no class present) and not drawn";
  if (!records.empty())
    sub += ya.lo == 0 ? " \u00b7 the axis starts at 0"
                      : " \u00b7 zoomed: the axis starts at " + fmt_fixed(ya.lo, ya.decimals);
  svg.text(24, 56, sub, "class=\"subtitle\"");
  // Returns before the year axis is made, since front() and back() need at least one record.
  if (records.empty()) {
    svg.rect(kPlotX, kPlotY, kPlotW, kPlotH, "fill=\"#fbfbfb\" stroke=\"#dddddd\"");
    svg.text(kPlotX + kPlotW / 2, kPlotY + kPlotH / 2 - 10, "No diversity records",
             "class=\"note\" text-anchor=\"middle\"");
    svg.text(kPlotX + kPlotW / 2, kPlotY + kPlotH / 2 + 14,
             "tavix adds one per window when cos_ipc3.dbf and cos_ipc4.dbf are both present",
             "class=\"subtitle\" text-anchor=\"middle\"");
    std::string out = svg.finish();
    // Drops whatever stands before the svg tag, since an XML prolog has no place inside an HTML
    // body.
    if (for_page) out.erase(0, out.find("<svg"));
    return out;
  }

  // About one tick for every 70 units: 790 / 70 is 11.28, cut to 11. The clamp matters only if the
  // plot's width is changed.
  Axis xa = year_axis(records.front().year, records.back().year,
                      static_cast<int>(std::clamp<double>(kPlotW / 70, 2, 12)));
  Linear x{xa.lo, xa.hi, kPlotX, kPlotX + kPlotW};
  // The range is turned round because SVG's y grows downwards: the lowest value lands on 414 and
  // the highest on 100.
  Linear y{ya.lo, ya.hi, kPlotY + kPlotH, kPlotY};

  // Grid and axes.
  svg.open_group("class=\"grid\" stroke=\"#e6e6e6\" stroke-width=\"1\"");
  for (double t : ya.ticks) svg.line(kPlotX, y(t), kPlotX + kPlotW, y(t), "");
  svg.close_group();
  svg.line(kPlotX, kPlotY + kPlotH, kPlotX + kPlotW, kPlotY + kPlotH, "stroke=\"#888888\"");
  svg.line(kPlotX, kPlotY, kPlotX, kPlotY + kPlotH, "stroke=\"#888888\"");
  // The baseline sits 4 units below the grid line, which centres the 12-unit figures on it.
  for (double t : ya.ticks)
    svg.text(kPlotX - 8, y(t) + 4, fmt_fixed(t, ya.decimals), "class=\"tick\" text-anchor=\"end\"");
  for (double t : xa.ticks) {
    svg.line(x(t), kPlotY + kPlotH, x(t), kPlotY + kPlotH + 5, "stroke=\"#888888\"");
    svg.text(x(t), kPlotY + kPlotH + 20, fmt(t, 0), "class=\"tick\" text-anchor=\"middle\"");
  }
  svg.text(kPlotX + kPlotW / 2, kPlotY + kPlotH + 44, "first year of the window",
           "class=\"axis-title\" text-anchor=\"middle\"");
  // Placed at the origin because the transform does the rest: the text is turned to read upwards
  // and moved to (20, 257), the middle of the plot's height.
  svg.text(0, 0, "diversity",
           "class=\"axis-title\" text-anchor=\"middle\" transform=\"translate(20 " +
               fmt(kPlotY + kPlotH / 2) + ") rotate(-90)\"");
  // The current window's column, under the lines.
  double column = records.size() > 1 ? std::max(6.0, x(xa.lo + 1) - x(xa.lo)) : 24;
  if (for_page)
    svg.rect(kPlotX, kPlotY, column, kPlotH,
             "class=\"marker\" fill=\"#ffd54f\" fill-opacity=\"0.45\" "
             "style=\"display:none\"");
  if (!any_value)
    svg.text(kPlotX + kPlotW / 2, kPlotY + kPlotH / 2,
             empties == records.size() ? "Every window is empty: no class present"
                                       : "No value could be read (stored as ****)",
             "class=\"note\" text-anchor=\"middle\"");

  // The series: a line through the points that hold a value, broken at gaps.
  for (const Series& s : kSeries) {
    std::string stroke = std::string("fill=\"none\" stroke=\"") + s.colour +
                         "\" stroke-width=\"2.2\" stroke-linejoin=\"round\"";
    std::vector<std::pair<double, double>> run;
    auto flush = [&] {
      // A single point makes no line; the circle drawn for it below is its only mark. The run is
      // emptied either way, so the next one starts after the gap.
      if (run.size() > 1)
        svg.polyline(run, std::string("class=\"line ") + s.css_class + "\" " + stroke);
      run.clear();
    };
    for (const RaoRecord& r : records) {
      if (auto v = drawn(r, s)) {
        run.emplace_back(x(static_cast<double>(r.year)), y(*v));
      } else {
        flush();
      }
    }
    // The last run has no gap after it to end it, so it is drawn here.
    flush();
    const int decimals = s.value == &RaoRecord::ipc3 ? o.decimals3 : o.decimals4;
    // A second pass, so that the points lie over their own series' line.
    for (const RaoRecord& r : records) {
      auto v = drawn(r, s);
      if (!v) continue;
      svg.circle(
          x(static_cast<double>(r.year)), y(*v), 3.6,
          std::string("class=\"point ") + s.css_class + "\" fill=\"" + s.colour +
              "\" stroke=\"#ffffff\" stroke-width=\"1.2\" data-year=\"" + std::to_string(r.year) +
              "\"",
          std::string(s.name) + " " + std::to_string(r.year) + ": " + fmt_fixed(*v, decimals));
    }
  }

  // Over everything, the columns a click selects.
  if (for_page) {
    // Opacity 0 rather than no fill, because by default a shape with fill "none" does not receive
    // clicks on its inside. Empty windows get a column too, so they can be chosen although nothing
    // is drawn for them.
    svg.open_group("class=\"picks\" fill=\"#000000\" fill-opacity=\"0\"");
    for (const RaoRecord& r : records)
      svg.rect(
          x(static_cast<double>(r.year)) - column / 2, kPlotY, column, kPlotH,
          "class=\"pick\" data-year=\"" + std::to_string(r.year) + "\" style=\"cursor:pointer\"");
    svg.close_group();
  }

  // Legend, above the plot on the right.
  double lx = kPlotX + kPlotW - 500;
  // Two entries of 250 units start at 366 and 616 and end level with the plot's right edge at 866;
  // a third series would run past it.
  for (const Series& s : kSeries) {
    svg.line(lx, 78, lx + 24, 78, std::string("stroke=\"") + s.colour + "\" stroke-width=\"2.5\"");
    svg.text(lx + 32, 82, s.caption, "class=\"legend\"");
    lx += 250;
  }
  std::string out = svg.finish();
  if (for_page) out.erase(0, out.find("<svg"));
  return out;
}

}  // namespace tavix::view
