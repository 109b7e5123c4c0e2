// The pictures: one bubble per class in its cluster's colour, a legend of
// the map's own clusters, one point per window, sound documents for
// degenerate data, and the page that carries them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "view/bubblemap.h"
#include "view/indexpage.h"
#include "view/linechart.h"

namespace tavix::view {
namespace {

// Matches may overlap, since the search resumes one character further on. An open-ended pattern
// counts every longer form too: class="bubble without a closing quote also takes in class="bubble
// absent".
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The last member is fixed at 4 for all these classes; AreaFollowsTheWeight relies on it when it
// expects frame.decimals to be 4. A cluster of 1000 makes the class an absent one.
MapClass cls(std::int64_t id, std::string label, double x, double y, double w,
             std::int64_t cluster) {
  return MapClass{id, std::move(label), x, y, w, cluster, 4};
}

// The fill colours of the legend's swatches, in order.
std::vector<std::string> legend_colours(const std::string& svg) {
  std::vector<std::string> out;
  // The search text is 13 characters long, so at + 13 is the first character of the colour, and 7
  // characters take a "#rrggbb" value. Another corner radius or attribute order in the legend's
  // swatches would make this return nothing.
  for (size_t at = svg.find("rx=\"3\" fill=\""); at != std::string::npos;
       at = svg.find("rx=\"3\" fill=\"", at + 1))
    out.push_back(svg.substr(at + 13, 7));
  return out;
}

TEST(BubbleMap, OneBubblePerClassWithEscapedLabels) {
  // Each class has its own trap: characters that XML reserves, an empty label on an absent class,
  // a label with the single byte 0x82 that must come out as the two-byte UTF-8 é, and a cluster
  // number far from the others.
  std::vector<MapClass> classes = {
      cls(1, "Agriculture, \"forestry\" & <fishing>", -1, 0.5, 3.2, 1),
      cls(2, "", 0, 0, 0.05, 1000),
      cls(3, "Caf\x82", 1, -0.5, 1.0, 3),
      cls(4, "Other", 0.5, 0.5, 0.5, 42),
  };
  MapFrame frame;
  frame.add(classes);
  MapContext context;
  context.size = "12 patents";
  std::string svg = bubble_map_svg(classes, 3, "1995-1997", frame, context);
  // The pattern is left open so that present and absent bubbles both count: 4 in all, of which the
  // next line finds 1 absent. That leaves the 3 of "3 of 4 classes present".
  EXPECT_EQ(count(svg, "class=\"bubble"), 4u);
  EXPECT_EQ(count(svg, "class=\"bubble absent\""), 1u);
  EXPECT_NE(svg.find("window 1995-1997"), std::string::npos);
  EXPECT_NE(svg.find("Agriculture, &quot;forestry&quot; &amp; &lt;fishing&gt;"), std::string::npos);
  EXPECT_NE(svg.find("Caf\xc3\xa9"), std::string::npos);
  // Without a key of the run's, the clusters the file shows, by number.
  EXPECT_NE(svg.find(">cluster 42<"), std::string::npos);
  // Cluster 1 is on this map, but section titles may come only from a key that asks for them, and
  // this context has none.
  EXPECT_EQ(svg.find("Human necessities"), std::string::npos);
  EXPECT_NE(svg.find("3 of 4 classes present \u00b7 12 patents"), std::string::npos);
}

// A base map of 20 clusters: 20 colours told apart, the legend the level's
// own clusters in order, and a cluster's colour the same on every map.
TEST(BubbleMap, TheLegendIsTheBaseMapsOwnClusters) {
  std::set<std::int64_t> all;
  std::vector<std::int64_t> legend;
  for (std::int64_t c = 1; c <= 20; ++c) {
    all.insert(c);
    legend.push_back(c);
  }
  // With false the clusters go by number, as in "cluster 7"; with true they go by section letter
  // and title, as HoverTextNamesCodeAndCount shows.
  ClusterKey key(all, false);
  MapContext context;
  // The context keeps the address of the key, so the key has to live until the last map is drawn.
  context.key = &key;
  context.legend = legend;
  // Both maps have the same places and weights, with clusters 7 and 19 swapped between the two
  // classes. A colour chosen by class or by order of appearance would therefore differ from the
  // key's colour on one of them.
  std::vector<MapClass> a = {cls(1, "x", 0, 0, 1, 7), cls(2, "y", 1, 1, 2, 19)};
  std::vector<MapClass> b = {cls(1, "x", 0, 0, 1, 19), cls(2, "y", 1, 1, 2, 7)};
  MapFrame frame;
  frame.add(a);
  std::string one = bubble_map_svg(a, 4, "2000", frame, context);
  std::string two = bubble_map_svg(b, 4, "2001", frame, context);
  std::vector<std::string> colours = legend_colours(one);
  ASSERT_EQ(colours.size(), 21u) << "20 clusters and the absent classes";
  // The set drops duplicates, so 21 entries mean that no two clusters share a colour and none has
  // the colour of the absent classes.
  EXPECT_EQ(std::set<std::string>(colours.begin(), colours.end()).size(), 21u);
  EXPECT_EQ(legend_colours(two), colours) << "the whole legend, whatever the window holds";
  for (std::int64_t c : {7, 19}) {
    // The opacity and stroke after the colour tie the match to a bubble; the legend's swatch has
    // the same colour and must not be counted.
    std::string fill = "fill=\"" + key.colour(c) + "\" fill-opacity=\"0.8\" stroke";
    EXPECT_EQ(count(one, fill), 1u);
    EXPECT_EQ(count(two, fill), 1u);
  }
  EXPECT_LT(one.find(">cluster 1<"), one.find(">cluster 2<"));
  EXPECT_LT(one.find(">cluster 19<"), one.find(">cluster 20<"));
  EXPECT_NE(one.find(">Cluster<"), std::string::npos);
}

TEST(BubbleMap, HoverTextNamesCodeAndCount) {
  std::map<std::int64_t, std::string> codes = {{110, "G06"}, {2, "A21"}};
  std::map<std::int64_t, std::string> labels = {{2, "Baking"}};
  std::map<std::int64_t, double> counts = {{110, 77}, {2, 0}};
  // ClassFacts holds pointers to the three maps, which must outlive it.
  ClassFacts all{&codes, &labels, &counts};
  ClusterKey sections({1, 7}, true), plain({7}, false);
  // The padding after the label is trimmed, and the code and count are looked up by class id 110.
  // The last argument gives the decimals of the weight.
  EXPECT_EQ(class_tooltip(cls(110, "Computing   ", 0, 0, 4.0755, 7), all, sections, 4),
            "Computing (G06, id 110) \u2014 weight 4.0755, count 77, G  Physics");
  // The weight as the map file has it: the field's decimals, zeros kept.
  EXPECT_EQ(class_tooltip(cls(110, "Computing", 0, 0, 4.5, 7), all, plain, 4),
            "Computing (G06, id 110) \u2014 weight 4.5000, count 77, cluster 7");
  // An absent class has a blank label in the map file: the base map's is shown.
  EXPECT_EQ(class_tooltip(cls(2, " ", 0, 0, 0.05, 1000), all, sections, 4),
            "Baking (A21, id 2) \u2014 absent in this window, count 0");
  // Without the tables, what the map file holds.
  EXPECT_EQ(class_tooltip(cls(2, "", 0, 0, 0.05, 1000), {}, plain, 4),
            "id 2 \u2014 absent in this window");
}

TEST(BubbleMap, AreaFollowsTheWeight) {
  MapFrame frame;
  frame.add({cls(1, "a", 0, 0, 4, 1), cls(2, "b", 1, 1, 1, 2)});
  double big = bubble_radius(4, frame), small = bubble_radius(1, frame);
  // The radius goes with the square root of the weight: weights 4 and 1 give radii of 2 to 1 and
  // areas of 4 to 1. Any minimum radius must stay below that of weight 1 in this frame, or the
  // ratio breaks.
  EXPECT_NEAR(big * big / (small * small), 4, 1e-9);
  EXPECT_GT(bubble_radius(0, frame), 0);  // still a visible dot
  EXPECT_EQ(frame.decimals, 4);
}

TEST(BubbleMap, DegenerateMaps) {
  MapFrame none;
  std::string empty = bubble_map_svg({}, 4, "2000", none);
  EXPECT_EQ(count(empty, "class=\"bubble"), 0u);
  EXPECT_NE(empty.find("No classes in this map file"), std::string::npos);

  // One class, or all at one place and all absent: no division by zero.
  std::vector<MapClass> one = {cls(1, "x", 5, 5, 0.05, 1000)};
  MapFrame f;
  f.add(one);
  std::string svg = bubble_map_svg(one, 3, "0", f);
  EXPECT_EQ(count(svg, "class=\"bubble"), 1u);
  // A division by zero would print as nan or inf in a coordinate. The search covers the whole
  // document, so a caption with a word such as "information" would also fail here.
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(DiversityChart, OnePointPerWindowAndSeries) {
  std::vector<RaoRecord> records = {{1997, 0.9, 0.95}, {1995, 0.8, 0.85}, {1996, 0.7, 0.75}};
  std::string svg = diversity_chart_svg(records);
  EXPECT_EQ(count(svg, "class=\"point ipc3\""), 3u);
  EXPECT_EQ(count(svg, "class=\"point ipc4\""), 3u);
  // One line per series, not one per pair of neighbouring windows.
  EXPECT_EQ(count(svg, "<polyline"), 2u);
  // The line runs in year order whatever the record order.
  EXPECT_LT(svg.find("IPC3 1995"), svg.find("IPC3 1996"));
  EXPECT_LT(svg.find("IPC3 1996"), svg.find("IPC3 1997"));
  EXPECT_NE(svg.find("IPC3 1996: 0.7000"), std::string::npos) << "the field's decimals";
}

// The chart says where its axis starts: at 0, or zoomed to the values.
TEST(DiversityChart, TheAxisStartsAtZeroOrSaysWhere) {
  // The lowest value of both series together is 0.93, from the first series in 1996, and that is
  // where the zoomed axis must start.
  std::vector<RaoRecord> records = {{1995, 0.95, 0.97}, {1996, 0.93, 0.99}};
  std::string full = diversity_chart_svg(records);
  EXPECT_NE(full.find("the axis starts at 0"), std::string::npos);
  // The angle brackets limit the match to a whole axis label, so that a value such as 0.0500
  // cannot pass for it.
  EXPECT_NE(full.find(">0.0<"), std::string::npos);
  ChartOptions zoom;
  zoom.zoom = true;
  std::string zoomed = diversity_chart_svg(records, zoom);
  EXPECT_NE(zoomed.find("zoomed: the axis starts at 0.93"), std::string::npos);
  EXPECT_EQ(zoomed.find(">0.0<"), std::string::npos);
}

// An empty window's 0 is no measurement: no point, a gap in the line.
TEST(DiversityChart, EmptyWindowsAreNotDrawn) {
  std::vector<RaoRecord> records = {{1995, 0.5, 0.6}, {1996, 0, 0}, {1997, 0.5, 0.6}};
  ChartOptions o;
  // A window is left out because its year is listed here, not because its values are 0: the
  // "zeros" case of the next test expects its points to be drawn.
  o.empty_years = {1996};
  std::string svg = diversity_chart_svg(records, o);
  // The space at the end matches both series: 2 drawn years times 2 series make 4 points.
  EXPECT_EQ(count(svg, "class=\"point "), 4u);
  EXPECT_EQ(svg.find("IPC3 1996"), std::string::npos);
  EXPECT_EQ(count(svg, "<polyline"), 0u) << "no two drawn points are neighbours";
  EXPECT_NE(svg.find("1 of them empty (no class present) and not drawn"), std::string::npos);
  o.empty_years = {1995, 1996, 1997};
  EXPECT_NE(diversity_chart_svg(records, o).find("Every window is empty"), std::string::npos);
}

TEST(DiversityChart, OneWindowEqualValuesZerosAndGaps) {
  struct Case {
    const char* name;
    std::vector<RaoRecord> records;
    // Points expected over both series together; a missing value takes away just its own point, so
    // two years with one gap give 3.
    size_t points;
  };
  const std::vector<Case> cases = {
      {"one window", {{1995, 0.375, 0.375}}, 2},
      {"equal values", {{1995, 0.5, 0.5}, {1996, 0.5, 0.5}}, 4},
      {"zeros", {{1995, 0, 0}, {1996, 0, 0}}, 4},
      {"a value stored as asterisks", {{1995, 0.5, std::nullopt}, {1996, 0.5, 0.6}}, 3},
      {"no value at all", {{1995, std::nullopt, std::nullopt}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zooming is the harder half: with one window or equal values the lowest and highest value
    // coincide, and an axis fitted to them would have no height.
    for (bool zoom : {false, true}) {
      ChartOptions o;
      o.zoom = zoom;
      std::string svg = diversity_chart_svg(c.records, o);
      EXPECT_EQ(count(svg, "class=\"point "), c.points);
      EXPECT_EQ(svg.find("nan"), std::string::npos);
      EXPECT_EQ(svg.find("inf"), std::string::npos);
    }
  }
  std::string none = diversity_chart_svg({});
  EXPECT_EQ(count(none, "class=\"point "), 0u);
  EXPECT_NE(none.find("No diversity records"), std::string::npos);
}

TEST(DiversityChart, ForThePageItMarksAndPicksWindows) {
  std::vector<RaoRecord> records = {{1995, 0.8, 0.85}, {1996, 0.7, 0.75}};
  ChartOptions o;
  o.for_page = true;
  std::string page = diversity_chart_svg(records, o);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the svg element.
  EXPECT_EQ(page.rfind("<svg", 0), 0u) << "no XML declaration inside HTML";
  EXPECT_EQ(count(page, "class=\"marker\""), 1u);
  // One pick area per year, shared by both series: 2 records give 2.
  EXPECT_EQ(count(page, "class=\"pick\" data-year=\""), 2u);
  EXPECT_NE(page.find("data-year=\"1996\""), std::string::npos);
  std::string file = diversity_chart_svg(records);
  EXPECT_EQ(file.find("class=\"marker\""), std::string::npos);
  EXPECT_EQ(file.find("class=\"pick\""), std::string::npos);
}

// The windows differ on purpose: the first has both pictures, the second only one and no present
// classes. Tests below count on these exact values, such as the number of links and the text of
// the table's first row, so a change here must be carried over to them.
PageContent two_windows() {
  PageContent page;
  page.directory = "/data/run <1> & more";
  PageWindow a, b;
  a.year = "1995";
  a.label = "1995-1997";
  a.map3_svg = "vos31995.svg";
  a.map4_svg = "vos41995.svg";
  a.patents = 12;
  b.year = "1996";
  b.label = "1996-1998";
  b.map3_svg = "vos31996.svg";
  b.empty = true;
  page.data.windows = {a, b};
  page.diversity_svg = "diversity.svg";
  page.diversity_inline = "<svg id=\"inline\"></svg>";
  page.diversity_zoomed = "<svg id=\"zoomed\"></svg>";
  page.diversity_csv = "diversity.csv";
  page.windows_csv = "windows.csv";
  page.notes = {"Left out, as not written by the last run: vos31990.txt."};
  WindowRow r1;
  r1.year = "1995";
  r1.label = "1995-1997";
  r1.patents = 12;
  r1.records = 30;
  // Only index 0 is filled. Index 1 stays unset, which the table shows as a dash beside the "2 of
  // 4" of index 0.
  r1.present[0] = 2;
  r1.listed[0] = 4;
  r1.rao = RaoRecord{1995, 0.5, std::nullopt};
  // The copy keeps the patents, records and diversity of the first row; only the year, the label
  // and the present count change.
  WindowRow r2 = r1;
  r2.year = "1996";
  r2.label = "1996-1998";
  r2.present[0] = 0;
  page.table.rows = {r1, r2};
  return page;
}

TEST(IndexPage, StepsThroughTheWindowsAndLinksEveryFile) {
  std::string html = index_page_html(two_windows());
  EXPECT_NE(html.find("/data/run &lt;1&gt; &amp; more"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"chart\" id=\"chart-full\"><svg id=\"inline\">"),
            std::string::npos);
  // Both charts are in the page from the start, with the zoomed one hidden.
  EXPECT_NE(html.find("id=\"chart-zoom\" style=\"display:none\"><svg id=\"zoomed\">"),
            std::string::npos);
  EXPECT_NE(html.find("2 windows, 1995-1997 to 1996-1998"), std::string::npos);
  EXPECT_NE(html.find("vos31990.txt"), std::string::npos);
  // Windows are numbered from 0, so the last of two is 1.
  EXPECT_NE(html.find("max=\"1\""), std::string::npos);
  // A picture that does not exist stays in the entry as an empty string, so each entry has the
  // same fields.
  EXPECT_NE(html.find("{year: \"1996\", label: \"1996-1998\", map3: \"vos31996.svg\", map4: \"\""),
            std::string::npos);
  // Three pictures, the diversity chart and the two CSV files.
  EXPECT_EQ(count(html, "<a href="), 6u);
  EXPECT_NE(html.find("<a href=\"windows.csv\">"), std::string::npos);
  EXPECT_EQ(count(html, "<option value="), 2u);
  // The page must not refer to anything on the network. The search takes in inlined charts as
  // well; the two in two_windows carry no namespace address that would match.
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);

  // Without windows there is nothing to step through, so the page holds messages instead and no
  // script at all.
  PageContent bare;
  bare.directory = ".";
  std::string h = index_page_html(bare);
  EXPECT_NE(h.find("No rao.dbf"), std::string::npos);
  EXPECT_NE(h.find("No map files"), std::string::npos);
  EXPECT_EQ(h.find("<script>"), std::string::npos);
}

TEST(IndexPage, TheWindowTableGivesSizesAndDiversityAtTheFieldsDecimals) {
  std::string html = index_page_html(two_windows());
  size_t table = html.find("<table id=\"windows\">");
  ASSERT_NE(table, std::string::npos);
  // Cutting out the table keeps the counts below from picking up the same labels elsewhere on the
  // page, such as in the list of windows.
  std::string rows = html.substr(table, html.find("</table>", table) - table);
  EXPECT_EQ(count(rows, "<tr data-window="), 2u);
  // The cells run label, patents, records, classes present at each of the two levels, then the two
  // diversity values. 0.5 is padded to four decimals, and the missing value becomes asterisks.
  EXPECT_NE(rows.find("<td>1995-1997</td><td class=\"num\">12</td><td class=\"num\">30</td>"
                      "<td class=\"num\">2 of 4</td><td class=\"num\">\u2014</td>"
                      "<td class=\"num\">0.5000</td><td class=\"num\">****</td>"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("<tr data-window=\"1\" class=\"empty\">"), std::string::npos);
  EXPECT_EQ(count(rows, "empty: no class present"), 1u);
}

TEST(PageData, TextsInTheScriptCannotEndIt) {
  // The result includes its own surrounding quotes, so it can be put into the script as it is.
  EXPECT_EQ(js_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  std::string s = js_string("</script><!-- & \n caf\u00e9");
  EXPECT_EQ(s.find('<'), std::string::npos);
  EXPECT_EQ(s.find('>'), std::string::npos);
  EXPECT_EQ(s.find('\n'), std::string::npos);
  EXPECT_NE(s.find("\\u003c/script\\u003e"), std::string::npos);
  EXPECT_NE(s.find("caf\u00e9"), std::string::npos);

  PageData data;
  data.key = ClusterKey({1, 2}, false);
  PageClass c;
  c.id = 7;
  c.label = "</script>";
  c.cluster = 2;
  data.levels[0].classes = {c};
  data.levels[0].weights = {{1.5}};
  // The single entry is empty, and the script must write it as null, not as an empty list.
  data.levels[0].counts = {{}};
  MapLabel label;
  // Map labels reach the script by another field than class labels, so the closing tag is tried in
  // both.
  label.lines = {"</script>"};
  data.levels[0].labels = {{label}};
  std::string script = page_data_script(data);
  EXPECT_EQ(script.find("</script"), std::string::npos);
  EXPECT_NE(script.find("\"2\": [\"" + data.key.colour(2) + "\", \"cluster 2\"]"),
            std::string::npos);
  // The entry for absent classes is there although the key was built from clusters 1 and 2 only.
  EXPECT_NE(script.find("\"1000\": [\"#9e9e9e\", \"absent in this window\"]"), std::string::npos);
  EXPECT_NE(script.find("weights: [[1.5]]"), std::string::npos);
  EXPECT_NE(script.find("counts: [null]"), std::string::npos);
}

}  // namespace
}  // namespace tavix::view
