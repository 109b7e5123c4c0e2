// The window table and the files to take elsewhere: the CSV files, the
// clusters' colours and names, the page's address.
#include "view/windowtable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "view/clusters.h"
#include "view/files.h"

namespace tavix::view {
namespace {

// Makes a three-year window: "1995" gets the label "1995-1997" and the last year 1997. Index 0 is
// the class level and 1 the subclass level; a level passed as nullopt has no listed count either.
// Patents, records and rao stay unset for the test to fill. The year must be numeric, or std::stoi
// throws.
WindowRow row(const std::string& year, std::optional<size_t> present3,
              std::optional<size_t> present4) {
  WindowRow r;
  r.year = year;
  r.label = year + "-" + std::to_string(std::stoi(year) + 2);
  r.last = std::stoi(year) + 2;
  r.present[0] = present3;
  r.present[1] = present4;
  if (present3) r.listed[0] = 124;
  if (present4) r.listed[1] = 630;
  return r;
}

// Empty needs at least one known count, and every known count must be 0. With both unknown the row
// is not called empty, since that would claim something no file shows.
TEST(WindowTable, AWindowIsEmptyWhenNoLevelHasAClassPresent) {
  EXPECT_FALSE(row("1995", 3, 0).empty());
  EXPECT_TRUE(row("1995", 0, 0).empty());
  EXPECT_TRUE(row("1995", std::nullopt, 0).empty()) << "a level without its map file";
  EXPECT_FALSE(row("1995", std::nullopt, std::nullopt).empty()) << "nothing to tell by";
}

TEST(WindowTable, CsvFilesHoldWhatTheTableHolds) {
  WindowTable t;
  t.decimals3 = 4;
  t.decimals4 = 2;
  WindowRow a = row("1995", 90, 250);
  a.patents = 199;
  a.records = 551;
  a.rao = RaoRecord{1995, 0.966, 0.98723};
  // Patents and records are left unset here, which must give blank cells, while a known 0 is
  // written as 0, or as 0.0000 with four decimals.
  WindowRow b = row("1996", 0, 0);
  b.rao = RaoRecord{1996, 0, std::nullopt};
  t.rows = {a, b};
  EXPECT_EQ(windows_csv(t),
            "window,first_year,last_year,patents,classification_records,classes_present,"
            "classes_listed,subclasses_present,subclasses_listed,ipc3,ipc4,empty\r\n"
            "1995-1997,1995,1997,199,551,90,124,250,630,0.9660,0.99,no\r\n"
            "1996-1998,1996,1998,,,0,124,0,630,0.0000,,yes\r\n");

  RaoTable rao;
  rao.decimals3 = 4;
  rao.decimals4 = 2;
  // In year order, whatever the record order; a year without a window of
  // the last run says nothing of it.
  rao.records = {{1996, 0, std::nullopt}, {1990, 0.5, 0.25}, {1995, 0.966, 0.98723}};
  // The 1990 record finds no row in the table, so its window and empty cells are blank while its
  // values are kept. With two decimals 0.98723 becomes 0.99.
  EXPECT_EQ(diversity_csv(rao, t),
            "year,window,ipc3,ipc4,empty\r\n"
            "1990,,0.5000,0.25,\r\n"
            "1995,1995-1997,0.9660,0.99,no\r\n"
            "1996,1996-1998,0.0000,,yes\r\n");
}

// A comma, a quote or a line break forces quotes, and inner quotes are doubled; a blank or an
// empty cell does not. The break inside a cell stays a bare newline, while the line itself ends in
// CR LF.
TEST(WindowTable, CsvCellsAreQuotedWhereTheyMustBe) {
  EXPECT_EQ(csv_line({"a", "b c", ""}), "a,b c,\r\n");
  EXPECT_EQ(csv_line({"x,y", "say \"hi\"", "two\nlines"}),
            "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
}

TEST(Clusters, SectionsByNameOtherwiseByNumber) {
  ClusterKey sections({1, 3, 8}, true);
  EXPECT_EQ(sections.name(3), "C  Chemistry; metallurgy");
  // 1000 is not among the clusters given, yet it has a name and a colour of its own, for classes
  // absent from the window.
  EXPECT_EQ(sections.name(1000), "absent in this window");
  // A section keeps its colour whichever sections occur.
  EXPECT_EQ(sections.colour(8), ClusterKey({1, 2, 3, 4, 5, 6, 7, 8}, true).colour(8));
  ClusterKey numbers({3, 12}, false);
  EXPECT_EQ(numbers.name(3), "cluster 3");
  EXPECT_EQ(numbers.name(12), "cluster 12");
  EXPECT_NE(numbers.colour(3), numbers.colour(12));
  EXPECT_EQ(numbers.colour(1000), kAbsentColour);
  EXPECT_EQ(numbers.repeat_note(), "");
}

TEST(Clusters, TwentyColoursThenTheyRepeatAndTheKeySaysSo) {
  std::set<std::int64_t> twenty, forty;
  // Until the insert below, forty holds just 21 to 40; after it, 1 to 40.
  for (std::int64_t c = 1; c <= 40; ++c) (c <= 20 ? twenty : forty).insert(c);
  forty.insert(twenty.begin(), twenty.end());
  ClusterKey a(twenty, false);
  std::set<std::string> colours;
  for (std::int64_t c : twenty) colours.insert(a.colour(c));
  EXPECT_EQ(colours.size(), 20u);
  // No cluster may look like an absent class, so the absent colour must not be among the twenty.
  EXPECT_EQ(colours.count(kAbsentColour), 0u);
  EXPECT_EQ(a.repeat_note(), "");
  ClusterKey b(forty, false);
  // The twenty-first cluster wraps round to the first colour.
  EXPECT_EQ(b.colour(21), b.colour(1));
  EXPECT_EQ(b.repeat_note(),
            "40 clusters, 20 colours: from cluster 21 on, the colours of clusters 1-20 come again");
}

// A class agrees when its cluster number is the place of its code's first letter: A is 1, B is 2,
// H is 8. One that disagrees, such as H01L in cluster 7, settles it as false, and so does having
// no class to compare.
TEST(Clusters, TheyAreTheSectionsOnlyWhenEveryClassSaysSo) {
  std::map<std::int64_t, std::string> codes = {{1, "A01"}, {2, "B01"}, {3, "H01L"}};
  EXPECT_TRUE(clusters_are_sections(codes, {{1, 1}, {2, 2}, {3, 8}}));
  EXPECT_TRUE(clusters_are_sections(codes, {{1, 1}, {2, 1000}, {4, 5}}))
      << "absent classes and classes without a code say nothing";
  EXPECT_FALSE(clusters_are_sections(codes, {{1, 1}, {2, 2}, {3, 7}}));
  EXPECT_FALSE(clusters_are_sections(codes, {}));
  EXPECT_FALSE(clusters_are_sections({}, {{1, 1}}));
}

TEST(Files, ThePagesAddressTakesAnyName) {
  EXPECT_EQ(file_url("/tmp/tavix-demo-Ab3/view/index.html"),
            "file:///tmp/tavix-demo-Ab3/view/index.html");
  // Left as they are, # would start a fragment and % an escape. The accented letter is two UTF-8
  // bytes, each escaped by itself, and the slashes stay.
  EXPECT_EQ(file_url("/data/my run #2/caf\xc3\xa9%.html"),
            "file:///data/my%20run%20%232/caf%C3%A9%25.html");
}

}  // namespace
}  // namespace tavix::view
