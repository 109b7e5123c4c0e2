// The results in a directory where tavix has run.
#include "view/results.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/fileio.h"
#include "view/files.h"

namespace tavix::view {
namespace {

// Finds the map files in a directory and sorts those of the last run from leftovers. File names
// give level and year, and this helper gives the modification time in nanoseconds, or nothing for
// a path that is missing or not a regular file. The selection then weighs each file against the
// evidence of a run and pairs the two levels of a year into one window.
std::optional<std::int64_t> mtime_ns(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// With level 3 and the extension removed, "vos31999" gives "1999"; with level 4 the prefix differs
// and the result is empty. Empty means "not a map file of this level".
std::string map_file_year(const std::string& name, int level, const std::string& extension) {
  const std::string prefix = "vos" + std::to_string(level);
  const std::string& suffix = extension;
  if (name.size() <= prefix.size() + suffix.size()) return {};
  if (name.compare(0, prefix.size(), prefix) != 0) return {};
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return {};
  std::string year = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Years are the digits of a filing year; more than nine would not be one.
  if (year.size() > 9 ||
      !std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return year;
}

std::vector<MapFileEntry> list_map_files(const std::string& dir, bool& has_rao) {
  std::vector<MapFileEntry> files;
  has_rao = false;
  for (const std::string& name : list_ordinary_files(dir)) {
    if (name == "rao.dbf") has_rao = true;
    for (int level : {3, 4}) {
      std::string year = map_file_year(name, level);
      if (year.empty()) continue;
      // A file whose time cannot be read counts as written at 0, so a later start time never makes
      // it fresh.
      files.push_back({name, year, level, mtime_ns(join_path(dir, name)).value_or(0)});
    }
  }
  return files;
}

std::optional<std::int64_t> run_start_time(const std::string& dir) {
  return mtime_ns(join_path(dir, "temp.dbf"));
}

// Either proof is enough. With rao year 1998 and start time 500, a 1998 map written at 400 stays
// by its year, a 1999 map written at 600 by its time, and a 1997 map written at 400 goes to stale.
// Without evidence each file is kept.
Results select_last_run(const std::vector<MapFileEntry>& files, const RunEvidence& evidence) {
  Results r;
  std::set<std::int64_t> rao(evidence.rao_years.begin(), evidence.rao_years.end());
  bool by_rao = !rao.empty();
  bool by_time = evidence.started_ns.has_value();
  if (by_rao && by_time)
    r.rule = "a window of rao.dbf, or written after the run's temp.dbf";
  else if (by_rao)
    r.rule = "a window of rao.dbf";
  else if (by_time)
    r.rule = "written after the run's temp.dbf";

  // By the year's value; "0995" and "995" would be one window twice, so the
  // text breaks the tie.
  std::map<std::pair<long, std::string>, WindowFiles> by_year;
  std::vector<std::string> stale;
  for (const MapFileEntry& f : files) {
    bool last = !by_rao && !by_time;
    // The nine-digit limit in map_file_year keeps this conversion in range even for a 32-bit long.
    if (by_rao && rao.count(std::stol(f.year)) != 0) last = true;
    if (by_time && f.mtime_ns >= *evidence.started_ns) last = true;
    if (!last) {
      stale.push_back(f.name);
      continue;
    }
    WindowFiles& w = by_year[{std::stol(f.year), f.year}];
    w.year = f.year;
    (f.level == 3 ? w.map3 : w.map4) = f.name;
  }
  // The map is ordered by its key, so the windows come out in ascending years.
  for (auto& [key, w] : by_year) r.windows.push_back(w);
  std::sort(stale.begin(), stale.end());
  r.stale = std::move(stale);
  return r;
}

Results find_results(const std::string& dir) {
  bool has_rao = false;
  Results r = select_last_run(list_map_files(dir, has_rao), RunEvidence{});
  r.has_rao = has_rao;
  return r;
}

}  // namespace tavix::view
