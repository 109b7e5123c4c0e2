// The bubble map: one window's classes of one level as a picture.
//
// tavix-view (picture program). Each class is a circle at its map position
// (x to the right, y upwards), its area proportional to the normalised
// weight, its colour that of its cluster (clusters.h); a class absent from
// the window (cluster 1000) is drawn faint. The largest bubbles carry their
// labels where they fit (labels.h). All years of a level share one frame,
// so that stepping through the years the classes stay where they are and
// sizes can be compared. The index page draws the same maps itself from the
// same numbers (pagedata.h): the layout below is what both go by.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "view/clusters.h"
#include "view/mapfile.h"

namespace tavix::view {

// The picture's layout, in picture units.
struct MapLayout {
  static constexpr double kWidth = 1000, kHeight = 760;
  static constexpr double kPlotX = 24, kPlotY = 76, kPlotW = 720, kPlotH = 660;
  static constexpr double kLegendX = 770;
  static constexpr double kMinRadius = 2;
  static constexpr double kFontPx = 12, kLinePx = 14;
  static constexpr size_t kLegendRows = 22;  // cluster rows at most, then "... more"
};

// What every picture of one level has in common.
struct MapFrame {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  double wmax = 0;         // the largest weight of a present class
  size_t max_classes = 0;  // the most classes one map file holds
  int decimals = 0;        // the most decimals a weight is written with
  bool empty = true;

  void add(const std::vector<MapClass>& classes);
};

// What the base map and the run's tables tell about the classes, by id;
// any of them may be missing (see runfacts.h).
struct ClassFacts {
  const std::map<std::int64_t, std::string>* codes = nullptr;   // "G06", "G06F"
  const std::map<std::int64_t, std::string>* labels = nullptr;  // the base map's labels
  const std::map<std::int64_t, double>* counts = nullptr;       // the window's COUNT
};

// The labels a picture carries: which class (an index into `classes`),
// where, in which lines.
struct MapLabel {
  size_t index = 0;
  double x = 0, baseline = 0;
  std::vector<std::string> lines;  // UTF-8
};

// What one picture is drawn with besides its classes.
struct MapContext {
  const ClusterKey* key = nullptr;   // nullptr: the clusters the map file shows
  std::vector<std::int64_t> legend;  // the level's clusters; empty: those the map file shows
  ClassFacts facts;
  std::string size;                               // "52311 patents", or "" when not known
  const std::vector<MapLabel>* labels = nullptr;  // from map_labels; nullptr: made here
};

// The hover text of a class: label, code, id, weight, count, cluster.
std::string class_tooltip(const MapClass& c, const ClassFacts& facts, const ClusterKey& key,
                          int decimals);

// The picture of `classes` (level 3 or 4) of the window named `window`
// ("2012-2014").
std::string bubble_map_svg(const std::vector<MapClass>& classes, int level,
                           const std::string& window, const MapFrame& frame,
                           const MapContext& context = {});

// Where a class of the map goes on the picture, in picture units.
struct MapPoint {
  double x = 0, y = 0;
};
MapPoint map_point(const MapClass& c, const MapFrame& frame);

// The radius, in picture units, of a bubble of `weight` in `frame`.
double bubble_radius(double weight, const MapFrame& frame);
double largest_radius(const MapFrame& frame);

std::vector<MapLabel> map_labels(const std::vector<MapClass>& classes, int level,
                                 const MapFrame& frame);

// The weights the size key shows for `frame`.
std::vector<double> size_key(const MapFrame& frame);

}  // namespace tavix::view
