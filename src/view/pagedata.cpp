// The numbers the index page draws from, as the text of a script.
#include "view/pagedata.h"

#include <cstdio>
#include <set>

#include "view/svg.h"

namespace tavix::view {
namespace {

// Appends, so that a long list is one growing string: no temporary per item.
class Out {
 public:
  // The appending methods return the object itself, so one chain can mix texts with number() and
  // integer() and still write from left to right.
  Out& operator<<(const std::string& s) {
    text_ += s;
    return *this;
  }
  Out& operator<<(const char* s) {
    text_ += s;
    return *this;
  }
  Out& operator<<(char c) {
    text_ += c;
    return *this;
  }
  // Every negative value is written as exactly "-1", the mark for an absent class, whatever the
  // decimals. The script tests for it with v < 0. This makes the method unfit for a quantity that
  // can truly be negative.
  Out& number(double v, int decimals) {
    text_ += v < 0 ? std::string("-1") : fmt(v, decimals);
    return *this;
  }
  // A named method and not another <<: without it an integer variable given to << would convert to
  // char and be appended as a single byte.
  Out& integer(std::int64_t v) {
    text_ += std::to_string(v);
    return *this;
  }
  // Moves the text out, so it is the last call on an Out.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Writes a JavaScript array. `each` appends its item to the same Out itself, and list adds only
// the brackets and separators, which is why lists can nest. An empty vector gives "[]". A caller's
// own `between` has to keep the comma: the line break after it is only for reading.
template <class T, class F>
void list(Out& out, const std::vector<T>& items, F each, const char* between = ",") {
  out << '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out << between;
    each(items[i]);
  }
  out << ']';
}

void numbers(Out& out, const std::vector<double>& values, int decimals) {
  if (values.empty()) {
    // Null and not "[]": the script asks "if (!w)" before it draws, and an empty array counts as
    // true in JavaScript, so it would pass for a window with a map file.
    out << "null";
    return;
  }
  list(out, values, [&](double v) { out.number(v, decimals); });
}

// Writes one level as an object literal whose property names the page's script reads, so a name
// changed here must change there too. The outer lists of weights, counts and labels run over the
// windows, the inner lists of weights and counts over the classes.
void level_data(Out& out, const PageLevel& l) {
  out << "{maxRadius: ";
  out.number(l.max_radius, 2) << ", maxWeight: ";
  out.number(l.max_weight, 6) << ", decimals: ";
  out.integer(l.decimals) << ",\n legend: ";
  list(out, l.legend, [&](std::int64_t c) { out.integer(c); });
  out << ", sizeKey: ";
  list(out, l.size_key, [&](double w) { out.number(w, 6); });
  out << ",\n classes: ";
  // A class is known by its place in this array: weights, counts and the label entries point to it
  // by index. Sorting or filtering the classes here alone would give them each other's numbers.
  list(
      out, l.classes,
      [&](const PageClass& c) {
        out << "{id: ";
        out.integer(c.id) << ", x: ";
        out.number(c.x, 1) << ", y: ";
        out.number(c.y, 1) << ", label: " << js_string(c.label) << ", code: " << js_string(c.code)
                           << ", cluster: ";
        out.integer(c.cluster) << '}';
      },
      ",\n  ");
  out << ",\n weights: ";
  // Written with the level's own decimals, the same number that the script passes to toFixed when
  // it shows a weight.
  list(
      out, l.weights, [&](const std::vector<double>& w) { numbers(out, w, l.decimals); }, ",\n  ");
  out << ",\n counts: ";
  list(
      out, l.counts, [&](const std::vector<double>& c) { numbers(out, c, 4); }, ",\n  ");
  out << ",\n labels: ";
  list(
      out, l.labels,
      [&](const std::vector<MapLabel>& placed) {
        // One label is an array read by position: p[0] the class index, p[1] and p[2] the place,
        // p[3] the lines of text. The order here is therefore fixed.
        list(out, placed, [&](const MapLabel& m) {
          out << '[';
          out.integer(static_cast<std::int64_t>(m.index)) << ',';
          out.number(m.x, 1) << ',';
          out.number(m.baseline, 1) << ',';
          list(out, m.lines, [&](const std::string& line) { out << js_string(line); });
          out << ']';
        });
      },
      ",\n  ");
  out << '}';
}

}  // namespace

// Escapes byte by byte. Bytes from 0x80 on pass unchanged, so UTF-8 sequences stay whole. The loop
// variable is unsigned for that reason: as a signed char such a byte would be negative, fall under
// the c < 0x20 test and be escaped.
std::string js_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      // Kept out of the script's text: no "</script>" or "<!--" can form.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// Builds a single assignment to a global variable, which has to run before the page's script reads
// it. The layout goes in as numbers from MapLayout, so that the script needs no copy of those
// constants.
std::string page_data_script(const PageData& data) {
  Out out;
  out << "var tavixData = {\nlayout: {width: ";
  out.number(MapLayout::kWidth, 1) << ", height: ";
  out.number(MapLayout::kHeight, 1) << ", plotX: ";
  out.number(MapLayout::kPlotX, 1) << ", plotY: ";
  out.number(MapLayout::kPlotY, 1) << ", plotW: ";
  out.number(MapLayout::kPlotW, 1) << ", plotH: ";
  out.number(MapLayout::kPlotH, 1) << ", legendX: ";
  out.number(MapLayout::kLegendX, 1) << ", minRadius: ";
  out.number(MapLayout::kMinRadius, 1) << ", linePx: ";
  out.number(MapLayout::kLinePx, 1) << ", legendRows: ";
  out.integer(static_cast<std::int64_t>(MapLayout::kLegendRows)) << "},\n";

  out << "windows: ";
  // The order of the windows is their index for the slider, the table rows and the per-window
  // lists of both levels.
  list(
      out, data.windows,
      [&](const PageWindow& w) {
        out << "{year: " << js_string(w.year) << ", label: " << js_string(w.label)
            << ", map3: " << js_string(w.map3_svg) << ", map4: " << js_string(w.map4_svg)
            << ", patents: ";
        // An unset figure becomes null, which the script leaves out of its texts; a measured 0
        // stays 0 and is shown as "0 patents".
        if (w.patents)
          out.integer(*w.patents);
        else
          out << "null";
        out << ", records: ";
        if (w.records)
          out.integer(*w.records);
        else
          out << "null";
        for (const char* name : {"present", "listed"}) {
          // The first letter tells the two names apart, so anything that does not start with 'p'
          // would take the values of listed.
          const auto& v = name[0] == 'p' ? w.present : w.listed;
          out << ", " << name << ": [";
          // Index 0 is the classes and 1 the subclasses, as in PageData::levels.
          for (int l = 0; l < 2; ++l) {
            if (l > 0) out << ',';
            if (v[l])
              out.integer(static_cast<std::int64_t>(*v[l]));
            else
              out << "null";
          }
          out << ']';
        }
        out << ", empty: " << (w.empty ? "true" : "false") << '}';
      },
      ",\n  ");

  // Every cluster's colour and name, the absent one's too.
  std::set<std::int64_t> clusters(data.key.clusters().begin(), data.key.clusters().end());
  // Adds the clusters that classes use but the key does not list. Cluster 0 means unknown and gets
  // no entry of its own here. The set drops duplicates and gives ascending order.
  for (const PageLevel& l : data.levels)
    for (const PageClass& c : l.classes)
      if (c.cluster != 0) clusters.insert(c.cluster);
  // Inserted even when no class of the page has it, so the table always holds an entry for the
  // number written as "absent" below.
  clusters.insert(kAbsentCluster);
  out << ",\nclusters: {sections: " << (data.key.sections() ? "true" : "false")
      << ", repeat: " << js_string(data.key.repeat_note()) << ", absent: ";
  out.integer(kAbsentCluster) << ", of: {";
  bool first = true;
  for (std::int64_t c : clusters) {
    if (!first) out << ", ";
    first = false;
    // The quotes make any number a valid property name, a negative one too. The script looks up
    // with a plain number, which JavaScript turns into the same text.
    out << '"';
    // The script takes [0] as the colour and [1] as the name.
    out.integer(c) << "\": [" << js_string(data.key.colour(c)) << ", "
                   << js_string(data.key.name(c)) << ']';
  }
  out << "}},\nlevels: [";
  // The script finds a level by its place in this array and derives its number as index + 3, so
  // the classes must come before the subclasses.
  level_data(out, data.levels[0]);
  out << ",\n";
  level_data(out, data.levels[1]);
  out << "]};\n";
  return out.take();
}

}  // namespace tavix::view
