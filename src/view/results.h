// The results in a directory where tavix has run: which map files there are
// for which years, which of them the last run wrote, and whether there is a
// rao.dbf.
//
// tavix-view (picture program). Only the names tavix writes count:
// "vos3" or "vos4", the window's first year in digits, ".txt"; and "rao.dbf".
//
// A later run in the same directory writes over the map files of its own
// windows but leaves those of start years it no longer has, so a directory
// can hold the windows of several runs. What the last run leaves tells them
// apart: rao.dbf is made anew by every run and holds one record per window
// of that run; temp.dbf is written once by every run while it prepares,
// before its first window, and not touched again (ti2.dbf is not usable for
// this: the run's close-down writes it again after its last window). A map
// file belongs to the last run when its year is in rao.dbf or when it is no
// older than temp.dbf; with neither to go by, every map file counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavix::view {

struct WindowFiles {
  std::string year;  // as in the file name ("1995", "0")
  std::string map3;  // file names; empty when that level's file is missing
  std::string map4;
};

// A map file as found in the directory.
struct MapFileEntry {
  std::string name;
  std::string year;
  int level = 3;
  std::int64_t mtime_ns = 0;
};

// What the directory says about its last run.
struct RunEvidence {
  std::vector<std::int64_t> rao_years;     // rao.dbf's window years (none: no records)
  std::optional<std::int64_t> started_ns;  // temp.dbf's time, when it is there
};

struct Results {
  std::vector<WindowFiles> windows;  // the last run's, by ascending year
  std::vector<std::string> stale;    // map files left out, by name
  std::string rule;                  // how the last run's files were told apart ("" for all)
  bool has_rao = false;
  bool empty() const { return windows.empty() && stale.empty() && !has_rao; }
};

// The year of a map file's name for `level` (3 or 4), or "" for other names.
// With another `extension` (".svg"), the same for the names of the pictures
// and copies drawn from the map files.
std::string map_file_year(const std::string& name, int level,
                          const std::string& extension = ".txt");

// The map files of `dir` (any order) and whether it has a rao.dbf.
std::vector<MapFileEntry> list_map_files(const std::string& dir, bool& has_rao);

// The time temp.dbf was last written, when `dir` has one.
std::optional<std::int64_t> run_start_time(const std::string& dir);

// The last run's windows among `files`, and the files left out.
Results select_last_run(const std::vector<MapFileEntry>& files, const RunEvidence& evidence);

// All map files of `dir`, none left out (the directory as it is).
Results find_results(const std::string& dir);

}  // namespace tavix::view
