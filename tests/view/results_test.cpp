// Which files of a directory are tavix's results.
#include "view/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace tavix::view {
namespace {

// A name counts only as a whole: "vos", the level digit asked for, a year of digits, then the
// exact lower-case extension. Anything else gives an empty string, which callers can tell from the
// valid year "0".
TEST(Results, MapFileNames) {
  EXPECT_EQ(map_file_year("vos31995.txt", 3), "1995");
  EXPECT_EQ(map_file_year("vos41995.txt", 4), "1995");
  EXPECT_EQ(map_file_year("vos30.txt", 3), "0");
  EXPECT_EQ(map_file_year("vos41995.txt", 3), "");
  EXPECT_EQ(map_file_year("vos3.txt", 3), "");
  EXPECT_EQ(map_file_year("vos3199x.txt", 3), "");
  EXPECT_EQ(map_file_year("VOS31995.TXT", 3), "");
  EXPECT_EQ(map_file_year("vos31995.txt.bak", 3), "");
  // Ten digits after the level are too many for a year, though each is a digit.
  EXPECT_EQ(map_file_year("vos31234567890.txt", 3), "");
  // The pictures' names, by the same rule.
  EXPECT_EQ(map_file_year("vos42014.svg", 4, ".svg"), "2014");
  EXPECT_EQ(map_file_year("vos42014.txt", 4, ".svg"), "");
  EXPECT_EQ(map_file_year("vos42014.svg.bak", 4, ".svg"), "");
}

TEST(Results, FindsTheWindowsInYearOrder) {
  testing::ScratchDir dir;
  // The names are out of order on purpose, so the year order below must come from sorting. The
  // files are empty: their names alone make them windows.
  for (const char* name : {"vos32001.txt", "vos41999.txt", "vos31999.txt", "vos30.txt", "ipc3.vec",
                           "labels.txt", "rao.dbf"})
    testing::write_file(name, "");
  Results r = find_results(".");
  EXPECT_TRUE(r.has_rao);
  ASSERT_EQ(r.windows.size(), 3u);
  // Year 0 has a level 3 file only; the window is still listed, with an empty name for the other
  // level.
  EXPECT_EQ(r.windows[0].year, "0");
  EXPECT_EQ(r.windows[0].map4, "");
  EXPECT_EQ(r.windows[1].year, "1999");
  EXPECT_EQ(r.windows[1].map3, "vos31999.txt");
  EXPECT_EQ(r.windows[1].map4, "vos41999.txt");
  EXPECT_EQ(r.windows[2].year, "2001");
}

TEST(Results, AnEmptyDirectoryHasNone) {
  testing::ScratchDir dir;
  testing::write_file("ti.dbf", "");
  EXPECT_TRUE(find_results(".").empty());
}

// Takes the level from the fourth character, so the name must be of the form "vos3..." or
// "vos4...": "vos42013.txt" gives level 4 and year "2013".
MapFileEntry entry(const std::string& name, std::int64_t mtime) {
  int level = name[3] - '0';
  return {name, map_file_year(name, level), level, mtime};
}

std::vector<std::string> years_of(const Results& r) {
  std::vector<std::string> out;
  for (const WindowFiles& w : r.windows) out.push_back(w.year);
  return out;
}

TEST(Results, TheLastRunIsToldApart) {
  // Single years 2010-2014, then 3-year windows 2010-2012 in the same place:
  // the second run wrote over 2010-2012 and left 2013 and 2014.
  std::vector<MapFileEntry> files;
  // Files of 2010-2012 get times 200 to 202, those of 2013 and 2014 get 103 and 104, so a start
  // time of 150 parts the two runs.
  for (int y = 2010; y <= 2014; ++y)
    for (int level : {3, 4})
      files.push_back(entry("vos" + std::to_string(level) + std::to_string(y) + ".txt",
                            y <= 2012 ? 200 + y - 2010 : 100 + y - 2010));
  const std::vector<std::string> last = {"2010", "2011", "2012"};
  // The comparison is by order too: all level 3 names come before level 4, although the input
  // alternates the levels.
  const std::vector<std::string> stale = {"vos32013.txt", "vos32014.txt", "vos42013.txt",
                                          "vos42014.txt"};
  struct Case {
    const char* name;
    RunEvidence evidence;
    std::vector<std::string> windows;
    std::vector<std::string> stale;
  };
  // The evidence is the years in rao.dbf, then the start time. A start of 200 equals the time of
  // the 2010 files and still keeps them, so the limit is inclusive. In the last case 2012 stays
  // without a rao.dbf year because its time, 202, is after the start: a known start time outweighs
  // the years.
  const std::vector<Case> cases = {
      {"rao.dbf and temp.dbf", {{2010, 2011, 2012}, 150}, last, stale},
      {"rao.dbf alone", {{2010, 2011, 2012}, std::nullopt}, last, stale},
      {"temp.dbf alone (no diversity)", {{}, 150}, last, stale},
      {"a file the same nanosecond as temp.dbf", {{}, 200}, last, stale},
      {"neither: everything, as found",
       {{}, std::nullopt},
       {"2010", "2011", "2012", "2013", "2014"},
       {}},
      // A run cancelled after its map files, before the window's diversity.
      {"a window without its rao.dbf record", {{2010, 2011}, 150}, last, stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Results r = select_last_run(files, c.evidence);
    EXPECT_EQ(years_of(r), c.windows);
    EXPECT_EQ(r.stale, c.stale);
    // The rule is empty only where there was no evidence to choose by, which is the "neither"
    // case.
    EXPECT_EQ(r.rule.empty(),
              c.stale.empty() && c.evidence.rao_years.empty() && !c.evidence.started_ns);
  }
}

// Staleness is judged per file, not per window: 300 is after the start of 100 and 50 is before it,
// so the year stays with one map.
TEST(Results, OneLevelOfAWindowCanBeStale) {
  Results r = select_last_run({entry("vos32001.txt", 300), entry("vos42001.txt", 50)}, {{}, 100});
  ASSERT_EQ(r.windows.size(), 1u);
  EXPECT_EQ(r.windows[0].map3, "vos32001.txt");
  EXPECT_EQ(r.windows[0].map4, "");
  EXPECT_EQ(r.stale, std::vector<std::string>{"vos42001.txt"});
}

TEST(Results, TimesComeFromTheDirectory) {
  testing::ScratchDir dir;
  EXPECT_FALSE(run_start_time(".").has_value());
  testing::write_file("vos31999.txt", "");
  testing::write_file("temp.dbf", "");
  // Starts as true so that the check below proves list_map_files sets it to false, not just leaves
  // it alone.
  bool has_rao = true;
  std::vector<MapFileEntry> files = list_map_files(".", has_rao);
  EXPECT_FALSE(has_rao);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(run_start_time(".").has_value());
  // temp.dbf is written second, so its time is the start and cannot be earlier; equal times are
  // allowed because a file system's clock may be too coarse to part the two writes.
  EXPECT_LE(files[0].mtime_ns, *run_start_time("."));
  EXPECT_GT(files[0].mtime_ns, 0);
}

}  // namespace
}  // namespace tavix::view
