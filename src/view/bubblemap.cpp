// The bubble map: one window's classes of one level as a picture.
#include "view/bubblemap.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <type_traits>

#include "view/labels.h"
#include "view/scale.h"
#include "view/svg.h"

namespace tavix::view {
namespace {

using L = MapLayout;

// Draws the classes of one window as an SVG text: title, plot background, bubbles, labels and
// legend are written in that order, so labels lie over bubbles. Positions and sizes both derive
// from the MapFrame, which must have taken in the classes through MapFrame::add beforehand;
// pictures sharing a frame therefore share one scale. Labels may be worked out ahead with
// map_labels and handed in through the context, or are made during drawing. Class labels are
// trimmed of spaces and converted from CP437 to UTF-8 before they are shown.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Where the classes go on the page: one scale for both axes (a map), the
// frame's extent centred in the plot, a bubble's room kept at the edges.
class Placement {
 public:
  explicit Placement(const MapFrame& f) {
    // A class on the edge of the extent can have the largest bubble, so each side gives up that
    // radius plus 6. With 50 classes the radius is 44, the pad 50, and 620 by 560 units remain for
    // the centres.
    double pad = largest_radius(f) + 6;
    double dx = f.xmax - f.xmin, dy = f.ymax - f.ymin;
    double w = L::kPlotW - 2 * pad, h = L::kPlotH - 2 * pad;
    // The tighter axis decides: an extent of 10 by 20 in 620 by 560 gives min(62, 28) = 28. An
    // axis without extent gets 1e300 so that it never decides; if neither has any, the scale is 0
    // and each class lands in the plot's centre.
    scale_ = dx > 0 || dy > 0 ? std::min(dx > 0 ? w / dx : 1e300, dy > 0 ? h / dy : 1e300) : 0;
    cx_ = (f.xmin + f.xmax) / 2;
    cy_ = (f.ymin + f.ymax) / 2;
  }
  double x(double v) const { return L::kPlotX + L::kPlotW / 2 + (v - cx_) * scale_; }
  // The offset is subtracted because SVG counts y downwards while map y grows upwards.
  double y(double v) const { return L::kPlotY + L::kPlotH / 2 - (v - cy_) * scale_; }

