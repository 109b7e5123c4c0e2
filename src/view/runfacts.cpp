// What the run's own tables add to its map files.
#include "view/runfacts.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "view/files.h"
#include "view/tableread.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

// Gathers facts from a run's tables in stages, where a table that cannot be read costs its own
// facts and leaves a note. The base classes come first, because the window counter is built from
// them together with the patents of ti2.dbf. The records of intclass.dbf are then fed to that
// counter, and only afterwards is it asked for counts. Those counts, tried for every span from 0
// to 9 years, are compared with vos.dbf, while the filing years give a second list of spans.
// decide_span merges the two, and a single surviving span lets the figures of each window be
// filled in.
constexpr int kMostYears = 9;  // the question takes one digit

std::string rtrim(std::string_view s) {
  // An empty or all-blank field gives npos and so an empty string. Only blanks are cut.
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

bool numeric_type(char type) {
  return type == 'N' || type == 'F';
}

// The key of field i of the current record (see character_key).
std::string nr_key(Table& t, int i) {
  // The patents and the classification records both get their keys here, so both sides of the
  // match are formed by one rule.
  if (numeric_type(t.fields()[static_cast<size_t>(i)].type)) return numeric_key(t.get(i).number());
  return character_key(t.raw(i));
}

// Keeps the classes in record order, which the comparison of counts relies on. ID, IPC and COUNT
// must exist; LABEL and CLUSTER may be missing.
std::vector<BaseClass> read_base(const std::string& path, const std::string& shown) {
  std::vector<BaseClass> classes;
  read_table(path, shown, [&](Table& t) {
    int id = table_field(t, "ID", shown, true);
    int ipc = table_field(t, "IPC", shown, false);
    int count = table_field(t, "COUNT", shown, true);
    int label = t.find_field("LABEL");
    int cluster = t.find_field("CLUSTER");
    // A CLUSTER field that is not numeric is treated as missing, so the classes can still be read.
    if (cluster >= 0 && !numeric_type(t.fields()[static_cast<size_t>(cluster)].type)) cluster = -1;
    for (std::uint32_t k = 1; k <= t.count(); ++k) {
      t.go(k);
      BaseClass c;
      c.id = static_cast<std::int64_t>(std::llround(t.get(id).number()));
      // The trailing blanks stay on here, as the counter gets these classes unchanged; they are
      // cut when code_by_id is filled.
      c.ipc = std::string(t.raw(ipc));
      if (label >= 0) c.label = rtrim(t.raw(label));
      c.count = t.get(count).number();
      if (cluster >= 0)
        c.cluster = static_cast<std::int64_t>(std::llround(t.get(cluster).number()));
      classes.push_back(std::move(c));
    }
  });
  return classes;
}

}  // namespace

std::vector<int> spans_by_years(std::vector<std::int64_t> years, std::int64_t last_start) {
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  auto at = std::lower_bound(years.begin(), years.end(), last_start);
  // A start year without filings allows no span. The test also catches an empty list, so
  // years.back() below has an element to return.
  if (at == years.end() || *at != last_start) return {};
  const std::int64_t last = years.back();
  std::optional<std::int64_t> next;
  if (at + 1 != years.end()) next = *(at + 1);
  std::vector<int> spans;
  // A span fits when the last window still ends by the last filing year and a window from the next
  // start year would not. With filings in 2000 to 2003 and last_start 2002, only 2 fits: 2002 + 2
  // - 1 is 2003, but 2003 + 2 - 1 is 2004. With last_start 2003 there is no next year, and 0 and 1
  // both fit.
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
      // Both lists must be ascending for set_intersection, and the loops that fill them count
      // upwards. {2, 3} from the counts and {1, 2} from the years leave {2}.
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
  // "1995" with a span of 3 gives 1995 + 3 - 1, so "1995-1997".
  long first = std::stol(year);
  return year + "-" + std::to_string(first + *span - 1);
}

