// The bubble map: one window's classes of one level as a picture.
#include "view/bubblemap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "view/scale.h"
#include "view/svg.h"

namespace tavix::view {
namespace {

// The page.
constexpr double kWidth = 1000;
constexpr double kHeight = 760;
constexpr double kPlotX = 24, kPlotY = 76, kPlotW = 720, kPlotH = 660;
// The plot ends at 24 + 720 = 744, which leaves a gap of 26 before the legend.
constexpr double kLegendX = 770;

// The radius of absent classes and of weights too small to show, so that they stay visible.
constexpr double kMinRadius = 2;
constexpr size_t kMaxLabelChars = 28;

struct Section {
  const char* colour;
  const char* name;
};

// Colours that stay apart for most eyes and on paper.
constexpr Section kSections[8] = {
    {"#4e79a7", "A  Human necessities"},
    {"#f28e2b", "B  Operations; transporting"},
    {"#e15759", "C  Chemistry; metallurgy"},
    {"#76b7b2", "D  Textiles; paper"},
    {"#59a14f", "E  Fixed constructions"},
    {"#b8a03a", "F  Mechanical engineering"},
    {"#b07aa1", "G  Physics"},
    {"#ff9da7", "H  Electricity"},
};
constexpr const char* kOtherColour = "#9c755f";
constexpr const char* kAbsentColour = "#9e9e9e";

// The largest radius shrinks with the root of the class count, so the total bubble area stays
// roughly level between the limits. 100 classes give 360 / 10 = 36; up to 66 classes get 44, and
// 1296 or more get 10.
double max_radius(const MapFrame& f) {
  double n = static_cast<double>(std::max<size_t>(f.max_classes, 1));
  return std::clamp(360 / std::sqrt(n), 10.0, 44.0);
}

// Strips spaces only, at both ends; a string that is empty or all spaces gives an empty one.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The label as shown: code page 437 cut by characters, then UTF-8.
std::string shown_label(const std::string& label) {
  std::string t = trimmed(label);
  if (t.size() <= kMaxLabelChars) return cp437_to_utf8(t);
  // Cutting must precede the conversion: one byte is one character here, but not in UTF-8. 27
  // bytes are kept so that the ellipsis makes 28, and the second trim removes a space left before
  // it.
  return cp437_to_utf8(trimmed(t.substr(0, kMaxLabelChars - 1))) + "\u2026";
}

// Counts the bytes that begin a UTF-8 character by skipping continuation bytes (binary 10xxxxxx),
// so a two-byte letter counts once in the width estimate.
size_t char_count(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

struct Box {
  double x0, y0, x1, y1;
  // The comparisons are strict, so boxes that merely touch do not overlap.
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Where the classes go on the page: one scale for both axes (a map), the
// frame's extent centred in the plot, a bubble's room kept at the edges.
class Placement {
 public:
  explicit Placement(const MapFrame& f) {
    double pad = max_radius(f) + 6;
    double dx = f.xmax - f.xmin, dy = f.ymax - f.ymin;
    double w = kPlotW - 2 * pad, h = kPlotH - 2 * pad;
    scale_ = dx > 0 || dy > 0 ? std::min(dx > 0 ? w / dx : 1e300, dy > 0 ? h / dy : 1e300) : 0;
    cx_ = (f.xmin + f.xmax) / 2;
    cy_ = (f.ymin + f.ymax) / 2;
  }
  double x(double v) const { return kPlotX + kPlotW / 2 + (v - cx_) * scale_; }
  // The sign is turned because SVG counts y downwards, while larger map values belong higher up.
  double y(double v) const { return kPlotY + kPlotH / 2 - (v - cy_) * scale_; }

 private:
  double scale_ = 0, cx_ = 0, cy_ = 0;
};

std::string tooltip(const MapClass& c) {
  std::string id = "id " + std::to_string(c.id);
  if (c.absent()) return id + " \u2014 absent in this window";
  // The tooltip keeps the full label, unlike the text drawn on the map, and falls back to the id
  // when it is blank.
  std::string label = trimmed(c.label);
  std::string head = label.empty() ? id : cp437_to_utf8(label) + " (" + id + ")";
  return head + " \u2014 weight " + fmt(c.weight, 4) + ", " + cluster_name(c.cluster);
}

void draw_bubbles(Svg& svg, const std::vector<MapClass>& classes, const MapFrame& frame,
                  const Placement& at) {
  // Pointers are sorted instead of copies; they stay valid because the vector is not changed while
  // drawing. SVG paints in document order, so what is sorted first lies underneath.
  std::vector<const MapClass*> order;
  for (const MapClass& c : classes) order.push_back(&c);
  // Absent classes underneath, then the large bubbles below the small ones.
  std::stable_sort(order.begin(), order.end(), [](const MapClass* a, const MapClass* b) {
    if (a->absent() != b->absent()) return a->absent();
    return a->weight > b->weight;
  });
  svg.open_group("class=\"classes\"");
  for (const MapClass* c : order) {
    double r = c->absent() ? kMinRadius : bubble_radius(c->weight, frame);
    std::string attrs = c->absent()
                            ? std::string("class=\"bubble absent\" fill=\"") + kAbsentColour +
                                  "\" fill-opacity=\"0.4\""
                            : "class=\"bubble\" fill=\"" + cluster_colour(c->cluster) +
                                  "\" fill-opacity=\"0.8\" stroke=\"#ffffff\" stroke-width=\"0.8\"";
    svg.circle(at.x(c->x), at.y(c->y), r, attrs, tooltip(*c));
  }
  svg.close_group();
}

// Places labels greedily from the heaviest class down: each takes the first free position of
// three, or is left out. Earlier labels are never moved, so heavy classes win the space.
void draw_labels(Svg& svg, const std::vector<MapClass>& classes, int level, const MapFrame& frame,
                 const Placement& at) {
  std::vector<const MapClass*> candidates;
  for (const MapClass& c : classes)
    if (!c.absent() && !trimmed(c.label).empty() && c.weight > 0) candidates.push_back(&c);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const MapClass* a, const MapClass* b) { return a->weight > b->weight; });
  const size_t wanted = level == 3 ? 14 : 18;
  constexpr double kFont = 12, kCharWidth = 6.8, kLineHeight = 15;
  std::vector<Box> placed;
  svg.open_group(
      "class=\"labels\" font-size=\"12\" fill=\"#222222\" text-anchor=\"middle\" "
      "stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\"");
  size_t shown = 0;
  for (const MapClass* c : candidates) {
    // Only labels really drawn count towards the limit, so a class without room leaves its turn to
    // a lighter one.
    if (shown == wanted) break;
    std::string text = shown_label(c->label);
    // The width is an estimate from an average character width, since no font is measured here: 10
    // characters give a half width of 34.
    double half = static_cast<double>(char_count(text)) * kCharWidth / 2;
    // Moves a label sideways to stay inside the plot. Even 28 characters, half width 95.2, leave
    // 121.2 to 646.8, so the lower bound stays below the upper, as std::clamp requires.
    double cx = std::clamp(at.x(c->x), kPlotX + half + 2, kPlotX + kPlotW - half - 2);
    double r = bubble_radius(c->weight, frame);
    // A large bubble carries its label; a small one would vanish under it,
    // so its label goes just above or below.
    double on = at.y(c->y) + kFont / 3, above = at.y(c->y) - r - 4, below = at.y(c->y) + r + kFont;
    std::array<double, 3> places =
        r >= 14 ? std::array{on, above, below} : std::array{above, below, on};
    for (double baseline : places) {
      // The box spans 12 above the baseline and 3 below it for descenders.
      Box b{cx - half, baseline - kFont, cx + half, baseline - kFont + kLineHeight};
      // Only the vertical limits need a test, as the clamp has already settled the horizontal
      // ones.
      if (b.y0 < kPlotY || b.y1 > kPlotY + kPlotH) continue;
      if (std::any_of(placed.begin(), placed.end(), [&](const Box& p) { return p.overlaps(b); }))
        continue;
      placed.push_back(b);
      svg.text(cx, baseline, text, "class=\"label\"");
      ++shown;
      break;
    }
  }
  svg.close_group();
}

void draw_legend(Svg& svg, const std::vector<MapClass>& classes, const MapFrame& frame) {
  double y = kPlotY + 14;
  svg.text(kLegendX, y, "IPC section (cluster)", "class=\"legend-title\"");
  y += 12;
  // The set merges duplicates and sorts the numbers, so each cluster outside 1 to 8 gets one
  // legend row in a stable order.
  std::set<std::int64_t> others;
  for (const MapClass& c : classes)
    if (!c.absent() && (c.cluster < 1 || c.cluster > 8)) others.insert(c.cluster);
  // Draws one row and moves y down by 22 through the captured reference, so the size key starts
  // below however many rows there are.
  auto entry = [&](const std::string& colour, const std::string& opacity, const std::string& name) {
    svg.rect(kLegendX, y, 14, 14,
             "rx=\"3\" fill=\"" + colour + "\" fill-opacity=\"" + opacity + "\"");
    svg.text(kLegendX + 22, y + 11.5, name, "class=\"legend\"");
    y += 22;
  };
  for (std::int64_t k = 1; k <= 8; ++k) entry(cluster_colour(k), "0.8", cluster_name(k));
  for (std::int64_t k : others) entry(kOtherColour, "0.8", cluster_name(k));
  entry(kAbsentColour, "0.4", "absent in this window");

  // The size key: a few round weights at the scale of the map.
  if (frame.wmax <= 0) return;
  y += 18;
  svg.text(kLegendX, y, "Normalised weight", "class=\"legend-title\"");
  y += 10;
  std::vector<double> keys;
  // The zero tick has no bubble to show. The slight tolerance keeps a tick that rounding has put
  // just above the largest weight.
  for (double t : nice_axis(0, frame.wmax, 3).ticks)
    if (t > 0 && t <= frame.wmax * 1.0001) keys.push_back(t);
  if (keys.empty()) keys.push_back(frame.wmax);
  // Keeps the last three ticks; like keys.back() below, this counts on ticks in rising order, so
  // the largest sizes remain.
  if (keys.size() > 3) keys.erase(keys.begin(), keys.end() - 3);
  double biggest = bubble_radius(keys.back(), frame);
  double x = kLegendX;
  for (double k : keys) {
    double r = bubble_radius(k, frame);
    // Subtracting r from a common base line lets all circles stand on the same level, whatever
    // their size.
    svg.circle(x + r, y + biggest * 2 - r, r,
               "class=\"key\" fill=\"none\" stroke=\"#777777\" stroke-width=\"1\"");
    svg.text(x + r, y + biggest * 2 + 16, fmt(k, 2), "class=\"legend\" text-anchor=\"middle\"");
    x += 2 * r + 14;
  }
}

}  // namespace

// Widens the frame by one window's classes. Calls add up, so a frame given several windows before
// drawing lends them all the same position and size scale.
void MapFrame::add(const std::vector<MapClass>& classes) {
  for (const MapClass& c : classes) {
    // The first class sets both ends of each range, so the initial limits cannot leak into the
    // extent.
    if (empty) {
      xmin = xmax = c.x;
      ymin = ymax = c.y;
      empty = false;
    }
    xmin = std::min(xmin, c.x);
    xmax = std::max(xmax, c.x);
    ymin = std::min(ymin, c.y);
    ymax = std::max(ymax, c.y);
    // Absent classes count for the extent but not for the largest weight.
    if (!c.absent()) wmax = std::max(wmax, c.weight);
  }
  // Keeps the largest single window, not the sum: windows of 80 and 100 classes give 100.
  max_classes = std::max(max_classes, classes.size());
}

double bubble_radius(double weight, const MapFrame& frame) {
  if (frame.wmax <= 0 || weight <= 0) return kMinRadius;
  // The root makes area, not radius, follow the weight: a quarter of the largest weight gets half
  // the largest radius, for example 22 of 44. Weights above wmax are capped, and the floor makes
  // very small ones larger than their true share.
  return std::max(kMinRadius, max_radius(frame) * std::sqrt(std::min(weight / frame.wmax, 1.0)));
}

// The absent marker is tested first; 1 to 8 index the section table from 0, and every other number
// shares one colour.
std::string cluster_colour(std::int64_t cluster) {
  if (cluster == kAbsentCluster) return kAbsentColour;
  if (cluster >= 1 && cluster <= 8) return kSections[cluster - 1].colour;
  return kOtherColour;
}

// Uses the same cases as cluster_colour, but other clusters keep their number, which tells apart
// legend rows of equal colour.
std::string cluster_name(std::int64_t cluster) {
  if (cluster == kAbsentCluster) return "absent in this window";
  if (cluster >= 1 && cluster <= 8) return kSections[cluster - 1].name;
  return "cluster " + std::to_string(cluster);
}

// Builds the picture from back to front: page, heading, plot area, bubbles, labels, then the
// legend. The frame should already have taken in these classes, since positions and radii are
// scaled by it and not by the classes themselves.
std::string bubble_map_svg(const std::vector<MapClass>& classes, int level, const std::string& year,
                           const MapFrame& frame) {
  const char* what =
      level == 3 ? "IPC classes (three characters)" : "IPC subclasses (four characters)";
  std::string title = std::string(what) + " \u2014 window from " + year;
  Svg svg(kWidth, kHeight, title);
  svg.style(
      "text{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif}"
      ".title{font-size:21px;font-weight:bold;fill:#222222}"
      ".subtitle{font-size:13px;fill:#555555}"
      ".legend-title{font-size:13px;font-weight:bold;fill:#333333}"
      ".legend{font-size:12px;fill:#333333}"
      ".note{font-size:15px;fill:#777777}");
  svg.rect(0, 0, kWidth, kHeight, "fill=\"#ffffff\"");
  svg.text(kPlotX, 34, title, "class=\"title\"");

  size_t present = static_cast<size_t>(
      std::count_if(classes.begin(), classes.end(), [](const MapClass& c) { return !c.absent(); }));
  std::string sub = std::to_string(present) + " of " + std::to_string(classes.size()) +
                    (level == 3 ? " classes" : " subclasses") +
                    " present \u00b7 bubble area proportional to the normalised weight";
  svg.text(kPlotX, 56, sub, "class=\"subtitle\"");
  svg.rect(kPlotX, kPlotY, kPlotW, kPlotH,
           "fill=\"#fbfbfb\" stroke=\"#dddddd\" stroke-width=\"1\"");

  // An empty window gets a note in place of bubbles; the legend is still drawn, with its size key
  // if the frame knows a positive weight.
  if (classes.empty()) {
    svg.text(kPlotX + kPlotW / 2, kPlotY + kPlotH / 2, "No classes in this map file",
             "class=\"note\" text-anchor=\"middle\"");
  } else {
    Placement at(frame);
    draw_bubbles(svg, classes, frame, at);
    draw_labels(svg, classes, level, frame, at);
  }
  draw_legend(svg, classes, frame);
  return svg.finish();
}

}  // namespace tavix::view
