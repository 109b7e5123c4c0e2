// tavix-view: pictures of a tavix run's results, to look at in a browser.
//
// tavix-view (picture program), main. Reads the map files and rao.dbf of a
// directory where tavix has run and writes, into a folder of its own, a
// bubble map per window and level, a chart of the diversity and an index
// page. Everything is read and checked before the first picture is written,
// so a bad input file leaves no half-made set of pictures behind; the files
// tavix wrote are only ever read.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "view/bubblemap.h"
#include "view/files.h"
#include "view/indexpage.h"
#include "view/linechart.h"
#include "view/mapfile.h"
#include "view/raofile.h"
#include "view/results.h"
#include "view/runfacts.h"
#include "view/svg.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

constexpr const char* kUsage =
    "Usage: tavix-view [DIR] [--out OUTDIR]\n"
    "\n"
    "Draws the results of the last tavix run in DIR (default: the current\n"
    "directory): a bubble map for every window and level (from vos3<year>.txt\n"
    "and vos4<year>.txt), a chart of the diversity in rao.dbf, and index.html,\n"
    "which steps through the windows and compares two of them in a web\n"
    "browser. Map files that an earlier run left are named and left out. The\n"
    "pictures are SVG files that need nothing from the network. The files\n"
    "tavix wrote are only read.\n"
    "\n"
    "  --out OUTDIR  write the pictures into OUTDIR (default: DIR/view; made\n"
    "                when missing)\n"
    "  --help        show this help\n";

struct Options {
  std::string dir = ".";
  std::string out;
  bool help = false;
};

Options parse_arguments(int argc, char** argv) {
  Options o;
  bool dir_given = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!options_done && (a == "--help" || a == "-h")) {
      o.help = true;
    } else if (!options_done && a == "--out") {
      if (i + 1 >= argc) throw ViewError("--out needs a directory (see --help)");
      o.out = argv[++i];
      if (o.out.empty()) throw ViewError("--out needs a directory (see --help)");
    } else if (!options_done && a.rfind("--out=", 0) == 0) {
      o.out = a.substr(6);
      if (o.out.empty()) throw ViewError("--out needs a directory (see --help)");
    } else if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      throw ViewError("unknown option " + a + " (see --help)");
    } else if (dir_given) {
      throw ViewError("only one directory can be given (see --help)");
    } else {
      if (a.empty()) throw ViewError("the directory name is empty");
      o.dir = a;
      dir_given = true;
    }
  }
  return o;
}

struct LevelMaps {
  std::map<std::string, std::vector<MapClass>> by_year;
  MapFrame frame;
};

std::string list_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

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