 private:
  double scale_ = 0, cx_ = 0, cy_ = 0;
};

// Used for drawing and for label placement alike, so labels are fitted against the circles as they
// are drawn. An absent class gets the smallest radius whatever its weight says.
double radius_of(const MapClass& c, const MapFrame& frame) {
  return c.absent() ? L::kMinRadius : bubble_radius(c.weight, frame);
}

void draw_bubbles(Svg& svg, const std::vector<MapClass>& classes, const MapFrame& frame,
                  const Placement& at, const MapContext& context, const ClusterKey& key) {
  // Sorting pointers leaves `classes` in its own order, which matters because MapLabel::index
  // counts into it.
  std::vector<const MapClass*> order;
  for (const MapClass& c : classes) order.push_back(&c);
  // Absent classes underneath, then the large bubbles below the small ones.
  std::stable_sort(order.begin(), order.end(), [](const MapClass* a, const MapClass* b) {
    // SVG paints later elements on top, so what sorts first ends up underneath. Classes of equal
    // weight keep their order from the input.
    if (a->absent() != b->absent()) return a->absent();
    return a->weight > b->weight;
  });
  svg.open_group("class=\"classes\"");
  for (const MapClass* c : order) {
    std::string attrs = c->absent()
                            ? std::string("class=\"bubble absent\" fill=\"") + kAbsentColour +
                                  "\" fill-opacity=\"0.4\""
                            : "class=\"bubble\" fill=\"" + key.colour(c->cluster) +
                                  "\" fill-opacity=\"0.8\" stroke=\"#ffffff\" stroke-width=\"0.8\"";
    attrs += " data-id=\"" + std::to_string(c->id) + "\"";
    svg.circle(at.x(c->x), at.y(c->y), radius_of(*c, frame), attrs,
               class_tooltip(*c, context.facts, key, frame.decimals));
  }
  svg.close_group();
}

void draw_labels(Svg& svg, const std::vector<MapClass>& classes, int level, const MapFrame& frame,
                 const std::vector<MapLabel>* given) {
  std::vector<MapLabel> made;
  // Labels handed in must come from this same `classes` vector, since their index is used below
  // without a check.
  if (given == nullptr) made = map_labels(classes, level, frame);
  // The paint-order attribute puts the white stroke beneath the fill, so it outlines the letters
  // without eating into them.
  svg.open_group(
      "class=\"labels\" font-size=\"12\" fill=\"#222222\" text-anchor=\"middle\" "
      "stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\"");
  for (const MapLabel& l : given != nullptr ? *given : made)
    svg.text_lines(l.x, l.baseline, l.lines, L::kLinePx,
                   "class=\"label\" data-id=\"" + std::to_string(classes[l.index].id) + "\"");
  svg.close_group();
}

void draw_legend(Svg& svg, const std::vector<std::int64_t>& clusters, const ClusterKey& key,
                 const MapFrame& frame) {
  // y is the running position down the legend; each part moves it on by its own height, so parts
  // that are left out take no room.
  double y = L::kPlotY + 14;
  svg.text(L::kLegendX, y, key.sections() ? "IPC section (cluster)" : "Cluster",
           "class=\"legend-title\"");
  y += 12;
  const double row = clusters.size() > 12 ? 19 : 22;
  auto entry = [&](const std::string& colour, const std::string& opacity, const std::string& name) {
    svg.rect(L::kLegendX, y, 14, 14,
             "rx=\"3\" fill=\"" + colour + "\" fill-opacity=\"" + opacity + "\"");
    svg.text(L::kLegendX + 22, y + 11.5, name, "class=\"legend\"");
    y += row;
  };
  // When the clusters do not fit, one row is given up for the "more" line: 22 clusters are listed
  // in full, while 30 give 21 entries and "and 9 more clusters".
  size_t shown = clusters.size() <= L::kLegendRows ? clusters.size() : L::kLegendRows - 1;
  for (size_t i = 0; i < shown; ++i) entry(key.colour(clusters[i]), "0.8", key.name(clusters[i]));
  if (shown < clusters.size()) {
    svg.text(L::kLegendX + 22, y + 11.5,
             "and " + std::to_string(clusters.size() - shown) + " more clusters",
             "class=\"legend\"");
    y += row;
  }
  entry(kAbsentColour, "0.4", "absent in this window");
  if (!key.repeat_note().empty()) {
    svg.text(L::kLegendX, y + 10, "colours repeat from the 21st cluster on",
             "class=\"legend-note\"");
    y += row;
  }

  // The size key: a few round weights at the scale of the map.
  std::vector<double> keys = size_key(frame);
  // No keys means no present class with a positive weight, so there is no scale to show.
  if (keys.empty()) return;
  y += 18;
  svg.text(L::kLegendX, y, "Normalised weight", "class=\"legend-title\"");
  y += 10;
  // Relies on the keys being in ascending order. The largest radius sets the common bottom line of
  // the circles.
  double biggest = bubble_radius(keys.back(), frame);
  double x = L::kLegendX;
  for (double k : keys) {
    double r = bubble_radius(k, frame);
    // Circles stand on one line: with radii 40 and 20 the centres are at y + 40 and y + 60, and
    // both bottoms at y + 80.
    svg.circle(x + r, y + biggest * 2 - r, r,
               "class=\"key\" fill=\"none\" stroke=\"#777777\" stroke-width=\"1\"");
    svg.text(x + r, y + biggest * 2 + 16, fmt(k, 2), "class=\"legend\" text-anchor=\"middle\"");
    x += 2 * r + 14;
  }
}

}  // namespace

std::string class_tooltip(const MapClass& c, const ClassFacts& facts, const ClusterKey& key,
                          int decimals) {
  // Serves maps of strings and of numbers alike, and gives nullptr both for a missing map and for
  // an id the map lacks, so callers need one test.
  auto find = [&](const auto* m) {
    using T = typename std::remove_pointer_t<decltype(m)>::mapped_type;
    if (m == nullptr) return static_cast<const T*>(nullptr);
    auto it = m->find(c.id);
    return it == m->end() ? static_cast<const T*>(nullptr) : &it->second;
  };
  std::string label = trimmed(c.label);
  // The map file's own label wins; the base map's is taken only when that one is blank.
  if (label.empty())
    if (const std::string* base = find(facts.labels)) label = trimmed(*base);
  std::string about;
  if (const std::string* code = find(facts.codes); code != nullptr && !code->empty())
    about = *code + ", ";
  about += "id " + std::to_string(c.id);
  // Label "PUMPS", code "F04" and id 7 give "PUMPS (F04, id 7)"; without a label the head is just
  // "F04, id 7".
  std::string head = label.empty() ? about : cp437_to_utf8(label) + " (" + about + ")";
  std::string count;
  if (const double* n = find(facts.counts)) count = "count " + fmt(*n, 4);
  // An absent class shows neither weight nor cluster, but its count still appears when there is
  // one.
  if (c.absent())
    return head + " \u2014 absent in this window" + (count.empty() ? "" : ", " + count);
  return head + " \u2014 weight " + fmt_fixed(c.weight, decimals) +
         (count.empty() ? "" : ", " + count) + ", " + key.name(c.cluster);
}

// Goes through the same Placement as the drawing, so the point is exactly the centre of the drawn
// circle for that frame.
MapPoint map_point(const MapClass& c, const MapFrame& frame) {
  Placement at(frame);
  return {at.x(c.x), at.y(c.y)};
}

void MapFrame::add(const std::vector<MapClass>& classes) {
  for (const MapClass& c : classes) {
    // The first class sets the bounds itself; starting from the default zeros would stretch the
    // extent to the origin, so x values 5 and 8 would span 0 to 8 instead of 5 to 8.
    if (empty) {
      xmin = xmax = c.x;
      ymin = ymax = c.y;
      empty = false;
    }
    xmin = std::min(xmin, c.x);
    xmax = std::max(xmax, c.x);
    ymin = std::min(ymin, c.y);
    ymax = std::max(ymax, c.y);
    // Absent classes count towards the extent and the decimals but not towards the weight that
    // sets the bubble scale.
    if (!c.absent()) wmax = std::max(wmax, c.weight);
    decimals = std::max(decimals, c.decimals);
  }
  // The largest single call counts, not the sum, so add must be called once per map file with its
  // whole list.
  max_classes = std::max(max_classes, classes.size());
}

double largest_radius(const MapFrame& f) {
  double n = static_cast<double>(std::max<size_t>(f.max_classes, 1));
  // Radius falls with the root of the class count, so the bubbles' total area stays about level:
  // 100 classes give 36, 400 give 18. The clamp takes over below about 67 classes (44) and above
  // 1296 (10).
  return std::clamp(360 / std::sqrt(n), 10.0, 44.0);
}

double bubble_radius(double weight, const MapFrame& frame) {
  if (frame.wmax <= 0 || weight <= 0) return L::kMinRadius;
  // The square root makes area, not radius, proportional to weight: a quarter of wmax gives half
  // the largest radius. The inner cap holds a weight above the frame's wmax to the largest radius,
  // and tiny weights stay visible at the minimum.
  return std::max(L::kMinRadius,
                  largest_radius(frame) * std::sqrt(std::min(weight / frame.wmax, 1.0)));
}

std::vector<MapLabel> map_labels(const std::vector<MapClass>& classes, int level,
                                 const MapFrame& frame) {
  if (classes.empty()) return {};
  Placement at(frame);
  std::vector<Circle> bubbles;
  // One circle per class in the same order, including those that get no label, so that a class
  // index is also a bubble index.
  for (const MapClass& c : classes) bubbles.push_back({at.x(c.x), at.y(c.y), radius_of(c, frame)});
  std::vector<size_t> order;
  for (size_t i = 0; i < classes.size(); ++i)
    if (!classes[i].absent() && !trimmed(classes[i].label).empty() && classes[i].weight > 0)
      order.push_back(i);
  // Heaviest first, because the number of labels is limited and the largest bubbles should have
  // first claim.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return classes[a].weight > classes[b].weight; });
  const double max_width = level == 3 ? 170 : 150;
  const size_t most = level == 3 ? 18 : 22;
  // Lines are worked out as they are asked for: a label placed among the
  // first ones ends the search long before the smallest bubbles.
  std::vector<LabelRequest> requests;
  std::vector<std::vector<std::string>> texts;
  for (size_t i : order) {
    // Converted before the lines are broken, so widths are measured on the text that is drawn.
    // `texts` and `requests` grow in step, which lets one request number index both.
    texts.push_back(label_lines(cp437_to_utf8(trimmed(classes[i].label)), L::kFontPx, max_width));
    double width = 0;
    for (const std::string& line : texts.back())
      width = std::max(width, text_width(line, L::kFontPx));
    requests.push_back({i, width, static_cast<int>(texts.back().size())});
  }
  LabelStyle style;
  style.font_px = L::kFontPx;
  style.line_px = L::kLinePx;
  Box area{L::kPlotX + 2, L::kPlotY + 2, L::kPlotX + L::kPlotW - 2, L::kPlotY + L::kPlotH - 2};
  std::vector<MapLabel> out;
  // p.request leads back to the request, whose bubble field is the class index that MapLabel
  // carries.
  for (const PlacedLabel& p : place_labels(requests, bubbles, area, most, style))
    out.push_back({requests[p.request].bubble, p.x, p.baseline, texts[p.request]});
  return out;
}

std::vector<double> size_key(const MapFrame& frame) {
  if (frame.wmax <= 0) return {};
  std::vector<double> keys;
  // The small tolerance keeps a tick that should equal wmax but came out slightly above it through
  // rounding.
  for (double t : nice_axis(0, frame.wmax, 3).ticks)
    if (t > 0 && t <= frame.wmax * 1.0001) keys.push_back(t);
  if (keys.empty()) keys.push_back(frame.wmax);
  // Keeps the last three, which are the largest when the ticks ascend.
  if (keys.size() > 3) keys.erase(keys.begin(), keys.end() - 3);
  return keys;
}

std::string bubble_map_svg(const std::vector<MapClass>& classes, int level,
                           const std::string& window, const MapFrame& frame,
                           const MapContext& context) {
  // Without a key of the run's, one of the clusters this map file shows.
  std::set<std::int64_t> shown;
  for (const MapClass& c : classes)
    if (!c.absent()) shown.insert(c.cluster);
  // Built even when the context brings a key, because the reference below may bind to it and needs
  // it alive until the picture is finished.
  ClusterKey own(shown, false);
  const ClusterKey& key = context.key != nullptr ? *context.key : own;
  std::vector<std::int64_t> legend = context.legend;
  // The set is sorted, so this fallback legend runs in ascending cluster number.
  if (legend.empty()) legend.assign(shown.begin(), shown.end());

  const char* what =
      level == 3 ? "IPC classes (three characters)" : "IPC subclasses (four characters)";
  std::string title = std::string(what) + " \u2014 window " + window;
  Svg svg(L::kWidth, L::kHeight, title);
  svg.style(
      "text{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif}"
      ".title{font-size:21px;font-weight:bold;fill:#222222}"
      ".subtitle{font-size:13px;fill:#555555}"
      ".legend-title{font-size:13px;font-weight:bold;fill:#333333}"
      ".legend{font-size:12px;fill:#333333}"
      ".legend-note{font-size:11px;fill:#777777}"
      ".note{font-size:15px;fill:#777777}");
  svg.rect(0, 0, L::kWidth, L::kHeight, "fill=\"#ffffff\"");
  svg.text(L::kPlotX, 34, title, "class=\"title\"");

  // Absent classes count in the total but not here: 100 classes with 8 absent read "92 of 100".
  size_t present = static_cast<size_t>(
      std::count_if(classes.begin(), classes.end(), [](const MapClass& c) { return !c.absent(); }));
  std::string sub = std::to_string(present) + " of " + std::to_string(classes.size()) +
                    (level == 3 ? " classes" : " subclasses") + " present";
  if (!context.size.empty()) sub += " \u00b7 " + context.size;
  sub += " \u00b7 bubble area proportional to the normalised weight";
  svg.text(L::kPlotX, 56, sub, "class=\"subtitle\"");
  svg.rect(L::kPlotX, L::kPlotY, L::kPlotW, L::kPlotH,
           "fill=\"#fbfbfb\" stroke=\"#dddddd\" stroke-width=\"1\"");

  if (classes.empty()) {
    svg.text(L::kPlotX + L::kPlotW / 2, L::kPlotY + L::kPlotH / 2, "No classes in this map file",
             "class=\"note\" text-anchor=\"middle\"");
  } else {
    Placement at(frame);
    draw_bubbles(svg, classes, frame, at, context, key);
    draw_labels(svg, classes, level, frame, context.labels);
  }
  // Drawn for an empty map file too, so its picture still shows the level's clusters and size key
  // when the context and frame supply them.
  draw_legend(svg, legend, key, frame);
  return svg.finish();
}

}  // namespace tavix::view