RunFacts read_run_facts(const std::string& dir, const std::vector<std::int64_t>& window_years) {
  RunFacts facts;
  auto note_failure = [&](const std::string& what, const ViewError& e) {
    facts.notes.push_back(what + ": " + e.what());
  };

  bool any = false;
  // intclass.dbf is not looked for, since its records are counted only when the other three tables
  // could be read.
  for (const char* name : {"ti2.dbf", "vos.dbf", "ipc.dbf"})
    any = any || ::access(join_path(dir, name).c_str(), F_OK) == 0;
  if (!any) {
    facts.notes.push_back(
        "without the run's tables (ti2.dbf, vos.dbf, ipc.dbf, intclass.dbf) beside the map "
        "files, windows are named by their first year and have no counts of patents and "
        "classes, and the classes have no code");
    return facts;
  }

  std::optional<std::vector<BaseClass>> base, vos;
  try {
    base = read_base(join_path(dir, "ipc.dbf"), "ipc.dbf");
  } catch (const ViewError& e) {
    note_failure("no clusters and no labels of absent classes", e);
  }
  try {
    vos = read_base(join_path(dir, "vos.dbf"), "vos.dbf");
  } catch (const ViewError& e) {
    note_failure("no counts of the last window", e);
  }
  if (const auto& codes = vos ? vos : base) {
    // When an id occurs twice, emplace keeps the first code.
    for (const BaseClass& c : *codes) facts.code_by_id.emplace(c.id, rtrim(c.ipc));
  } else {
    facts.notes.push_back("no class codes: neither vos.dbf nor ipc.dbf can be read");
  }
  if (base)
    for (const BaseClass& c : *base) {
      facts.label_by_id.emplace(c.id, c.label);
      if (c.cluster) facts.cluster_by_id.emplace(c.id, *c.cluster);
    }

  std::optional<WindowCounter> counter;
  std::vector<std::int64_t> filing_years;
  try {
    std::vector<Patent> patents;
    std::string blank_nr;
    read_table(join_path(dir, "ti2.dbf"), "ti2.dbf", [&](Table& t) {
      int nr = table_field(t, "NR", "ti2.dbf", false);
      int fyear = table_field(t, "FYEAR", "ti2.dbf", true);
      const Field& f = t.fields()[static_cast<size_t>(nr)];
      // The key a blank NR would get from nr_key, in the form that suits this field's type.
      blank_nr = numeric_type(f.type)
                     ? numeric_key(0)
                     : character_key(std::string(static_cast<size_t>(f.length), ' '));
      patents.reserve(t.count());
      for (std::uint32_t k = 1; k <= t.count(); ++k) {
        t.go(k);
        patents.push_back(
            {nr_key(t, nr), static_cast<std::int64_t>(std::llround(t.get(fyear).number()))});
      }
    });
    // The years are copied out before the patents are moved into the counter.
    for (const Patent& p : patents) filing_years.push_back(p.year);
    // Without ipc.dbf the counter has no classes, but it still serves to count the patents of a
    // window.
    counter.emplace(base ? *base : std::vector<BaseClass>{}, std::move(patents),
                    std::move(blank_nr));
  } catch (const ViewError& e) {
    note_failure("no filing years", e);
  }
  bool records_read = false;
  if (counter && base && vos) {
    try {
      read_table(join_path(dir, "intclass.dbf"), "intclass.dbf", [&](Table& t) {
        int nr = table_field(t, "NR", "intclass.dbf", false);
        int code = table_field(t, "INTCLASS", "intclass.dbf", false);
        for (std::uint32_t k = 1; k <= t.count(); ++k) {
          t.go(k);
          counter->add_record(nr_key(t, nr), t.raw(code));
        }
      });
      // Set only after the whole table went in: a failure halfway leaves it false, and the partial
      // counts are neither compared nor shown.
      records_read = true;
    } catch (const ViewError& e) {
      note_failure("no counts", e);
    }
  }
  if (window_years.empty()) return facts;
  const std::int64_t last = window_years.back();

  std::optional<std::vector<int>> by_years, by_counts;
  if (counter) by_years = spans_by_years(filing_years, last);
  if (records_read) {
    std::vector<double> held;
    for (const BaseClass& c : *vos) held.push_back(c.count);
    by_counts.emplace();
    for (int n = 0; n <= kMostYears; ++n) {
      std::vector<double> c = counter->counts(last, n);
      // The sizes are compared first because this form of std::equal reads as many elements of
      // held as c has.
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
  if (!span || !counter) return facts;
  // decide_span offers no span outside a by_counts that has entries, so the return below is taken
  // only when no span gave the counts of vos.dbf.
  bool confirmed =
      by_counts && std::find(by_counts->begin(), by_counts->end(), *span) != by_counts->end();
  // Without intclass.dbf the patents still follow from the filing years;
  // counts that disagree with vos.dbf say the tables changed: nothing then.
  if (by_counts && !confirmed) return facts;
  for (std::int64_t year : window_years) {
    WindowCount c = counter->count(year, *span);
    WindowFacts& w = facts.windows[year];
    w.patents = c.patents;
    // Leaving records unset is what tells draw_results that this window has no counts to show.
    if (!confirmed) continue;
    w.records = c.records;
    // base is set here: confirmed needs by_counts, which needs records_read, which needs base.
    for (size_t k = 0; k < base->size(); ++k) w.count_by_id.emplace((*base)[k].id, c.counts[k]);
  }
  return facts;
}

}  // namespace tavix::view
