// Label placement: no label over another or over a bubble at least as large
// as its own, none outside the plot; the ones that fit nowhere left out.
#include "view/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavix::view {
namespace {

TEST(Labels, TextWidthFollowsTheFont) {
  // DejaVu Sans at 12 px: 'i' is narrow, 'm' and 'W' wide, every digit alike.
  EXPECT_NEAR(text_width("i", 12), 569 * 12.0 / 2048, 1e-9);
  EXPECT_GT(text_width("mmmm", 12), text_width("iiii", 12) * 3);
  EXPECT_DOUBLE_EQ(text_width("0123", 12), text_width("9999", 12));
  EXPECT_DOUBLE_EQ(text_width("", 12), 0);
  // A character beyond ASCII counts once, whatever its bytes.
  EXPECT_DOUBLE_EQ(text_width("\u00e9", 12), text_width("\u2502", 12));
}

TEST(Labels, LongLabelsBreakIntoTwoLinesThenAreCut) {
  EXPECT_EQ(label_lines("Optics", 12, 150), std::vector<std::string>{"Optics"});
  std::vector<std::string> two = label_lines("Organic macromolecular compounds", 12, 150);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], "Organic macromolecular");
  EXPECT_EQ(two[1], "compounds");
  for (const std::string& line :
       label_lines("Supercalifragilistic expialidocious-and-more-words", 12, 100)) {
    EXPECT_LE(text_width(line, 12), 100);
    EXPECT_NE(line.find("\u2026"), std::string::npos) << line;
  }
  std::vector<std::string> one = label_lines("Unbreakablelabelwithoutblanks", 12, 60);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_LE(text_width(one[0], 12), 60);
}

TEST(Labels, BoxAndCircle) {
  Box b{0, 0, 10, 10};
  EXPECT_TRUE(box_meets_circle(b, {5, 5, 1}));     // inside
  EXPECT_TRUE(box_meets_circle(b, {12, 5, 3}));    // across an edge
  EXPECT_FALSE(box_meets_circle(b, {13, 13, 4}));  // near the corner, not on it
  EXPECT_FALSE(box_meets_circle(b, {15, 5, 5}));   // touching only
}

bool clear_of(const PlacedLabel& p, const std::vector<PlacedLabel>& all,
              const std::vector<Circle>& bubbles, const std::vector<LabelRequest>& requests) {
  for (const PlacedLabel& o : all)
    if (&o != &p && o.box.overlaps(p.box)) return false;
  size_t own = requests[p.request].bubble;
  for (size_t i = 0; i < bubbles.size(); ++i)
    if (i != own && bubbles[i].r >= bubbles[own].r && box_meets_circle(p.box, bubbles[i]))
      return false;
  return true;
}

TEST(Labels, CrowdedBubblesGetLabelsThatKeepClear) {
  // A row of large bubbles close together, small ones between them.
  std::vector<Circle> bubbles;
  std::vector<LabelRequest> requests;
  for (int i = 0; i < 8; ++i) bubbles.push_back({100.0 + i * 40, 200, 18});
  for (int i = 0; i < 8; ++i) bubbles.push_back({120.0 + i * 40, 200, 3});
  for (size_t i = 0; i < bubbles.size(); ++i)
    requests.push_back({i, text_width("Biochemistry; microbiology", 12), 1});
  Box area{0, 0, 500, 400};
  std::vector<PlacedLabel> placed = place_labels(requests, bubbles, area, 100);
  ASSERT_FALSE(placed.empty());
  EXPECT_LT(placed.size(), requests.size()) << "not all fit";
  for (const PlacedLabel& p : placed) {
    EXPECT_TRUE(clear_of(p, placed, bubbles, requests)) << p.request;
    EXPECT_GE(p.box.x0, area.x0);
    EXPECT_LE(p.box.x1, area.x1);
    EXPECT_GE(p.box.y0, area.y0);
    EXPECT_LE(p.box.y1, area.y1);
  }
}

TEST(Labels, WhereALabelGoes) {
  LabelStyle s;
  Box area{0, 0, 400, 400};
  // A large bubble carries its label on it.
  std::vector<PlacedLabel> on = place_labels({{0, 30, 1}}, {{200, 200, 40}}, area, 10, s);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_DOUBLE_EQ(on[0].x, 200);
  EXPECT_LT(on[0].box.y0, 200);
  EXPECT_GT(on[0].box.y1, 200);
  // A small one has it above; at the top edge, below.
  std::vector<PlacedLabel> above = place_labels({{0, 60, 1}}, {{200, 200, 4}}, area, 10, s);
  ASSERT_EQ(above.size(), 1u);
  EXPECT_LT(above[0].box.y1, 200 - 4);
  std::vector<PlacedLabel> below = place_labels({{0, 60, 1}}, {{200, 10, 4}}, area, 10, s);
  ASSERT_EQ(below.size(), 1u);
  EXPECT_GT(below[0].box.y0, 10 + 4);
  // Two lines are as tall as two lines.
  std::vector<PlacedLabel> two = place_labels({{0, 60, 2}}, {{200, 200, 4}}, area, 10, s);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NEAR(two[0].box.y1 - two[0].box.y0, above[0].box.y1 - above[0].box.y0 + s.line_px, 1e-9);
  // Wider than the plot: left out; and never more than asked.
  EXPECT_TRUE(place_labels({{0, 500, 1}}, {{200, 200, 4}}, area, 10, s).empty());
  EXPECT_EQ(
      place_labels({{0, 20, 1}, {1, 20, 1}}, {{100, 100, 4}, {300, 300, 4}}, area, 1, s).size(),
      1u);
}

}  // namespace
}  // namespace tavix::view
