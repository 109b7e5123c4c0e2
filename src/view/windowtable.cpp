// The table of every window: its span, its size and its diversity.
#include "view/windowtable.h"

#include <algorithm>
#include <map>

#include "view/svg.h"

namespace tavix::view {
namespace {

// Window rows and diversity records become the text of two CSV files, both built line by line
// through csv_line, which does the quoting. A value that is not known becomes an empty cell there,
// while diversity_text gives asterisks instead.
template <class T>
std::string cell(const std::optional<T>& v) {
  return v ? std::to_string(*v) : std::string();
}

}  // namespace

bool WindowRow::empty() const {
  // With no level known the answer is false, since nothing shows the window to be empty; one level
  // at 0 and the other unknown gives true.
  bool known = false;
  for (const auto& p : present) {
    if (!p) continue;
    if (*p > 0) return false;
    known = true;
  }
  return known;
}

std::string diversity_text(const std::optional<double>& v, int decimals) {
  return v ? fmt_fixed(*v, decimals) : "****";
}

std::string csv_line(const std::vector<std::string>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& c = cells[i];
    if (c.find_first_of(",\"\r\n") == std::string::npos) {
      out += c;
      continue;
    }
    out += '"';
    for (char ch : c) {
      // A quote inside is written twice: a"b becomes "a""b".
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  return out + "\r\n";
}

std::string windows_csv(const WindowTable& t) {
  std::string out = csv_line({"window", "first_year", "last_year", "patents",
                              "classification_records", "classes_present", "classes_listed",
                              "subclasses_present", "subclasses_listed", "ipc3", "ipc4", "empty"});
  for (const WindowRow& w : t.rows) {
    std::string ipc3, ipc4;
    if (w.rao) {
      ipc3 = w.rao->ipc3 ? fmt_fixed(*w.rao->ipc3, t.decimals3) : "";
      ipc4 = w.rao->ipc4 ? fmt_fixed(*w.rao->ipc4, t.decimals4) : "";
    }
    // The cells must keep the order of the header above.
    out += csv_line({w.label, w.year, cell(w.last), cell(w.patents), cell(w.records),
                     cell(w.present[0]), cell(w.listed[0]), cell(w.present[1]), cell(w.listed[1]),
                     ipc3, ipc4, w.empty() ? "yes" : "no"});
  }
  return out;
}

std::string diversity_csv(const RaoTable& rao, const WindowTable& t) {
  std::map<std::int64_t, const WindowRow*> by_year;
  // The map points into t.rows, so it holds only while t is unchanged. std::stoll throws if a year
  // does not begin with a number; of two rows with one year the first is kept.
  for (const WindowRow& w : t.rows) by_year.emplace(std::stoll(w.year), &w);
  // A copy, so the caller's table keeps its order.
  std::vector<RaoRecord> records = rao.records;
  std::stable_sort(records.begin(), records.end(),
                   [](const RaoRecord& a, const RaoRecord& b) { return a.year < b.year; });
  std::string out = csv_line({"year", "window", "ipc3", "ipc4", "empty"});
  for (const RaoRecord& r : records) {
    auto w = by_year.find(r.year);
    const WindowRow* row = w != by_year.end() ? w->second : nullptr;
    // A record without a window leaves both the window and the last cell blank, which sets it
    // apart from a "no".
    out += csv_line({std::to_string(r.year), row != nullptr ? row->label : "",
                     r.ipc3 ? fmt_fixed(*r.ipc3, rao.decimals3) : "",
                     r.ipc4 ? fmt_fixed(*r.ipc4, rao.decimals4) : "",
                     row == nullptr ? ""
                     : row->empty() ? "yes"
                                    : "no"});
  }
  return out;
}

}  // namespace tavix::view
