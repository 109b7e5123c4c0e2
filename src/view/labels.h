// Label placement on a bubble map: which labels fit, and where.
//
// tavix-view (picture program). Labels are placed one after the other in the
// order asked (the largest bubbles first). A label may sit on its own bubble,
// above, below, or to the side of it; it is put at the first of these places
// where it stays inside the plot, overlaps no label placed before and covers
// no other bubble as large as its own or larger. A label that fits nowhere is
// left out: the pointer still finds it in the bubble's hover text.
//
// Text extents are measured with the advance widths of DejaVu Sans, the
// first font the pictures ask for; the common fallbacks are narrower, so the
// boxes hold the text the browser draws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::view {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

struct Circle {
  double cx = 0, cy = 0, r = 0;
};

// True when `b` and `c` share more than their edges.
bool box_meets_circle(const Box& b, const Circle& c);

// The width, in picture units, of UTF-8 `text` at `font_px`.
double text_width(std::string_view utf8, double font_px);

// The vertical extent of a line of text at `font_px`, from its baseline.
constexpr double kAscent = 0.93;   // above the baseline, in ems
constexpr double kDescent = 0.24;  // below it

// A label's text in at most two lines of at most `max_width` each: broken at
// a blank near the middle when one line is too wide, a line still too wide
// cut with an ellipsis.
std::vector<std::string> label_lines(const std::string& utf8, double font_px, double max_width);

struct LabelRequest {
  size_t bubble = 0;  // the bubble it names, an index into the bubbles
  double width = 0;   // the widest line
  int lines = 1;
};

struct PlacedLabel {
  size_t request = 0;   // index into the requests
  double x = 0;         // the text's centre
  double baseline = 0;  // of its first line
  Box box;              // what it covers
};

struct LabelStyle {
  double font_px = 12;
  double line_px = 14;  // from one baseline to the next
  double gap = 3;       // between a bubble and a label beside it
  double pad = 1;       // kept free around every label
};

// Places `requests` in their order, at most `most` of them, inside `area`.
std::vector<PlacedLabel> place_labels(const std::vector<LabelRequest>& requests,
                                      const std::vector<Circle>& bubbles, const Box& area,
                                      size_t most, const LabelStyle& style = {});

}  // namespace tavix::view
