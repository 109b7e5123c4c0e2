// One run of the picture program: read a results directory, draw it.
#include "view/viewrun.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "core/fileio.h"
#include "view/bubblemap.h"
#include "view/clusters.h"
#include "view/files.h"
#include "view/indexpage.h"
#include "view/linechart.h"
#include "view/mapfile.h"
#include "view/pagedata.h"
#include "view/raofile.h"
#include "view/results.h"
#include "view/runfacts.h"
#include "view/svg.h"
#include "view/viewerror.h"
#include "view/windowtable.h"

namespace tavix::view {
namespace {

// Reads a results directory completely and then draws it. read_inputs selects the last run's map
// files, parses them and collects what the tables add; draw_results turns that into pictures,
// tables and the index page. Levels 3 and 4 sit at index 0 and 1 of the arrays throughout. A
// class's slot, its position in its level's class list, ties together the weights, counts and
// labels of all windows, so those lists are completed before the window loop starts. The page is
// written after the files it names, and files of earlier runs are removed last.
constexpr const char* kVosviewer = "vosviewer";

// The raw bytes are kept beside the parsed classes because the copy for VOSviewer is made from
// them.
struct MapFileRead {
  std::string name;
  std::string bytes;
  std::vector<MapClass> classes;
};

// The frame takes in the classes of every map file of the level, so all its windows are drawn to
// one scale. by_year is keyed by the year's text and sorts as text; the order of the windows comes
// from Results.
struct LevelMaps {
  std::map<std::string, MapFileRead> by_year;
  MapFrame frame;
};

// What a results directory holds, all read and checked.
struct Inputs {
  Results results;
  // When false, rao keeps no records and the diversity chart and its table are not made.
  bool has_rao = false;
  RaoTable rao;
  LevelMaps levels[2];
  RunFacts facts;
};

std::string list_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Exactly one candidate names the span, several are given by their first and last, and none leaves
// only the statement that it is not known. Without windows there is nothing to say.
std::string span_text(const SpanFinding& span, size_t windows) {
  if (windows == 0) return {};
  if (auto n = span.years()) {
    std::string years = *n == 1 ? "1 year" : std::to_string(*n) + " years";
    return "Each window spans " + years + " (found from " + span.how + ").";
  }
  std::string out = "How many years a window spans is not known";
  if (span.candidates.size() > 1)
    out += " (" + span.how + " allow " + std::to_string(span.candidates.front()) + " to " +
           std::to_string(span.candidates.back()) + ")";
  return out + "; windows are named by their first year.";
}

Inputs read_inputs(const std::string& dir) {
  if (!is_directory(dir)) {
    if (::access(dir.c_str(), F_OK) == 0) throw ViewError(dir + " is not a directory");
    throw ViewError(dir + ": no such directory");
  }
  // Listing the directory takes read permission and opening files in it takes search permission,
  // so both are asked for.
  if (::access(dir.c_str(), R_OK | X_OK) != 0)
    throw ViewError("cannot read the directory " + dir + ": " + reason(errno));
  Inputs in;
  std::vector<MapFileEntry> files = list_map_files(dir, in.has_rao);
  // rao.dbf alone is enough to go on, since the diversity chart needs no map files.
  if (files.empty() && !in.has_rao)
    throw ViewError(dir + ": no tavix results here (no vos3<year>.txt, vos4<year>.txt or rao.dbf)");

  RunEvidence evidence;
  if (in.has_rao) {
    std::string path = join_path(dir, "rao.dbf");
    in.rao = read_rao(path, path);
    for (const RaoRecord& r : in.rao.records) evidence.rao_years.push_back(r.year);
  }
  evidence.started_ns = run_start_time(dir);
  // Needs the complete evidence gathered above. Files it leaves out are never opened, so a damaged
  // map file of an earlier run does not stop this one.
  in.results = select_last_run(files, evidence);

  std::vector<std::int64_t> years;
  for (const WindowFiles& w : in.results.windows) {
    // The order of the windows, ascending, is kept: read_run_facts takes the last entry for the
    // last window.
    years.push_back(std::stoll(w.year));
    for (int level : {3, 4}) {
      const std::string& name = level == 3 ? w.map3 : w.map4;
      if (name.empty()) continue;
      LevelMaps& l = in.levels[level - 3];
      // The entry is made only once the level is known to have a file, so a failed find in by_year
      // later means that the file is missing.
      MapFileRead& f = l.by_year[w.year];
      std::string path = join_path(dir, name);
      f.name = name;
      f.bytes = read_whole_file(path, path);
      f.classes = parse_map(f.bytes, path);
      l.frame.add(f.classes);
    }
  }
  in.facts = read_run_facts(dir, years);
  return in;
}

// The run's clusters, each level's own for its legend, and whether they
// are the IPC sections.
ClusterKey cluster_key(const Inputs& in, std::vector<std::int64_t> legends[2],
                       std::map<std::int64_t, std::int64_t>& seen) {
  const RunFacts& f = in.facts;
  std::set<std::int64_t> all;
  for (int li = 0; li < 2; ++li) {
    std::set<std::int64_t> level;
    for (const auto& [year, file] : in.levels[li].by_year)
      for (const MapClass& c : file.classes) {
        if (!c.absent()) {
          level.insert(c.cluster);
          // emplace keeps the first cluster met, with level 3 before level 4. draw_results uses
          // the map afterwards for the cluster of each class.
          seen.emplace(c.id, c.cluster);
        }
        // The legend also takes the base map's cluster of each listed class, even an absent one,
        // unless that is kAbsentCluster.
        auto base = f.cluster_by_id.find(c.id);
        if (base != f.cluster_by_id.end() && base->second != kAbsentCluster)
          level.insert(base->second);
      }
    legends[li].assign(level.begin(), level.end());
    all.insert(level.begin(), level.end());
  }
  // The base map's clusters decide this; those seen in the map files stand in when ipc.dbf gave
  // none.
  bool sections =
      clusters_are_sections(f.code_by_id, f.cluster_by_id.empty() ? seen : f.cluster_by_id);
  return ClusterKey(all, sections);
}

// The weight of every class of the level in one map file: -1 when absent
// or not listed, as the page draws both.
std::vector<double> weights_of(const std::vector<MapClass>& classes,
                               const std::map<std::int64_t, size_t>& slot, size_t count) {
  std::vector<double> w(count, -1);
  // at() throws for an id without a slot, so slot must already cover every file of the level. With
  // count 3, a class of weight 1.5 in slot 0 and an absent one in slot 2, the result is 1.5, -1,
  // -1.
  for (const MapClass& c : classes) w[slot.at(c.id)] = c.absent() ? -1 : c.weight;
  return w;
}

std::string size_text(const WindowRow& row) {
  if (!row.patents) return {};
  return std::to_string(*row.patents) + (*row.patents == 1 ? " patent" : " patents");
}

// The map file with its weight column named the way VOSviewer sizes items
// by: the rest is the file's bytes as they are.
std::string for_vosviewer(const std::string& bytes, const std::string& window) {
  size_t lf = bytes.find('\n');
  // The rest starts with the line feed itself, so the new heading brings none. A file without a
  // line feed becomes the heading alone.
  std::string rest = lf == std::string::npos ? std::string() : bytes.substr(lf);
  return "id,label,x,y,weight<window " + window + ">,cluster" + rest;
}

// Removes from `folder` what an earlier run of this program wrote there
// and this one did not (a window that run had and this one has not): only
// ordinary files whose names are exactly of its own making ("vos3" or
// "vos4", the year's digits, `extension`). Nothing is removed from the
// results directory itself, should the output folder be it: the files
// there are tavix's and the user's.
size_t remove_earlier(const std::string& folder, const std::string& extension,
                      const std::set<std::string>& written, const std::string& results) {
  // A folder that does not exist counts as nothing to remove, which is the normal case for the
  // copies when no window was ever drawn.
  if (!is_directory(folder) || same_file(folder, results)) return 0;
  size_t removed = 0;
  for (const std::string& name : list_ordinary_files(folder)) {
    if (written.count(name) != 0) continue;
    // The name has to give a year for one of the two levels, so diversity.svg stays even though it
    // is not in the set of written names.
    if (map_file_year(name, 3, extension).empty() && map_file_year(name, 4, extension).empty())
      continue;
    if (remove_whole_file(join_path(folder, name))) ++removed;
  }
  return removed;
}

}  // namespace

// The table rows, the page's windows and each level's weights, counts and labels all run parallel
// to results.windows, with one entry per window. Code that skips a window in one of them breaks
// the others.
ViewSummary draw_results(const ViewOptions& o) {
  // Everything is read first: a bad file stops the run before any output.
  Inputs in = read_inputs(o.dir);
  const RunFacts& facts = in.facts;
  std::optional<int> span = facts.span.years();

  PageContent page;
  page.directory = absolute_path(o.dir);
  page.span_text = span_text(facts.span, in.results.windows.size());
  if (!in.results.stale.empty())
    page.notes.push_back(
        "Left out, as not written by the last run (a map file is the last "
        "run's when it is " +
        in.results.rule + "): " + list_names(in.results.stale) + ".");
  // Notes come as lower-case phrases without a full stop and become sentences here. Reading
  // note[0] relies on no note being empty, which holds for those read_run_facts adds.
  for (const std::string& note : facts.notes)
    page.notes.push_back(std::string(1, static_cast<char>(std::toupper(note[0]))) + note.substr(1) +
                         ".");

  std::map<std::int64_t, std::int64_t> seen;
  std::vector<std::int64_t> legends[2];
  // Fills legends and seen as well, so it has to run before the class lists below, which read
  // both.
  page.data.key = cluster_key(in, legends, seen);
  const ClusterKey& key = page.data.key;
  if (!key.repeat_note().empty()) page.notes.push_back("Colours: " + key.repeat_note() + ".");

  // Each level's classes: every class any of its map files holds.
  std::map<std::int64_t, size_t> slot[2];
  for (int li = 0; li < 2; ++li) {
    PageLevel& pl = page.data.levels[li];
    const LevelMaps& l = in.levels[li];
    pl.max_weight = l.frame.wmax;
    pl.max_radius = largest_radius(l.frame);
    pl.decimals = l.frame.decimals;
    pl.legend = legends[li];
    pl.size_key = size_key(l.frame);
    for (const auto& [year, file] : l.by_year)
      for (const MapClass& c : file.classes) {
        // The first file that holds a class sets its place and, where ipc.dbf has none, its label.
        if (slot[li].count(c.id) != 0) continue;
        // The current size is the index the class gets from the push_back at the end of this
        // round.
        slot[li][c.id] = pl.classes.size();
        MapPoint p = map_point(c, l.frame);
        PageClass pc;
        pc.id = c.id;
        pc.x = p.x;
        pc.y = p.y;
        auto label = facts.label_by_id.find(c.id);
        // The base map's label comes first, and the map file's own is used only when the id is not
        // in ipc.dbf.
        pc.label = rtrim(cp437_to_utf8(label != facts.label_by_id.end() ? label->second : c.label));
        auto code = facts.code_by_id.find(c.id);
        if (code != facts.code_by_id.end()) pc.code = cp437_to_utf8(code->second);
        auto cluster = seen.find(c.id);
        auto base = facts.cluster_by_id.find(c.id);
        // A cluster shown in a map file goes before the base map's; 0 stands for neither.
        pc.cluster = cluster != seen.end()               ? cluster->second
                     : base != facts.cluster_by_id.end() ? base->second
                                                         : 0;
        pl.classes.push_back(pc);
      }
  }

  // The window table.
  std::map<std::int64_t, const RaoRecord*> rao_by_year;
  // The pointers stay valid because the records are not changed any more. If a year occurs twice,
  // its first record is used.
  for (const RaoRecord& r : in.rao.records) rao_by_year.emplace(r.year, &r);
  page.table.decimals3 = in.rao.decimals3;
  page.table.decimals4 = in.rao.decimals4;
  for (const WindowFiles& w : in.results.windows) {
    std::int64_t year = std::stoll(w.year);
    WindowRow row;
    row.year = w.year;
    row.label = window_label(w.year, span);
    // A window from 1995 with a span of 3 ends in 1995 + 3 - 1 = 1997. A span of 0 covers no year,
    // so no last year is set.
    if (span && *span > 0) row.last = year + *span - 1;
    if (auto f = facts.windows.find(year); f != facts.windows.end()) {
      row.patents = f->second.patents;
      row.records = f->second.records;
    }
    for (int li = 0; li < 2; ++li) {
      auto file = in.levels[li].by_year.find(w.year);
      // Without a file, present and listed stay as the row was constructed, which keeps a missing
      // map apart from one whose classes are all absent.
      if (file == in.levels[li].by_year.end()) continue;
      size_t present = 0;
      for (const MapClass& c : file->second.classes) present += c.absent() ? 0 : 1;
      row.present[li] = present;
      row.listed[li] = file->second.classes.size();
    }
    if (auto r = rao_by_year.find(year); r != rao_by_year.end()) row.rao = *r->second;
    page.table.rows.push_back(row);
  }

  std::string out = o.out.empty() ? join_path(o.dir, "view") : o.out;
  ensure_directory(out);
  // The copies for VOSviewer have the names of tavix's map files: written
  // into the results directory itself they would replace them.
  if (same_file(join_path(out, kVosviewer), o.dir))
    throw ViewError(join_path(out, kVosviewer) +
                    " is the results directory: the map files for VOSviewer would replace "
                    "tavix's; choose another --out");
  ViewSummary summary;
  summary.out = out;
  summary.stale = in.results.stale;

  // The pictures of every window, and what the page draws its maps from.
  std::set<std::int64_t> empty_years;
  std::set<std::string> pictures_written, copies_written;
  for (size_t wi = 0; wi < in.results.windows.size(); ++wi) {
    const WindowFiles& w = in.results.windows[wi];
    const WindowRow& row = page.table.rows[wi];
    std::int64_t year = std::stoll(w.year);
    // Collected here for the diversity chart, which is drawn after this loop.
    if (row.empty()) empty_years.insert(year);
    PageWindow pw;
    pw.year = w.year;
    pw.label = row.label;
    pw.patents = row.patents;
    pw.records = row.records;
    pw.empty = row.empty();
    for (int li = 0; li < 2; ++li) {
      pw.present[li] = row.present[li];
      pw.listed[li] = row.listed[li];
    }
    auto counts = facts.windows.find(year);
    // Null unless the counts were confirmed, which a value in records shows. A window with patents
    // only would otherwise offer an empty map as if it were counted.
    const std::map<std::int64_t, double>* count_by_id =
        counts != facts.windows.end() && counts->second.records ? &counts->second.count_by_id
                                                                : nullptr;
    for (int li = 0; li < 2; ++li) {
      const int level = li + 3;
      const LevelMaps& l = in.levels[li];
      PageLevel& pl = page.data.levels[li];
      auto it = l.by_year.find(w.year);
      if (it == l.by_year.end()) {
        // Empty entries hold the place of a missing map; without them the data of later windows
        // would move to the wrong window.
        pl.weights.emplace_back();
        pl.counts.emplace_back();
        pl.labels.emplace_back();
        continue;
      }
      const std::vector<MapClass>& classes = it->second.classes;
      pl.weights.push_back(weights_of(classes, slot[li], pl.classes.size()));
      std::vector<double> window_counts;
      if (count_by_id != nullptr) {
        // -1 marks a class without a count, as opposed to a count of 0.
        window_counts.assign(pl.classes.size(), -1);
        for (size_t k = 0; k < pl.classes.size(); ++k) {
          auto n = count_by_id->find(pl.classes[k].id);
          if (n != count_by_id->end()) window_counts[k] = n->second;
        }
      }
      pl.counts.push_back(std::move(window_counts));
      std::vector<MapLabel> labels = map_labels(classes, level, l.frame);

      MapContext context;
      context.key = &key;
      context.legend = legends[li];
      context.facts = {&facts.code_by_id, &facts.label_by_id, count_by_id};
      context.size = size_text(row);
      context.labels = &labels;
      // The year's text from the map file's name is reused, so level 3 and "1995" give
      // "vos31995.svg", a name remove_earlier can recognise in a later run.
      std::string svg_name = "vos" + std::to_string(level) + w.year + ".svg";
      write_whole_file(join_path(out, svg_name),
                       bubble_map_svg(classes, level, row.label, l.frame, context));
      (level == 3 ? pw.map3_svg : pw.map4_svg) = svg_name;
      pictures_written.insert(svg_name);
      ++summary.pictures;

      // Until here a label's index is a position in this file's classes, which is what the picture
      // was drawn with through context.labels. The page needs slots instead, so the change must
      // come after bubble_map_svg.
      for (MapLabel& m : labels) m.index = slot[li].at(classes[m.index].id);
      pl.labels.push_back(std::move(labels));
    }
    page.data.windows.push_back(pw);
  }

  if (in.has_rao) {
    ChartOptions chart;
    chart.empty_years = empty_years;
    chart.decimals3 = in.rao.decimals3;
    chart.decimals4 = in.rao.decimals4;
    page.diversity_svg = "diversity.svg";
    write_whole_file(join_path(out, page.diversity_svg),
                     diversity_chart_svg(in.rao.records, chart));
    ++summary.pictures;
    // The options build up over three drawings: the file without either flag, the inline chart
    // with for_page, and the zoomed one with both. The file therefore has to be drawn first.
    chart.for_page = true;
    page.diversity_inline = diversity_chart_svg(in.rao.records, chart);
    chart.zoom = true;
    page.diversity_zoomed = diversity_chart_svg(in.rao.records, chart);
    page.diversity_csv = "diversity.csv";
    write_whole_file(join_path(out, page.diversity_csv), diversity_csv(in.rao, page.table));
    summary.tables.push_back(page.diversity_csv);
  }
  if (!page.table.rows.empty()) {
    page.windows_csv = "windows.csv";
    write_whole_file(join_path(out, page.windows_csv), windows_csv(page.table));
    summary.tables.push_back(page.windows_csv);

    std::string copies = join_path(out, kVosviewer);
    ensure_directory(copies);
    for (int li = 0; li < 2; ++li)
      for (const WindowRow& row : page.table.rows) {
        auto file = in.levels[li].by_year.find(row.year);
        if (file == in.levels[li].by_year.end()) continue;
        // The copy keeps the map file's name and differs from it only in the first line, which
        // names the window.
        write_whole_file(join_path(copies, file->second.name),
                         for_vosviewer(file->second.bytes, row.label));
        copies_written.insert(file->second.name);
      }
    page.vosviewer = kVosviewer;
    summary.vosviewer = copies;
  }

  std::string index = join_path(out, "index.html");
  // By now every file name and inline chart the page refers to has been set; anything added to
  // page after this would not appear.
  write_whole_file(index, index_page_html(page));
  summary.index = absolute_path(index);

  // The folder holds the last run's pictures and copies only, as the page.
  summary.removed_pictures = remove_earlier(out, ".svg", pictures_written, o.dir);
  // If there were no windows, copies_written is empty and all copies left by an earlier run are
  // removed.
  summary.removed_copies =
      remove_earlier(join_path(out, kVosviewer), ".txt", copies_written, o.dir);
  return summary;
}

}  // namespace tavix::view
