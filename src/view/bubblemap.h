// The bubble map: one window's classes of one level as a picture.
//
// tavix-view (picture program). Each class is a circle at its map position
// (x to the right, y upwards), its area proportional to the normalised
// weight, its colour that of its cluster: clusters 1-8 are the IPC sections
// A-H, 1000 marks a class absent from the window, drawn faint. The largest
// bubbles carry their labels where they fit (labels.h). All years of a level share one frame, so
// that stepping through the years the classes stay where they are and sizes can be compared.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "view/mapfile.h"

namespace tavix::view {

// What every picture of one level has in common.
struct MapFrame {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  double wmax = 0;         // the largest weight of a present class
  size_t max_classes = 0;  // the most classes one map file holds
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

// The hover text of a class: label, code, id, weight, count, section.
std::string class_tooltip(const MapClass& c, const ClassFacts& facts);

// The picture of `classes` (level 3 or 4) of the window named `window`
// ("2012-2014").
std::string bubble_map_svg(const std::vector<MapClass>& classes, int level,
                           const std::string& window, const MapFrame& frame,
                           const ClassFacts& facts = {});

// Where a class of the map goes on the picture, in picture units.
struct MapPoint {
  double x = 0, y = 0;
};
MapPoint map_point(const MapClass& c, const MapFrame& frame);

// The radius, in picture units, of a bubble of `weight` in `frame`.
double bubble_radius(double weight, const MapFrame& frame);

// The colour of a cluster ("#rrggbb"), and its legend text ("A Human necessities").
std::string cluster_colour(std::int64_t cluster);
std::string cluster_name(std::int64_t cluster);

}  // namespace tavix::view
