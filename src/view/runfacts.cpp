// What the run's own tables add to its map files.
#include "view/runfacts.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "view/files.h"
#include "view/tableread.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

constexpr int kMostYears = 9;  // the question takes one digit

std::string rtrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// The first class of `by_ipc` (the level's classes in IPC order) whose code
// begins with `sought`, as the run's seek finds it; -1 when none does.
int seek(const std::map<std::string, int>& by_ipc, const std::string& sought) {
  auto it = by_ipc.lower_bound(sought);
  if (it == by_ipc.end() || it->first.compare(0, sought.size(), sought) != 0) return -1;
  return it->second;
}

// A patent number as the run compares it (see Patent).
std::string nr_key(Table& t, int i) {
  char type = t.fields()[static_cast<size_t>(i)].type;
  if (type == 'N' || type == 'F') {
    char buf[40];
    std::snprintf(buf, sizeof buf, "N%.15g", t.get(i).number());
    return buf;
  }
  return std::string(1, type) + std::string(t.raw(i));
}

std::vector<BaseClass> read_base(const std::string& path, const std::string& shown) {
  std::vector<BaseClass> classes;
  read_table(path, shown, [&](Table& t) {
    int id = table_field(t, "ID", shown, true);
    int ipc = table_field(t, "IPC", shown, false);
    int count = table_field(t, "COUNT", shown, true);
    int label = t.find_field("LABEL");
    for (std::uint32_t k = 1; k <= t.count(); ++k) {
      t.go(k);
      BaseClass c;
      c.id = static_cast<std::int64_t>(std::llround(t.get(id).number()));
      c.ipc = std::string(t.raw(ipc));
      if (label >= 0) c.label = rtrim(t.raw(label));
      c.count = t.get(count).number();
      classes.push_back(std::move(c));
    }
  });
  return classes;
}

}  // namespace

WindowCounter::WindowCounter(const std::vector<BaseClass>& classes,
                             const std::vector<Patent>& patents,
                             const std::vector<Classification>& records,
                             const std::string& blank_nr) {
  // The level of a class is the length of its code without trailing blanks.
  std::map<std::string, int> by_ipc[2];
  for (size_t k = 0; k < classes.size(); ++k) {
    base_.push_back(classes[k].count);
    size_t len = rtrim(classes[k].ipc).size();
    if (len == 3 || len == 4) by_ipc[len - 3].emplace(classes[k].ipc, static_cast<int>(k));
  }
  for (const Patent& p : patents) years_[p.nr].push_back(p.year);
  for (auto& [nr, years] : years_) std::sort(years.begin(), years.end());
  for (const Classification& c : records) {
    Record r;
    auto it = years_.find(c.nr);
    if (it != years_.end()) r.years = &it->second;
    r.always = c.nr == blank_nr;
    r.class3 = seek(by_ipc[0], c.code.substr(0, 3));
    r.class4 = seek(by_ipc[1], c.code.substr(0, 4));
    if (r.years != nullptr || r.always) records_.push_back(r);
  }
}

std::vector<double> WindowCounter::counts(std::int64_t start, int span) const {
  std::vector<double> counts = base_;
  const std::int64_t end = start + span - 1;
  for (const Record& r : records_) {
    bool in = r.always;
    if (!in && r.years != nullptr) {
      auto it = std::lower_bound(r.years->begin(), r.years->end(), start);
      in = it != r.years->end() && *it <= end;
    }
    if (!in) continue;
    if (r.class3 >= 0) counts[static_cast<size_t>(r.class3)] += 1;
    if (r.class4 >= 0) counts[static_cast<size_t>(r.class4)] += 1;
  }
  return counts;
}

std::vector<int> spans_by_years(std::vector<std::int64_t> years, std::int64_t last_start) {
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  auto at = std::lower_bound(years.begin(), years.end(), last_start);
  if (at == years.end() || *at != last_start) return {};
  const std::int64_t last = years.back();
  std::optional<std::int64_t> next;
  if (at + 1 != years.end()) next = *(at + 1);
  std::vector<int> spans;
  for (int n = 0; n <= kMostYears; ++n) {
    bool fits = last_start + n - 1 <= last;
    bool next_fits = next && *next + n - 1 <= last;
    if (fits && !next_fits) spans.push_back(n);
  }
  return spans;
}

SpanFinding decide_span(const std::optional<std::vector<int>>& by_counts,
                        const std::optional<std::vector<int>>& by_years) {
  SpanFinding f;
  if (by_counts && !by_counts->empty()) {
    if (by_years) {
      std::set_intersection(by_counts->begin(), by_counts->end(), by_years->begin(),
                            by_years->end(), std::back_inserter(f.candidates));
      if (!f.candidates.empty()) {
        f.how = "the counts in vos.dbf and the filing years in ti2.dbf";
        return f;
      }
    }
    // The years speak for a run that went to its end; the counts for the
    // window the run weighted last, wherever it stopped.
    f.candidates = *by_counts;
    f.how = "the counts in vos.dbf";
  } else if (by_years && !by_years->empty()) {
    f.candidates = *by_years;
    f.how = "the filing years in ti2.dbf, taking the run to have gone to its end";
  }
  return f;
}

