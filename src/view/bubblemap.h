// The bubble map: one window's classes of one level as a picture.
//
// tavix-view (picture program). Each class is a circle at its map position
// (x to the right, y upwards), its area proportional to the normalised
// weight, its colour that of its cluster: clusters 1-8 are the IPC sections
// A-H, 1000 marks a class absent from the window, drawn faint. The largest
// bubbles carry their labels. All years of a level share one frame, so that
// stepping through the years the classes stay where they are and sizes can
// be compared.
#pragma once

#include <cstdint>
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

// The picture of `classes` (level 3 or 4, window starting in `year`).
std::string bubble_map_svg(const std::vector<MapClass>& classes, int level, const std::string& year,
                           const MapFrame& frame);

// The radius, in picture units, of a bubble of `weight` in `frame`.
double bubble_radius(double weight, const MapFrame& frame);

// The colour of a cluster ("#rrggbb"), and its legend text ("A Human necessities").
std::string cluster_colour(std::int64_t cluster);
std::string cluster_name(std::int64_t cluster);

}  // namespace tavix::view
