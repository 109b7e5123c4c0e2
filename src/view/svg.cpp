// The SVG writer: well-formed XML text and the few elements the charts draw.
#include "view/svg.h"

#include <cmath>
#include <cstdio>

#include "console/cp437.h"

namespace tavix::view {
namespace {

// Turns numbers and text into SVG markup, appended in call order to the one string an Svg holds.
// The constructor writes the header, the root element and the title, the drawing methods add an
// element each, and finish closes what is still open and hands the string over, so it must be the
// last call. Texts pass through xml_escape, which decodes UTF-8 with next_char and encodes it
// again here; attrs and css go in as given.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at s[i]; advances i. Overlong forms,
// surrogates and values past U+10FFFF are not valid and give kReplacement
// (one byte consumed).
char32_t next_char(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte tells how many bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3. A
  // continuation byte in this place gives -1.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  // More than extra bytes must be left, so the loop below cannot read past the end of s.
  if (extra < 0 || b > 0xF4 || s.size() - i <= static_cast<size_t>(extra)) {
    ++i;
    return kReplacement;
  }
  // The mask keeps the lead byte's value bits: 0x1F, 0x0F or 0x07. For the bytes C3 A9 that is 3,
  // and (3 << 6) | 0x29 gives 0xE9.
  char32_t cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a valid character starting at the byte that broke the
      // sequence is still read.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest value that needs each length; anything lower is an overlong form. C0 80 decodes
  // to 0, which is below 0x80.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// Surrogates need no test here, as next_char has already replaced them.
bool allowed_in_xml(char32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The cast keeps bytes from 128 up positive where char is signed.
  for (char c : bytes) append_cp437_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string xml_escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = next_char(utf8, i);
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        append_utf8(out, allowed_in_xml(cp) ? cp : kReplacement);
    }
  }
  return out;
}

std::string fmt(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // Zeros are cut only after a decimal point, so "100" printed with 0 decimals stays whole. 3
  // prints as "3.0" and ends as "3"; -0.04 prints as "-0.0", is cut to "-0" and becomes "0".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string fmt_fixed(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // "-0.00" is 0.
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
  return s;
}

Svg::Svg(double width, double height, std::string_view title) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fmt(width) + "\" height=\"" +
          fmt(height) + "\" viewBox=\"0 0 " + fmt(width) + " " + fmt(height) + "\">\n";
  out_ += "<title>" + xml_escape(title) + "</title>\n";
}

void Svg::rect(double x, double y, double w, double h, std::string_view attrs) {
  out_ += "<rect x=\"" + fmt(x) + "\" y=\"" + fmt(y) + "\" width=\"" + fmt(w) + "\" height=\"" +
          fmt(h) + "\" " + std::string(attrs) + "/>\n";
}

void Svg::circle(double cx, double cy, double r, std::string_view attrs, std::string_view tooltip) {
  out_ += "<circle cx=\"" + fmt(cx) + "\" cy=\"" + fmt(cy) + "\" r=\"" + fmt(r, 2) + "\" " +
          std::string(attrs);
  // SVG viewers show a child title element as the tooltip, so a circle with one needs a body.
  if (tooltip.empty()) {
    out_ += "/>\n";
  } else {
    out_ += "><title>" + xml_escape(tooltip) + "</title></circle>\n";
  }
}

void Svg::line(double x1, double y1, double x2, double y2, std::string_view attrs) {
  out_ += "<line x1=\"" + fmt(x1) + "\" y1=\"" + fmt(y1) + "\" x2=\"" + fmt(x2) + "\" y2=\"" +
          fmt(y2) + "\" " + std::string(attrs) + "/>\n";
}

void Svg::polyline(const std::vector<std::pair<double, double>>& points, std::string_view attrs) {
  out_ += "<polyline points=\"";
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out_ += ' ';
    out_ += fmt(points[i].first) + "," + fmt(points[i].second);
  }
  out_ += "\" " + std::string(attrs) + "/>\n";
}

void Svg::text(double x, double y, std::string_view utf8, std::string_view attrs) {
  out_ += "<text x=\"" + fmt(x) + "\" y=\"" + fmt(y) + "\" " + std::string(attrs) + ">" +
          xml_escape(utf8) + "</text>\n";
}

void Svg::text_lines(double x, double y, const std::vector<std::string>& lines, double line_px,
                     std::string_view attrs) {
  if (lines.size() == 1) return text(x, y, lines.front(), attrs);
  out_ += "<text x=\"" + fmt(x) + "\" y=\"" + fmt(y) + "\" " + std::string(attrs) + ">";
  // Each line repeats x to start at the left again, and dy counts from the line before: with y 100
  // and line_px 12 the lines stand on 100, 112 and 124.
  for (size_t i = 0; i < lines.size(); ++i)
    out_ += "<tspan x=\"" + fmt(x) + "\" dy=\"" + (i == 0 ? std::string("0") : fmt(line_px)) +
            "\">" + xml_escape(lines[i]) + "</tspan>";
  out_ += "</text>\n";
}

void Svg::open_group(std::string_view attrs) {
  out_ += "<g " + std::string(attrs) + ">\n";
  ++open_groups_;
}

void Svg::close_group() {
  // A surplus call is ignored, because an end tag without its start would make the XML ill-formed.
  if (open_groups_ == 0) return;
  out_ += "</g>\n";
  --open_groups_;
}

void Svg::style(std::string_view css) {
  out_ += "<style>" + std::string(css) + "</style>\n";
}

std::string Svg::finish() {
  while (open_groups_ > 0) close_group();
  out_ += "</svg>\n";
  // out_ is a member, so it has to be moved explicitly to avoid a copy.
  return std::move(out_);
}

}  // namespace tavix::view
