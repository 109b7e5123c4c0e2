// What the run's own tables add to its map files: each class's IPC code and
// cluster, the patents, classification records and class counts of every
// window, and how many years a window spans.
//
// tavix-view (picture program). A map file gives a class's id, label,
// place, weight and cluster, and names its window by the first year only.
//
// - The class code (G06, G06F) is in the base map, matched by id: vos.dbf,
//   the copy the run worked on, or else ipc.dbf. The clusters are the base
//   map's own (ipc.dbf), which the map files show only for present classes.
// - The counts of a window are counted here again from ti2.dbf and
//   intclass.dbf the way the run counts them (windowcount.h). The run
//   leaves the counts of the last window it weighted in vos.dbf; counts are
//   shown only when they agree with those.
// - The span: no file holds it. A span is taken as known when exactly one
//   span from 0 to 9 years gives the counts vos.dbf holds for the last
//   window; where that leaves several (years without patents make windows
//   alike) or cannot be tried, the filing years in ti2.dbf narrow it down
//   for a run that went to its end: the last window is the last start year
//   whose window still ends by the last filing year.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "view/windowcount.h"

namespace tavix::view {

// The spans (0-9) that the filing years allow for a run that went to its end
// and whose last window started in `last_start`.
std::vector<int> spans_by_years(std::vector<std::int64_t> filing_years, std::int64_t last_start);

struct SpanFinding {
  std::vector<int> candidates;  // ascending; empty when nothing could be tried
  std::string how;              // how it was found, for the page
  std::optional<int> years() const {
    return candidates.size() == 1 ? std::optional<int>(candidates.front()) : std::nullopt;
  }
};

// The span from what could be tried: `by_counts` (spans whose counts for the
// last window agree with vos.dbf) and `by_years` (spans_by_years), each
// missing when it could not be tried.
SpanFinding decide_span(const std::optional<std::vector<int>>& by_counts,
                        const std::optional<std::vector<int>>& by_years);

// "2012-2014", "2012" (one year), "from 2012" (span unknown), "2012 (0
// years)" (a window of 0 years).
std::string window_label(const std::string& year, std::optional<int> span);

// What the tables tell of one window: the patents always, the records and
// the counts (by id) only where the counts were confirmed.
struct WindowFacts {
  std::int64_t patents = 0;
  std::optional<std::int64_t> records;
  std::map<std::int64_t, double> count_by_id;
};

struct RunFacts {
  std::map<std::int64_t, std::string> code_by_id;      // trailing blanks removed
  std::map<std::int64_t, std::string> label_by_id;     // from ipc.dbf, for absent classes
  std::map<std::int64_t, std::int64_t> cluster_by_id;  // ipc.dbf's CLUSTER
  SpanFinding span;
  std::map<std::int64_t, WindowFacts> windows;  // by start year; empty when not known
  std::vector<std::string> notes;               // what could not be used, and why
};

// Reads what `dir` holds for the windows starting in `window_years`
// (ascending, the last run's). Never fails: what cannot be read is noted.
RunFacts read_run_facts(const std::string& dir, const std::vector<std::int64_t>& window_years);

}  // namespace tavix::view
