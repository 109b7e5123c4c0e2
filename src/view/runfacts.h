// What the run's own tables add to its map files: each class's IPC code, the
// count of every class in every window, and how many years a window spans.
//
// tavix-view (picture program). A map file gives a class's id, label,
// place, weight and cluster, and names its window by the first year only.
//
// - The class code (G06, G06F) is in the base map, matched by id: vos.dbf,
//   the copy the run worked on, or else ipc.dbf.
// - The count of a class in a window (the base map's COUNT plus the
//   classification records of the window's patents that fall in the class)
//   is counted here again from ti2.dbf and intclass.dbf the way the run
//   counts it. The run leaves the counts of the last window it weighted in
//   vos.dbf; counts are shown only when they agree with those.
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
#include <unordered_map>
#include <vector>

namespace tavix::view {

// A class of the base map, in record order.
struct BaseClass {
  std::int64_t id = 0;
  std::string ipc;    // the IPC field's bytes
  std::string label;  // the LABEL field's bytes, trailing blanks removed
  double count = 0;   // COUNT
};

// A patent number as compared by the run: the field's bytes for a character
// field ("C" + bytes), the value for a numeric one ("N" + value).
struct Patent {
  std::string nr;
  std::int64_t year = 0;  // FYEAR
};

struct Classification {
  std::string nr;
  std::string code;  // INTCLASS's bytes
};

// Counts classes in windows as the run does.
class WindowCounter {
 public:
  // `blank_nr` is the patent number of a record that finds no patent: a
  // classification record with that number passes every window.
  WindowCounter(const std::vector<BaseClass>& classes, const std::vector<Patent>& patents,
                const std::vector<Classification>& records, const std::string& blank_nr);

  // The COUNT of every class, in record order, for the window of `span`
  // years that starts in `start`.
  std::vector<double> counts(std::int64_t start, int span) const;

 private:
  struct Record {
    const std::vector<std::int64_t>* years = nullptr;  // the patent's filing years, sorted
    bool always = false;
    int class3 = -1, class4 = -1;
  };
  std::vector<double> base_;
  std::unordered_map<std::string, std::vector<std::int64_t>> years_;
  std::vector<Record> records_;
};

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

// "2012-2014", "2012" (one year), "from 2012" (span unknown), "2012, no
// year" (a window of 0 years).
std::string window_label(const std::string& year, std::optional<int> span);

struct RunFacts {
  std::map<std::int64_t, std::string> code_by_id;   // trailing blanks removed
  std::map<std::int64_t, std::string> label_by_id;  // from ipc.dbf, for absent classes
  SpanFinding span;
  // Window start year -> id -> COUNT; empty when the counts were not confirmed.
  std::map<std::int64_t, std::map<std::int64_t, double>> counts;
  std::vector<std::string> notes;  // what could not be used, and why
};

// Reads what `dir` holds for the windows starting in `window_years`
// (ascending, the last run's). Never fails: what cannot be read is noted.
RunFacts read_run_facts(const std::string& dir, const std::vector<std::int64_t>& window_years);

}  // namespace tavix::view
