// Which files of a directory are tavix's results.
#include "view/results.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_dir.h"

namespace tavix::view {
namespace {

// Checks that results are recognised by file name. The function map_file_year returns the digits
// between the series number and the ending, or an empty string if the name does not fit;
// find_results gathers the names of a directory into one window per year. The files can therefore
// be written empty.
TEST(Results, MapFileNames) {
  EXPECT_EQ(map_file_year("vos31995.txt", 3), "1995");
  EXPECT_EQ(map_file_year("vos41995.txt", 4), "1995");
  EXPECT_EQ(map_file_year("vos30.txt", 3), "0");
  EXPECT_EQ(map_file_year("vos41995.txt", 3), "");
  EXPECT_EQ(map_file_year("vos3.txt", 3), "");
  EXPECT_EQ(map_file_year("vos3199x.txt", 3), "");
  EXPECT_EQ(map_file_year("VOS31995.TXT", 3), "");
  EXPECT_EQ(map_file_year("vos31995.txt.bak", 3), "");
  EXPECT_EQ(map_file_year("vos31234567890.txt", 3), "");
}

TEST(Results, FindsTheWindowsInYearOrder) {
  testing::ScratchDir dir;
  for (const char* name : {"vos32001.txt", "vos41999.txt", "vos31999.txt", "vos30.txt", "ipc3.vec",
                           "labels.txt", "rao.dbf"})
    testing::write_file(name, "");
  Results r = find_results(".");
  EXPECT_TRUE(r.has_rao);
  // Four map files make three windows, because the two for 1999 share one.
  ASSERT_EQ(r.windows.size(), 3u);
  EXPECT_EQ(r.windows[0].year, "0");
  EXPECT_EQ(r.windows[0].map4, "");
  EXPECT_EQ(r.windows[1].year, "1999");
  EXPECT_EQ(r.windows[1].map3, "vos31999.txt");
  EXPECT_EQ(r.windows[1].map4, "vos41999.txt");
  EXPECT_EQ(r.windows[2].year, "2001");
}

TEST(Results, AnEmptyDirectoryHasNone) {
  testing::ScratchDir dir;
  // A table other than rao.dbf does not count as a result.
  testing::write_file("ti.dbf", "");
  EXPECT_TRUE(find_results(".").empty());
}

}  // namespace
}  // namespace tavix::view
