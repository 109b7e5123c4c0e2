// A base map made from data.
#include "prep/basemap.h"

#include <unistd.h>

#include <algorithm>

#include "prep/clusters.h"
#include "prep/cooccurrence.h"
#include "prep/import.h"
#include "prep/ipc_classes.h"
#include "prep/layout.h"
#include "prep/prep_error.h"
#include "prep/store.h"

namespace tavix::prep {
namespace {

// Makes the base map's three tables from ti.dbf and intclass.dbf. The patent numbers are read
// first and sorted, so that each code of intclass.dbf can be kept or dropped by a binary search
// and turned into a Code. The codes are then grouped by patent and fed to two co-occurrence
// counters, one per level, whose cosines give the layout and, on request, the clusters. The table
// writers are made only after all this has succeeded, and are committed together at the end.
struct Code {
  std::uint64_t key;
  std::int16_t cls;       // index among the classes, or -1
  std::int16_t subclass;  // index among the subclasses, or -1
};

// Turns a missing field into a PrepError, so callers can use the position as an index without
// testing it for -1.
int field_of(Table& t, const char* table, const char* name) {
  const int i = t.find_field(name);
  if (i < 0) throw PrepError(std::string(table) + ": no field " + name + " (see tavix-prep check)");
  return i;
}

// Takes the matrix row by row: entry (r, c) lies at r * n + c and goes to record r + 1, field c.
// Record order must stay the class order, because similarity tables are read by record position.
void write_cosines(TableWriter& w, const std::vector<double>& cos, int n) {
  Table& t = w.table();
  for (int r = 0; r < n; ++r) {
    t.append_blank();
    for (int c = 0; c < n; ++c)
      t.store(c, Value::real(cos[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
                                 static_cast<std::size_t>(c)],
                             8, 4));
  }
}

// `first` is where the level begins in the common class list: 0 for the classes, kClassCount for
// the subclasses. Each column is named after its class.
std::vector<FieldSpec> cosine_fields(int first, int n) {
  std::vector<FieldSpec> f;
  const std::vector<BaseMapClass>& classes = base_map_classes();
  for (int i = 0; i < n; ++i)
    f.push_back({classes[static_cast<std::size_t>(first + i)].code, 'N', 8, 4});
  return f;
}

// Works on its own copy, so the cosines stay as they are for writing. A cosine of 1 becomes
// distance 0, and classes that share nothing (cosine 0) get 1.
std::vector<double> dissimilarity(std::vector<double> c) {
  for (double& x : c) x = 1.0 - x;
  return c;
}

}  // namespace

BasemapSummary make_base_map(const BasemapOptions& o) {
  // All three names are tested before any reading, so a refusal comes at once and not after the
  // long computation.
  for (const char* name : {"ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf"}) {
    const std::string path = join_path(o.out, name);
    if (::access(path.c_str(), F_OK) == 0 && !o.force)
      throw PrepError(path + " exists; give --force to replace it");
  }
  // Making a file in a directory needs both the write and the search permission on it.
  if (::access(o.out.c_str(), W_OK | X_OK) != 0) throw PrepError("cannot write into " + o.out);
  BasemapSummary s;
  std::vector<std::uint64_t> patents;
  char nr_type = 0;
  int nr_length = 0;
  read_table(join_path(o.from, "ti.dbf"), join_path(o.from, "ti.dbf"), [&](Table& t) {
    const int nr = field_of(t, "ti.dbf", "NR");
    nr_type = t.fields()[static_cast<std::size_t>(nr)].type;
    nr_length = t.fields()[static_cast<std::size_t>(nr)].length;
    patents.reserve(t.count());
    for (std::uint32_t k = 1; k <= t.count(); ++k) {
      t.go(k);
      patents.push_back(number_key(t, nr));
    }
  });
  // The binary search in the reading of intclass.dbf below needs this order.
  std::sort(patents.begin(), patents.end());
  s.patents = patents.size();
  std::vector<Code> codes;
  read_table(join_path(o.from, "intclass.dbf"), join_path(o.from, "intclass.dbf"), [&](Table& t) {
    const int nr = field_of(t, "intclass.dbf", "NR");
    const int code = field_of(t, "intclass.dbf", "INTCLASS");
    const Field& f = t.fields()[static_cast<std::size_t>(nr)];
    // Character numbers must agree in width, so C 8 against C 10 is refused, while numeric fields
    // of different widths pass.
    if ((f.type == 'C') != (nr_type == 'C') || (f.type == 'C' && f.length != nr_length))
      throw PrepError(
          "NR is not alike in ti.dbf and intclass.dbf: no code would find its patent "
          "(see tavix-prep check)");
    if (t.fields()[static_cast<std::size_t>(code)].type != 'C')
      throw PrepError("intclass.dbf: INTCLASS is not a character field (see tavix-prep check)");
    s.codes = t.count();
    for (std::uint32_t k = 1; k <= t.count(); ++k) {
      if (cancel_requested()) throw Cancelled{};
      t.go(k);
      const std::uint64_t key = number_key(t, nr);
      if (!std::binary_search(patents.begin(), patents.end(), key)) continue;
      const std::string_view raw = t.raw(code);
      // base_map_index counts through the whole list, classes first and subclasses after them. A
      // subclass at position kClassCount is therefore stored as 0, and a hit in the wrong part of
      // the list becomes -1. For "A01B" the two lookups are "A01" and "A01B".
      const int c3 = base_map_index(raw.substr(0, 3));
      const int c4 = raw.size() >= 4 ? base_map_index(raw.substr(0, 4)) : -1;
      codes.push_back({key, static_cast<std::int16_t>(c3 >= 0 && c3 < kClassCount ? c3 : -1),
                       static_cast<std::int16_t>(c4 >= kClassCount ? c4 - kClassCount : -1)});
    }
  });
  s.counted = codes.size();
  // Brings the codes of one patent next to each other, which the grouping loop below relies on.
  std::stable_sort(codes.begin(), codes.end(),
                   [](const Code& a, const Code& b) { return a.key < b.key; });
  CoOccurrence co3(kClassCount), co4(kSubclassCount);
  std::vector<int> of3, of4;
  std::vector<bool> hit3(kClassCount), hit4(kSubclassCount);
  // Each turn takes the run of equal keys from i up to j as one patent. Repeats are kept: two
  // codes of the same class put its index into of3 twice, as the profile counts codes and not just
  // presence.
  for (std::size_t i = 0; i < codes.size();) {
    of3.clear();
    of4.clear();
    std::size_t j = i;
    for (; j < codes.size() && codes[j].key == codes[i].key; ++j) {
      if (codes[j].cls >= 0) {
        of3.push_back(codes[j].cls);
        hit3[static_cast<std::size_t>(codes[j].cls)] = true;
        ++s.on_map[0];
      }
      if (codes[j].subclass >= 0) {
        of4.push_back(codes[j].subclass);
        hit4[static_cast<std::size_t>(codes[j].subclass)] = true;
        ++s.on_map[1];
      }
    }
    co3.add_patent(of3);
    co4.add_patent(of4);
    i = j;
  }
  s.classes_with_patents[0] = static_cast<int>(std::count(hit3.begin(), hit3.end(), true));
  s.classes_with_patents[1] = static_cast<int>(std::count(hit4.begin(), hit4.end(), true));
  // Without a single class hit all profiles would be empty, so this stops before the layout.
  if (s.on_map[0] == 0)
    throw PrepError(
        "no code of a patent finds a class of the base map: nothing to make a map of "
        "(see tavix-prep check)");
  const std::vector<double> cos3 = co3.cosines(), cos4 = co4.cosines();
  const std::vector<Point> p3 = map_layout(dissimilarity(cos3), kClassCount);
  const std::vector<Point> p4 = map_layout(dissimilarity(cos4), kSubclassCount);
  std::vector<int> c3, c4;  // empty: the sections
  if (o.clusters > 0) {
    c3 = map_clusters(p3, o.clusters);
    c4 = map_clusters(p4, o.clusters);
  }

  TableWriter w3(o.out, "cos_ipc3.dbf", cosine_fields(0, kClassCount));
  TableWriter w4(o.out, "cos_ipc4.dbf", cosine_fields(kClassCount, kSubclassCount));
  TableWriter wm(o.out, "ipc.dbf",
                 {{"ID", 'N', 4, 0},
                  {"LABEL", 'C', 40, 0},
                  {"X", 'N', 10, 4},
                  {"Y", 'N', 10, 4},
                  {"WEIGHT", 'N', 10, 4},
                  {"CLUSTER", 'N', 4, 0},
                  {"IPC", 'C', 4, 0},
                  {"COUNT", 'N', 8, 0}});
  // All three tables are filled before the commit below, so an error while filling comes before
  // any of them is committed.
  with_store("cannot write the base map in " + o.out, [&] {
    write_cosines(w3, cos3, kClassCount);
    write_cosines(w4, cos4, kSubclassCount);
    Table& t = wm.table();
    const std::vector<BaseMapClass>& classes = base_map_classes();
    for (std::size_t i = 0; i < classes.size(); ++i) {
      // The list index runs over both levels: i = kClassCount takes p4[0], the first subclass.
      const Point p = i < kClassCount ? p3[i] : p4[i - kClassCount];
      t.append_blank();
      t.store(0, Value::integer(static_cast<std::int64_t>(i) + 1));
      t.store(1, Value::chr(classes[i].label.substr(0, 40)));
      t.store(2, Value::real(p.x, 10, 4));
      t.store(3, Value::real(p.y, 10, 4));
      // WEIGHT here and COUNT below start at 0 because a run adds to what they hold.
      t.store(4, Value::real(0.0, 10, 4));
      const std::vector<int>& by_place = i < kClassCount ? c3 : c4;
      const std::size_t at = i < kClassCount ? i : i - kClassCount;
      // Each level is clustered on its own, so equal cluster numbers in a class and a subclass
      // mean nothing in common. Without clustering the section number is stored.
      t.store(5, Value::integer(by_place.empty() ? classes[i].section : by_place[at]));
      t.store(6, Value::chr(classes[i].code));
      t.store(7, Value::integer(0));
    }
  });
  TableWriter::commit_all({&w3, &w4, &wm});
  for (TableWriter* w : {&w3, &w4, &wm}) s.written.push_back(w->final_path());
  return s;
}

// Only formats the summary and reads no table, so it must be given the options the summary was
// made with.
std::string basemap_text(const BasemapOptions& o, const BasemapSummary& s) {
  std::string out = "tavix-prep basemap: from " + join_path(o.from, "ti.dbf") + " (" +
                    std::to_string(s.patents) + " patents) and " +
                    join_path(o.from, "intclass.dbf") + " (" + std::to_string(s.codes) +
                    " codes, " + std::to_string(s.counted) + " of patents of ti.dbf)\n";
  out += "  codes on the map: " + std::to_string(s.on_map[0]) + " find a class, " +
         std::to_string(s.on_map[1]) + " a subclass\n";
  out += "  classes with patents: " + std::to_string(s.classes_with_patents[0]) + " of 124, " +
         std::to_string(s.classes_with_patents[1]) +
         " of 630 subclasses (the others are similar to nothing but themselves)\n";
  out += "  wrote";
  for (const std::string& w : s.written) out += " " + w;
  out +=
      "\n  similarity: cosine of the co-classification profiles; positions: classical scaling\n"
      "  refined by stress majorisation; clusters: " +
      (o.clusters > 0 ? std::to_string(o.clusters) + " groups of nearby classes (k-means)"
                      : std::string("the IPC sections")) +
      "; labels: the bundled short\n"
      "  labels (codes of IPC " +
      std::string(kIpcEdition) + "). A map derived from these data, not a published one.\n";
  return out;
}

}  // namespace tavix::prep
