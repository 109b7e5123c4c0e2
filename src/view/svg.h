// The SVG writer: well-formed XML text and the few elements the charts draw.
//
// tavix-view (picture program). Every text that reaches a picture or the
// index page goes through xml_escape, which also makes sure it is UTF-8 of
// characters XML allows. Labels from the tables are code page 437 bytes and
// are turned into UTF-8 first (cp437_to_utf8). The pictures are
// self-contained: no scripts, no fonts or images from elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavix::view {

// The UTF-8 text of code page 437 bytes (every byte is a character: bytes
// 128-255 the accented letters and box lines, control bytes their glyphs).
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text made safe inside XML element text and double- or single-quoted
// attributes: & < > " ' become references; a byte that does not start valid
// UTF-8 and a character XML forbids (controls other than tab, LF, CR) become
// U+FFFD.
std::string xml_escape(std::string_view utf8);

// A coordinate or length for an attribute: at most `decimals` decimals, no
// trailing zeros, never "-0".
std::string fmt(double v, int decimals = 1);
// A number with exactly `decimals` decimals (tick labels of one axis alike).
std::string fmt_fixed(double v, int decimals);

// An SVG document built element by element. `attrs` are the element's
// further attributes, written by the charts themselves (never user text);
// texts and tooltips are escaped here.
class Svg {
 public:
  Svg(double width, double height, std::string_view title);

  void rect(double x, double y, double w, double h, std::string_view attrs);
  void circle(double cx, double cy, double r, std::string_view attrs,
              std::string_view tooltip = {});
  void line(double x1, double y1, double x2, double y2, std::string_view attrs);
  void polyline(const std::vector<std::pair<double, double>>& points, std::string_view attrs);
  void text(double x, double y, std::string_view utf8, std::string_view attrs);
  // One text of several lines, `line_px` apart, the first on `y`.
  void text_lines(double x, double y, const std::vector<std::string>& lines, double line_px,
                  std::string_view attrs);
  void open_group(std::string_view attrs);
  void close_group();
  // A <style> block; `css` is the charts' own.
  void style(std::string_view css);

  // The finished document.
  std::string finish();

 private:
  std::string out_;
  int open_groups_ = 0;
};

}  // namespace tavix::view
