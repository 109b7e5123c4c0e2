// The index page: the diversity chart and the maps, one window at a time,
// and the change between two windows.
//
// tavix-view (picture program). A single HTML file beside the pictures. A
// slider, Previous/Next and the arrow keys step through the windows, one
// window a step; the diversity chart (inline) marks the current window and a
// click on it goes to the window clicked. "Compare with" draws, on the base
// map, which classes the current window gained, lost, grew or shrank against
// another window; the page carries the weights for that, so it needs no
// server. A small inline script does all this, and a table links every
// picture, so the page is usable without scripts as well. Nothing is loaded
// from elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavix::view {

struct PageWindow {
  std::string year;
  std::string label;     // "2012-2014"
  std::string map3_svg;  // picture file names; empty when the level has none
  std::string map4_svg;
};

// One class of a level as the compare view draws it.
struct PageClass {
  std::int64_t id = 0;
  double x = 0, y = 0;  // on the map picture
  std::string label;    // UTF-8
  std::string code;     // UTF-8; empty when unknown
};

struct PageLevel {
  std::vector<PageClass> classes;
  double max_radius = 0, max_weight = 0;  // the maps' size scale
  // Per window (as in PageContent::windows) and class: the weight, or -1
  // when absent or not in the window's map file; and the count, or -1.
  std::vector<std::vector<double>> weights;
  std::vector<std::vector<double>> counts;
};

struct PageContent {
  std::string directory;            // the results directory, as given (UTF-8)
  std::vector<PageWindow> windows;  // ascending years
  std::string span_text;            // what the windows span and how that is known
  std::vector<std::string> notes;   // files left out, facts that could not be had
  std::string diversity_svg;        // the chart's file name; empty without rao.dbf
  std::string diversity_inline;     // the chart for the page (SVG markup)
  PageLevel levels[2];              // classes, subclasses
};

std::string index_page_html(const PageContent& page);

// `utf8` as a JavaScript string literal that is safe inside a <script>.
std::string js_string(const std::string& utf8);

}  // namespace tavix::view
