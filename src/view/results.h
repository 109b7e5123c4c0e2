// The results in a directory where tavix has run: which map files there are
// for which years, and whether there is a rao.dbf.
//
// tavix-view (picture program). Only the names tavix writes count:
// "vos3" or "vos4", the window's first year in digits, ".txt"; and "rao.dbf".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::view {

struct WindowFiles {
  std::string year;  // as in the file name ("1995", "0")
  std::string map3;  // file names; empty when that level's file is missing
  std::string map4;
};

struct Results {
  std::vector<WindowFiles> windows;  // by ascending year
  bool has_rao = false;
  bool empty() const { return windows.empty() && !has_rao; }
};

// The year of a map file's name for `level` (3 or 4), or "" for other names.
std::string map_file_year(const std::string& name, int level);

Results find_results(const std::string& dir);

}  // namespace tavix::view