int run(const Options& o) {
  if (!is_directory(o.dir)) {
    if (::access(o.dir.c_str(), F_OK) == 0) throw ViewError(o.dir + " is not a directory");
    throw ViewError(o.dir + ": no such directory");
  }
  if (::access(o.dir.c_str(), R_OK | X_OK) != 0)
    throw ViewError("cannot read the directory " + o.dir + ": " + reason(errno));
  bool has_rao = false;
  std::vector<MapFileEntry> files = list_map_files(o.dir, has_rao);
  if (files.empty() && !has_rao)
    throw ViewError(o.dir +
                    ": no tavix results here (no vos3<year>.txt, vos4<year>.txt or rao.dbf)");

  // Everything is read first: a bad file stops the run before any output.
  std::vector<RaoRecord> rao;
  RunEvidence evidence;
  if (has_rao) {
    std::string path = join_path(o.dir, "rao.dbf");
    rao = read_rao(path, path);
    for (const RaoRecord& r : rao) evidence.rao_years.push_back(r.year);
  }
  evidence.started_ns = run_start_time(o.dir);
  Results results = select_last_run(files, evidence);

  LevelMaps levels[2];
  std::vector<std::int64_t> years;
  for (const WindowFiles& w : results.windows) {
    years.push_back(std::stoll(w.year));
    for (int level : {3, 4}) {
      const std::string& name = level == 3 ? w.map3 : w.map4;
      if (name.empty()) continue;
      LevelMaps& l = levels[level - 3];
      auto& classes = l.by_year[w.year];
      std::string path = join_path(o.dir, name);
      classes = read_map_file(path, path);
      l.frame.add(classes);
    }
  }
  RunFacts facts = read_run_facts(o.dir, years);
  std::optional<int> span = facts.span.years();

  std::string out = o.out.empty() ? join_path(o.dir, "view") : o.out;
  ensure_directory(out);

  PageContent page;
  char* absolute = ::realpath(o.dir.c_str(), nullptr);
  page.directory = absolute != nullptr ? absolute : o.dir;
  std::free(absolute);
  page.span_text = span_text(facts.span, results.windows.size());
  if (!results.stale.empty())
    page.notes.push_back(
        "Left out, as not written by the last run (a map file is the last "
        "run's when it is " +
        results.rule + "): " + list_names(results.stale) + ".");
  for (const std::string& note : facts.notes)
    page.notes.push_back(std::string(1, static_cast<char>(std::toupper(note[0]))) + note.substr(1) +
                         ".");

  // The compare view's classes: every class any map file of the level holds.
  std::map<std::int64_t, size_t> slot[2];
  for (int li = 0; li < 2; ++li) {
    PageLevel& pl = page.levels[li];
    pl.max_weight = levels[li].frame.wmax;
    pl.max_radius = bubble_radius(levels[li].frame.wmax, levels[li].frame);
    for (const auto& [year, classes] : levels[li].by_year)
      for (const MapClass& c : classes) {
        if (slot[li].count(c.id) != 0) continue;
        slot[li][c.id] = pl.classes.size();
        MapPoint p = map_point(c, levels[li].frame);
        PageClass pc;
        pc.id = c.id;
        pc.x = p.x;
        pc.y = p.y;
        auto label = facts.label_by_id.find(c.id);
        std::string raw = label != facts.label_by_id.end() ? label->second : c.label;
        pc.label = cp437_to_utf8(raw);
        while (!pc.label.empty() && pc.label.back() == ' ') pc.label.pop_back();
        auto code = facts.code_by_id.find(c.id);
        if (code != facts.code_by_id.end()) pc.code = cp437_to_utf8(code->second);
        pl.classes.push_back(pc);
      }
  }

  int pictures = 0;
  for (const WindowFiles& w : results.windows) {
    PageWindow pw;
    pw.year = w.year;
    pw.label = window_label(w.year, span);
    auto counts = facts.windows.find(std::stoll(w.year));
    ClassFacts cf{&facts.code_by_id, &facts.label_by_id,
                  counts != facts.windows.end() && counts->second.records
                      ? &counts->second.count_by_id
                      : nullptr};
    for (int level : {3, 4}) {
      const LevelMaps& l = levels[level - 3];
      PageLevel& pl = page.levels[level - 3];
      auto it = l.by_year.find(w.year);
      if (it == l.by_year.end()) {
        pl.weights.emplace_back();
        pl.counts.emplace_back();
        continue;
      }
      std::vector<double> weights(pl.classes.size(), -1), window_counts;
      for (const MapClass& c : it->second)
        if (!c.absent()) weights[slot[level - 3][c.id]] = c.weight;
      if (cf.counts != nullptr) {
        window_counts.assign(pl.classes.size(), -1);
        for (size_t k = 0; k < pl.classes.size(); ++k) {
          auto n = cf.counts->find(pl.classes[k].id);
          if (n != cf.counts->end()) window_counts[k] = n->second;
        }
      }
      pl.weights.push_back(std::move(weights));
      pl.counts.push_back(std::move(window_counts));
      std::string svg_name = "vos" + std::to_string(level) + w.year + ".svg";
      write_whole_file(join_path(out, svg_name),
                       bubble_map_svg(it->second, level, pw.label, l.frame, cf));
      (level == 3 ? pw.map3_svg : pw.map4_svg) = svg_name;
      ++pictures;
    }
    page.windows.push_back(pw);
  }
  if (has_rao) {
    page.diversity_svg = "diversity.svg";
    write_whole_file(join_path(out, page.diversity_svg), diversity_chart_svg(rao));
    page.diversity_inline = diversity_chart_svg(rao, /*for_page=*/true);
    ++pictures;
  }
  std::string index = join_path(out, "index.html");
  write_whole_file(index, index_page_html(page));
  std::printf("tavix-view: %d %s in %s; open %s in a web browser\n", pictures,
              pictures == 1 ? "picture" : "pictures", out.c_str(), index.c_str());
  if (!results.stale.empty())
    std::printf("tavix-view: left out %zu map %s of an earlier run: %s\n", results.stale.size(),
                results.stale.size() == 1 ? "file" : "files", list_names(results.stale).c_str());
  return 0;
}

}  // namespace
}  // namespace tavix::view

int main(int argc, char** argv) {
  using namespace tavix::view;
  try {
    Options o = parse_arguments(argc, argv);
    if (o.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    return run(o);
  } catch (const ViewError& e) {
    std::fprintf(stderr, "tavix-view: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavix-view: %s\n", e.what());
  }
  return 1;
}
