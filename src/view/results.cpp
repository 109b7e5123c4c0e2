// The results in a directory where tavix has run.
#include "view/results.h"

#include <algorithm>
#include <map>

#include "core/fileio.h"

namespace tavix::view {

std::string map_file_year(const std::string& name, int level) {
  const std::string prefix = "vos" + std::to_string(level);
  const std::string suffix = ".txt";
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

Results find_results(const std::string& dir) {
  Results r;
  // By the year's value; "0995" and "995" would be one window twice, so the
  // text breaks the tie.
  std::map<std::pair<long, std::string>, WindowFiles> by_year;
  for (const std::string& name : list_ordinary_files(dir)) {
    if (name == "rao.dbf") r.has_rao = true;
    for (int level : {3, 4}) {
      std::string year = map_file_year(name, level);
      if (year.empty()) continue;
      WindowFiles& w = by_year[{std::stol(year), year}];
      w.year = year;
      (level == 3 ? w.map3 : w.map4) = name;
    }
  }
  for (auto& [key, w] : by_year) r.windows.push_back(w);
  return r;
}

}  // namespace tavix::view