std::string window_label(const std::string& year, std::optional<int> span) {
  if (!span) return "from " + year;
  if (*span == 0) return year + " (0 years)";
  if (*span == 1) return year;
  long first = std::stol(year);
  return year + "-" + std::to_string(first + *span - 1);
}

RunFacts read_run_facts(const std::string& dir, const std::vector<std::int64_t>& window_years) {
  RunFacts facts;
  auto note_failure = [&](const std::string& what, const ViewError& e) {
    facts.notes.push_back(what + ": " + e.what());
  };

  bool any = false;
  for (const char* name : {"ti2.dbf", "vos.dbf", "ipc.dbf"})
    any = any || ::access(join_path(dir, name).c_str(), F_OK) == 0;
  if (!any) {
    facts.notes.push_back(
        "without the run's tables (ti2.dbf, vos.dbf, ipc.dbf, intclass.dbf) beside the map "
        "files, windows are named by their first year and the hover text has no class code "
        "and no count");
    return facts;
  }

  std::optional<std::vector<BaseClass>> base, vos;
  try {
    base = read_base(join_path(dir, "ipc.dbf"), "ipc.dbf");
  } catch (const ViewError& e) {
    note_failure("no labels of absent classes", e);
  }
  try {
    vos = read_base(join_path(dir, "vos.dbf"), "vos.dbf");
  } catch (const ViewError& e) {
    note_failure("no counts of the last window", e);
  }
  if (const auto& codes = vos ? vos : base) {
    for (const BaseClass& c : *codes) facts.code_by_id.emplace(c.id, rtrim(c.ipc));
  } else {
    facts.notes.push_back("no class codes: neither vos.dbf nor ipc.dbf can be read");
  }
  if (base)
    for (const BaseClass& c : *base) facts.label_by_id.emplace(c.id, c.label);

  std::optional<std::vector<Patent>> patents;
  std::string blank_nr;
  try {
    std::vector<Patent> p;
    read_table(join_path(dir, "ti2.dbf"), "ti2.dbf", [&](Table& t) {
      int nr = table_field(t, "NR", "ti2.dbf", false);
      int fyear = table_field(t, "FYEAR", "ti2.dbf", true);
      const Field& f = t.fields()[static_cast<size_t>(nr)];
      blank_nr = f.type == 'N' || f.type == 'F'
                     ? "N0"
                     : std::string(1, f.type) + std::string(static_cast<size_t>(f.length), ' ');
      for (std::uint32_t k = 1; k <= t.count(); ++k) {
        t.go(k);
        p.push_back(
            {nr_key(t, nr), static_cast<std::int64_t>(std::llround(t.get(fyear).number()))});
      }
    });
    patents = std::move(p);
  } catch (const ViewError& e) {
    note_failure("no filing years", e);
  }
  std::optional<std::vector<Classification>> records;
  if (patents && base && vos) {
    try {
      std::vector<Classification> r;
      read_table(join_path(dir, "intclass.dbf"), "intclass.dbf", [&](Table& t) {
        int nr = table_field(t, "NR", "intclass.dbf", false);
        int code = table_field(t, "INTCLASS", "intclass.dbf", false);
        for (std::uint32_t k = 1; k <= t.count(); ++k) {
          t.go(k);
          r.push_back({nr_key(t, nr), std::string(t.raw(code))});
        }
      });
      records = std::move(r);
    } catch (const ViewError& e) {
      note_failure("no counts", e);
    }
  }
  if (window_years.empty()) return facts;
  const std::int64_t last = window_years.back();

  std::optional<std::vector<int>> by_years, by_counts;
  if (patents) {
    std::vector<std::int64_t> years;
    for (const Patent& p : *patents) years.push_back(p.year);
    by_years = spans_by_years(years, last);
  }
  std::optional<WindowCounter> counter;
  if (records) {
    counter.emplace(*base, *patents, *records, blank_nr);
    std::vector<double> held;
    for (const BaseClass& c : *vos) held.push_back(c.count);
    by_counts.emplace();
    for (int n = 0; n <= kMostYears; ++n) {
      std::vector<double> c = counter->counts(last, n);
      bool same = c.size() == held.size() &&
                  std::equal(c.begin(), c.end(), held.begin(),
                             [](double a, double b) { return std::fabs(a - b) < 1e-6; });
      if (same) by_counts->push_back(n);
    }
    if (by_counts->empty())
      facts.notes.push_back(
          "no counts: counted from ti2.dbf and intclass.dbf, the last window's counts differ "
          "from those in vos.dbf for every span (were the tables changed after the run?)");
  }
  facts.span = decide_span(by_counts, by_years);
  std::optional<int> span = facts.span.years();
  if (span && by_counts &&
      std::find(by_counts->begin(), by_counts->end(), *span) != by_counts->end()) {
    for (std::int64_t year : window_years) {
      std::vector<double> c = counter->counts(year, *span);
      auto& by_id = facts.counts[year];
      for (size_t k = 0; k < base->size(); ++k) by_id.emplace((*base)[k].id, c[k]);
    }
  }
  return facts;
}

}  // namespace tavix::view
