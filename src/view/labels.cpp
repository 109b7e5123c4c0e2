// Label placement on a bubble map: which labels fit, and where.
#include "view/labels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavix::view {
namespace {

// DejaVu Sans advance widths of the printable ASCII characters, in units of
// 1/2048 em (as the browser measures them).
constexpr std::array<int, 95> kAdvance = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1452, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1219, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 706,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 810,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
// Other characters (accented letters, box lines) as a wide letter.
constexpr int kOtherAdvance = 1612;

// The characters of UTF-8 text, as (start, length) in bytes.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

double char_width(std::string_view ch, double font_px) {
  int units = kOtherAdvance;
  if (ch.size() == 1 && ch[0] >= 32 && ch[0] < 127)
    units = kAdvance[static_cast<size_t>(ch[0] - 32)];
  return units * font_px / 2048;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// `line` cut to `max_width` with an ellipsis.
std::string cut(const std::string& line, double font_px, double max_width) {
  if (text_width(line, font_px) <= max_width) return line;
  const std::string ellipsis = "\u2026";
  double room = max_width - text_width(ellipsis, font_px);
  std::string out;
  double w = 0;
  for (std::string_view ch : characters(line)) {
    w += char_width(ch, font_px);
    if (w > room) break;
    out += ch;
  }
  return rtrim(out) + ellipsis;
}

}  // namespace

bool box_meets_circle(const Box& b, const Circle& c) {
  double nx = std::clamp(c.cx, b.x0, b.x1);
  double ny = std::clamp(c.cy, b.y0, b.y1);
  double dx = c.cx - nx, dy = c.cy - ny;
  return dx * dx + dy * dy < c.r * c.r;
}

double text_width(std::string_view utf8, double font_px) {
  double w = 0;
  for (std::string_view ch : characters(utf8)) w += char_width(ch, font_px);
  return w;
}

std::vector<std::string> label_lines(const std::string& utf8, double font_px, double max_width) {
  if (text_width(utf8, font_px) <= max_width) return {utf8};
  // The blank that leaves the wider of the two lines narrowest.
  size_t best = std::string::npos;
  double best_width = 0;
  for (size_t i = utf8.find(' '); i != std::string::npos; i = utf8.find(' ', i + 1)) {
    double w = std::max(text_width(rtrim(utf8.substr(0, i)), font_px),
                        text_width(utf8.substr(i + 1), font_px));
    if (best == std::string::npos || w < best_width) {
      best = i;
      best_width = w;
    }
  }
  if (best == std::string::npos) return {cut(utf8, font_px, max_width)};
  std::string first = rtrim(utf8.substr(0, best));
  std::string second = utf8.substr(best + 1);
  while (!second.empty() && second.front() == ' ') second.erase(0, 1);
  return {cut(first, font_px, max_width), cut(second, font_px, max_width)};
}

std::vector<PlacedLabel> place_labels(const std::vector<LabelRequest>& requests,
                                      const std::vector<Circle>& bubbles, const Box& area,
                                      size_t most, const LabelStyle& s) {
  std::vector<PlacedLabel> placed;
  const double ascent = kAscent * s.font_px, descent = kDescent * s.font_px;
  for (size_t k = 0; k < requests.size() && placed.size() < most; ++k) {
    const LabelRequest& q = requests[k];
    const Circle& own = bubbles[q.bubble];
    double height = ascent + descent + (q.lines - 1) * s.line_px;
    double half = q.width / 2;
    // Candidate places as (centre x, top of the text).
    double centred_top = own.cy - height / 2;
    std::array<std::pair<double, double>, 5> beside = {{
        {own.cx, own.cy - own.r - s.gap - height},     // above
        {own.cx, own.cy + own.r + s.gap},              // below
        {own.cx + own.r + s.gap + half, centred_top},  // right
        {own.cx - own.r - s.gap - half, centred_top},  // left
        {own.cx, centred_top},                         // on the bubble
    }};
    // A bubble that holds most of its label carries it; a small one would
    // vanish under it.
    if (own.r * 2 >= std::min(q.width, 3 * s.font_px))
      std::rotate(beside.begin(), beside.end() - 1, beside.end());
    for (const auto& [x, top] : beside) {
      Box b{x - half - s.pad, top - s.pad, x + half + s.pad, top + height + s.pad};
      if (b.x0 < area.x0 || b.x1 > area.x1 || b.y0 < area.y0 || b.y1 > area.y1) continue;
      if (std::any_of(placed.begin(), placed.end(),
                      [&](const PlacedLabel& p) { return p.box.overlaps(b); }))
        continue;
      bool covers = false;
      for (size_t i = 0; i < bubbles.size() && !covers; ++i)
        covers = i != q.bubble && bubbles[i].r >= own.r && box_meets_circle(b, bubbles[i]);
      if (covers) continue;
      placed.push_back({k, x, top + ascent, b});
      break;
    }
  }
  return placed;
}

}  // namespace tavix::view
