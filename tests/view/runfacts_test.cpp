// Counting classes in windows as the run does, and telling the span of a
// window from what the run leaves.
#include "view/runfacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavix::view {
namespace {

// Base map: classes A01, A21 and subclasses A01B, A21C, in record order;
// A21 starts with a COUNT of 5.
std::vector<BaseClass> base() {
  return {{1, "A01 ", "Agriculture", 0, 1},
          {2, "A21 ", "Baking", 5, 1},
          {125, "A01B", "Soil working", 0, 1},
          {126, "A21C", "Dough", 0, 1}};
}

std::string nr(const std::string& digits) {
  return character_key(digits);  // character patent numbers, width 3
}

struct Record {
  std::string nr, code;
};

WindowCounter counter_of(const std::vector<BaseClass>& classes, std::vector<Patent> patents,
                         const std::vector<Record>& records, const std::string& blank) {
  WindowCounter counter(classes, std::move(patents), blank);
  for (const Record& r : records) counter.add_record(r.nr, r.code);
  return counter;
}

TEST(WindowCounter, CountsAsTheRunCounts) {
  std::vector<Patent> patents = {{nr("001"), 2000},
                                 {nr("002"), 2001},
                                 {nr("003"), 2002},
                                 // One number filed twice: it counts once in a window with both.
                                 {nr("004"), 2000},
                                 {nr("004"), 2001}};
  std::vector<Record> records = {
      {nr("001"), "A01B   1/00"}, {nr("001"), "A01B   3/00"},  // twice in A01B, so in A01
      {nr("002"), "A21C   1/00"}, {nr("003"), "A01    1/00"},  // a class only: no subclass
      {nr("003"), "a01b   1/00"},                              // lower case finds nothing
      {nr("004"), "A21C   2/00"}, {nr("999"), "A01B   1/00"},  // no such patent
      {nr("   "), "A21C   9/00"},                              // a blank number passes every window
  };
  // Tables in another order than the numbers: found all the same.
  std::reverse(patents.begin(), patents.end());
  std::reverse(records.begin(), records.end());
  WindowCounter counter = counter_of(base(), patents, records, nr("   "));
  struct Case {
    std::int64_t start;
    int span;
    std::vector<double> counts;  // A01, A21, A01B, A21C
    std::int64_t patents, records;
  };
  const std::vector<Case> cases = {
      {2000, 1, {2, 5 + 2, 2, 2}, 2, 4},
      {2001, 1, {0, 5 + 3, 0, 3}, 2, 3},
      {2000, 2, {2, 5 + 3, 2, 3}, 4, 5},
      {2000, 3, {3, 5 + 3, 2, 3}, 5, 7},
      {2002, 1, {1, 5 + 1, 0, 1}, 1, 3},
      {2000, 0, {0, 5 + 1, 0, 1}, 0, 1},  // a window of no year: the blank number alone
      {1990, 9, {0, 5 + 1, 0, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " +" + std::to_string(c.span));
    WindowCount w = counter.count(c.start, c.span);
    EXPECT_EQ(w.counts, c.counts);
    EXPECT_EQ(w.patents, c.patents);
    EXPECT_EQ(w.records, c.records);
  }
}

TEST(WindowCounter, NumericNumbersAndTheFirstOfEqualCodes) {
  std::vector<BaseClass> classes = base();
  classes.push_back({3, "A01 ", "Agriculture again", 0, 1});  // the seek finds the first A01
  // Numbers are compared by value: 7.0 is 7, -0 is the blank 0.
  WindowCounter counter =
      counter_of(classes, {{numeric_key(7), 1995}},
                 {{numeric_key(7.0), "A01B"}, {numeric_key(-0.0), "A01B"}}, numeric_key(0));
  EXPECT_EQ(counter.counts(1995, 1), (std::vector<double>{2, 5, 2, 0, 0}));
  EXPECT_EQ(counter.counts(1996, 1), (std::vector<double>{1, 5, 1, 0, 0}));
}

TEST(Span, FromTheFilingYearsOfARunThatEnded) {
  std::vector<std::int64_t> years = {2000, 2001, 2002, 2003, 2004, 2004};
  EXPECT_EQ(spans_by_years(years, 2004), (std::vector<int>{0, 1}));
  EXPECT_EQ(spans_by_years(years, 2002), std::vector<int>{3});
  EXPECT_EQ(spans_by_years(years, 2000), std::vector<int>{5});
  // Gaps leave it open: with 1990, 1991, 1993, 1995 a last window from 1991
  // spans 4 or 5 years (it still ends by 1995, and 1993 starts none).
  EXPECT_EQ(spans_by_years({1990, 1991, 1993, 1995}, 1991), (std::vector<int>{4, 5}));
  EXPECT_EQ(spans_by_years({1990, 1991, 1993, 1995}, 1993), (std::vector<int>{2, 3}));
  EXPECT_TRUE(spans_by_years(years, 1999).empty()) << "not a filing year";
}

TEST(Span, TheCountsDecideWhereTheyCan) {
  using V = std::vector<int>;
  struct Case {
    const char* name;
    std::optional<V> counts, years;
    V candidates;
  };
  const std::vector<Case> cases = {
      {"both agree", V{3}, V{3}, {3}},
      {"the years narrow the counts", V{3, 4}, V{2, 3}, {3}},
      {"a run that stopped early: the counts", V{1}, V{5}, {1}},
      {"counts alone", V{2}, std::nullopt, {2}},
      {"years alone", std::nullopt, V{3}, {3}},
      {"counts that fit no span: the years", V{}, V{3, 4}, {3, 4}},
      {"nothing to go by", std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanFinding f = decide_span(c.counts, c.years);
    EXPECT_EQ(f.candidates, c.candidates);
    EXPECT_EQ(f.years().has_value(), c.candidates.size() == 1);
    EXPECT_EQ(f.how.empty(), c.candidates.empty());
  }
}

TEST(Span, WindowLabels) {
  EXPECT_EQ(window_label("2012", 3), "2012-2014");
  EXPECT_EQ(window_label("2012", 1), "2012");
  EXPECT_EQ(window_label("2012", std::nullopt), "from 2012");
  EXPECT_EQ(window_label("2012", 0), "2012 (0 years)");
  EXPECT_EQ(window_label("0", 3), "0-2");
}

}  // namespace
}  // namespace tavix::view
