// The pictures: one bubble per class, one point per window, sound documents
// for degenerate data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "view/bubblemap.h"
#include "view/indexpage.h"
#include "view/linechart.h"

namespace tavix::view {
namespace {

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

MapClass cls(std::int64_t id, std::string label, double x, double y, double w,
             std::int64_t cluster) {
  return MapClass{id, std::move(label), x, y, w, cluster};
}

TEST(BubbleMap, OneBubblePerClassWithEscapedLabels) {
  std::vector<MapClass> classes = {
      cls(1, "Agriculture, \"forestry\" & <fishing>", -1, 0.5, 3.2, 1),
      cls(2, "", 0, 0, 0.05, 1000),
      cls(3, "Caf\x82", 1, -0.5, 1.0, 3),
      cls(4, "Other", 0.5, 0.5, 0.5, 42),
  };
  MapFrame frame;
  frame.add(classes);
  std::string svg = bubble_map_svg(classes, 3, "1995-1997", frame);
  EXPECT_EQ(count(svg, "class=\"bubble"), 4u);
  EXPECT_EQ(count(svg, "class=\"bubble absent\""), 1u);
  EXPECT_NE(svg.find("window 1995-1997"), std::string::npos);
  EXPECT_NE(svg.find("Agriculture, &quot;forestry&quot; &amp; &lt;fishing&gt;"), std::string::npos);
  EXPECT_NE(svg.find("Caf\xc3\xa9"), std::string::npos);
  EXPECT_NE(svg.find("cluster 42"), std::string::npos);  // in the legend
  EXPECT_NE(svg.find("3 of 4 classes present"), std::string::npos);
}

TEST(BubbleMap, HoverTextNamesCodeAndCount) {
  std::map<std::int64_t, std::string> codes = {{110, "G06"}, {2, "A21"}};
  std::map<std::int64_t, std::string> labels = {{2, "Baking"}};
  std::map<std::int64_t, double> counts = {{110, 77}, {2, 0}};
  ClassFacts all{&codes, &labels, &counts};
  EXPECT_EQ(class_tooltip(cls(110, "Computing   ", 0, 0, 4.0755, 7), all),
            "Computing (G06, id 110) \u2014 weight 4.0755, count 77, G  Physics");
  // An absent class has a blank label in the map file: the base map's is shown.
  EXPECT_EQ(class_tooltip(cls(2, " ", 0, 0, 0.05, 1000), all),
            "Baking (A21, id 2) \u2014 absent in this window, count 0");
  // Without the tables, what the map file holds.
  EXPECT_EQ(class_tooltip(cls(110, "Computing", 0, 0, 4.0755, 7), {}),
            "Computing (id 110) \u2014 weight 4.0755, G  Physics");
  EXPECT_EQ(class_tooltip(cls(2, "", 0, 0, 0.05, 1000), {}), "id 2 \u2014 absent in this window");
}

TEST(BubbleMap, AreaFollowsTheWeight) {
  MapFrame frame;
  frame.add({cls(1, "a", 0, 0, 4, 1), cls(2, "b", 1, 1, 1, 2)});
  double big = bubble_radius(4, frame), small = bubble_radius(1, frame);
  EXPECT_NEAR(big * big / (small * small), 4, 1e-9);
  EXPECT_GT(bubble_radius(0, frame), 0);  // still a visible dot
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
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(DiversityChart, OnePointPerWindowAndSeries) {
  std::vector<RaoRecord> records = {{1997, 0.9, 0.95}, {1995, 0.8, 0.85}, {1996, 0.7, 0.75}};
  std::string svg = diversity_chart_svg(records);
  EXPECT_EQ(count(svg, "class=\"point ipc3\""), 3u);
  EXPECT_EQ(count(svg, "class=\"point ipc4\""), 3u);
  EXPECT_EQ(count(svg, "<polyline"), 2u);
  // The line runs in year order whatever the record order.
  EXPECT_LT(svg.find("IPC3 1995"), svg.find("IPC3 1996"));
  EXPECT_LT(svg.find("IPC3 1996"), svg.find("IPC3 1997"));
}

TEST(DiversityChart, OneWindowEqualValuesZerosAndGaps) {
  struct Case {
    const char* name;
    std::vector<RaoRecord> records;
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
    std::string svg = diversity_chart_svg(c.records);
    EXPECT_EQ(count(svg, "class=\"point "), c.points);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
  std::string none = diversity_chart_svg({});
  EXPECT_EQ(count(none, "class=\"point "), 0u);
  EXPECT_NE(none.find("No diversity records"), std::string::npos);
}

TEST(DiversityChart, ForThePageItMarksAndPicksWindows) {
  std::vector<RaoRecord> records = {{1995, 0.8, 0.85}, {1996, 0.7, 0.75}};
  std::string page = diversity_chart_svg(records, /*for_page=*/true);
  EXPECT_EQ(page.rfind("<svg", 0), 0u) << "no XML declaration inside HTML";
  EXPECT_EQ(count(page, "id=\"chart-marker\""), 1u);
  EXPECT_EQ(count(page, "class=\"pick\" data-year=\""), 2u);
  EXPECT_NE(page.find("data-year=\"1996\""), std::string::npos);
  std::string file = diversity_chart_svg(records);
  EXPECT_EQ(file.find("chart-marker"), std::string::npos);
  EXPECT_EQ(file.find("class=\"pick\""), std::string::npos);
}

TEST(IndexPage, StepsThroughTheWindowsAndLinksEveryPicture) {
  PageContent page;
  page.directory = "/data/run <1> & more";
  page.windows = {{"1995", "1995-1997", "vos31995.svg", "vos41995.svg"},
                  {"1996", "1996-1998", "vos31996.svg", ""}};
  page.diversity_svg = "diversity.svg";
  page.diversity_inline = "<svg id=\"inline\"></svg>";
  page.notes = {"Left out, as not written by the last run: vos31990.txt."};
  std::string html = index_page_html(page);
  EXPECT_NE(html.find("/data/run &lt;1&gt; &amp; more"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"chart\"><svg id=\"inline\">"), std::string::npos);
  EXPECT_NE(html.find("2 windows, 1995-1997 to 1996-1998"), std::string::npos);
  EXPECT_NE(html.find("vos31990.txt"), std::string::npos);
  EXPECT_NE(html.find("max=\"1\""), std::string::npos);
  EXPECT_NE(html.find("{year: \"1996\", label: \"1996-1998\", map3: \"vos31996.svg\", map4: \"\"}"),
            std::string::npos);
  EXPECT_EQ(count(html, "<a href="), 4u);
  EXPECT_EQ(count(html, "<option value="), 2u);
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);

  PageContent bare;
  bare.directory = ".";
  std::string h = index_page_html(bare);
  EXPECT_NE(h.find("No rao.dbf"), std::string::npos);
  EXPECT_NE(h.find("No map files"), std::string::npos);
  EXPECT_EQ(h.find("<script>"), std::string::npos);
}

TEST(IndexPage, TextsInTheScriptCannotEndIt) {
  EXPECT_EQ(js_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  std::string s = js_string("</script><!-- & \n caf\u00e9");
  EXPECT_EQ(s.find('<'), std::string::npos);
  EXPECT_EQ(s.find('>'), std::string::npos);
  EXPECT_EQ(s.find('\n'), std::string::npos);
  EXPECT_NE(s.find("\\u003c/script\\u003e"), std::string::npos);
  EXPECT_NE(s.find("caf\u00e9"), std::string::npos);
}

}  // namespace
}  // namespace tavix::view
