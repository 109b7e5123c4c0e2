// The numbers the index page draws from: every window's maps, the clusters'
// colours, the window table's figures, as the text of a script.
//
// tavix-view (picture program). The page draws its maps itself (a page
// opened from file:// may not look into the SVG files beside it), from the
// places, weights and label positions worked out here for the SVG files:
// both go by the same numbers and the same layout (bubblemap.h). So that a
// label or a code can never end the script, every text goes through
// js_string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/bubblemap.h"
#include "view/clusters.h"

namespace tavix::view {

// One class of a level as the page draws it.
struct PageClass {
  std::int64_t id = 0;
  double x = 0, y = 0;       // on the map picture
  std::string label;         // UTF-8, the base map's for an absent class
  std::string code;          // UTF-8; empty when unknown
  std::int64_t cluster = 0;  // the base map's (or the map files'); 0 when unknown
};

struct PageLevel {
  std::vector<PageClass> classes;
  double max_radius = 0, max_weight = 0;  // the maps' size scale
  int decimals = 4;                       // of the weights
  std::vector<std::int64_t> legend;       // the level's clusters
  std::vector<double> size_key;
  // Per window (as in PageData::windows), per class: the weight, or -1 when
  // absent or not in the window's map file; empty without a map file.
  std::vector<std::vector<double>> weights;
  std::vector<std::vector<double>> counts;    // the COUNT, or -1; empty when unknown
  std::vector<std::vector<MapLabel>> labels;  // MapLabel::index: into classes
};

struct PageWindow {
  std::string year;
  std::string label;     // "2012-2014"
  std::string map3_svg;  // picture file names; empty when the level has none
  std::string map4_svg;
  std::optional<std::int64_t> patents, records;
  std::optional<size_t> present[2], listed[2];  // classes present and listed, per level
  bool empty = false;
};

struct PageData {
  std::vector<PageWindow> windows;  // ascending years
  PageLevel levels[2];              // classes, subclasses
  ClusterKey key;
};

// The script text that defines `tavixData`.
std::string page_data_script(const PageData& data);

// `utf8` as a JavaScript string literal that is safe inside a <script>.
std::string js_string(const std::string& utf8);

}  // namespace tavix::view
