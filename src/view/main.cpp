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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "view/bubblemap.h"
#include "view/files.h"
#include "view/indexpage.h"
#include "view/linechart.h"
#include "view/mapfile.h"
#include "view/raofile.h"
#include "view/results.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

// Turns a results directory into a folder of SVG pictures with an index page. main parses the
// arguments and calls run, which checks the directory, loads the inputs into memory, and then
// makes the output folder and fills it. Loading has to finish before drawing for another reason
// too: the frame of a level is complete only when all its windows have been added, and each
// picture of that level is drawn in it. Failures travel as exceptions to main, which prints them
// to stderr and returns 1.
constexpr const char* kUsage =
    "Usage: tavix-view [DIR] [--out OUTDIR]\n"
    "\n"
    "Draws the results of a tavix run in DIR (default: the current directory):\n"
    "a bubble map for every window and level (from vos3<year>.txt and\n"
    "vos4<year>.txt), a chart of the diversity in rao.dbf, and index.html,\n"
    "which steps through the windows in a web browser. The pictures are SVG\n"
    "files that need nothing from the network. The files tavix wrote are only\n"
    "read.\n"
    "\n"
    "  --out OUTDIR  write the pictures into OUTDIR (default: DIR/view; made\n"
    "                when missing)\n"
    "  --help        show this help\n";

struct Options {
  std::string dir = ".";
  std::string out;
  bool help = false;
};

// Options may stand before or after the directory, and a repeated --out keeps the last value.
// After "--" the rest are names, so "-- -old" takes "-old" as the directory; a lone "-" is a name
// as well. --help does not end the loop, so a bad argument after it still throws.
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
      // The next argument is taken whatever it looks like, so "--out --help" names a directory
      // "--help".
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

int run(const Options& o) {
  if (!is_directory(o.dir)) {
    // access only chooses the message here: something other than a directory has this name, or the
    // path could not be found.
    if (::access(o.dir.c_str(), F_OK) == 0) throw ViewError(o.dir + " is not a directory");
    throw ViewError(o.dir + ": no such directory");
  }
  // A directory needs both rights: reading it lists the names, and searching it is required to
  // open the files inside.
  if (::access(o.dir.c_str(), R_OK | X_OK) != 0)
    throw ViewError("cannot read the directory " + o.dir + ": " + reason(errno));
  Results results = find_results(o.dir);
  if (results.empty())
    throw ViewError(o.dir +
                    ": no tavix results here (no vos3<year>.txt, vos4<year>.txt or rao.dbf)");

  // Everything is read first: a bad file stops the run before any output.
  LevelMaps levels[2];
  for (const WindowFiles& w : results.windows) {
    for (int level : {3, 4}) {
      const std::string& name = level == 3 ? w.map3 : w.map4;
      if (name.empty()) continue;
      // Level 3 uses slot 0 and level 4 slot 1.
      LevelMaps& l = levels[level - 3];
      // This creates the entry for the year, and it is reached only when the window has a file of
      // this level. The presence of the key, even with no classes under it, later tells the
      // writing loop that there is a picture to draw.
      auto& classes = l.by_year[w.year];
      std::string path = join_path(o.dir, name);
      classes = read_map_file(path, path);
      l.frame.add(classes);
    }
  }
  std::vector<RaoRecord> rao;
  if (results.has_rao) {
    std::string path = join_path(o.dir, "rao.dbf");
    rao = read_rao(path, path);
  }

  // A relative --out counts from the current directory and not from DIR; only the default lies
  // inside DIR.
  std::string out = o.out.empty() ? join_path(o.dir, "view") : o.out;
  ensure_directory(out);

  PageContent page;
  // Given a null buffer, realpath allocates the result, which has to be freed after it has been
  // copied into the page. On failure it returns null: the directory is then shown as given, and
  // freeing null does nothing.
  char* absolute = ::realpath(o.dir.c_str(), nullptr);
  page.directory = absolute != nullptr ? absolute : o.dir;
  std::free(absolute);
  int pictures = 0;
  for (const WindowFiles& w : results.windows) {
    PageWindow pw;
    pw.year = w.year;
    for (int level : {3, 4}) {
      const LevelMaps& l = levels[level - 3];
      // A year without an entry leaves the file name in pw empty, which the index page turns into
      // its notice and a dash in the table.
      auto it = l.by_year.find(w.year);
      if (it == l.by_year.end()) continue;
      // Level 3 and year 1990 give "vos31990.svg". A new naming scheme must keep to digits,
      // lowercase letters and dots, the characters that js_string lets through.
      std::string svg_name = "vos" + std::to_string(level) + w.year + ".svg";
      write_whole_file(join_path(out, svg_name),
                       bubble_map_svg(it->second, level, w.year, l.frame));
      (level == 3 ? pw.map3_svg : pw.map4_svg) = svg_name;
      ++pictures;
    }
    // The windows keep the order of results.windows. PageContent expects ascending years and
    // nothing here sorts them, so find_results has to deliver them that way.
    page.windows.push_back(pw);
  }
  if (results.has_rao) {
    page.diversity_svg = "diversity.svg";
    write_whole_file(join_path(out, page.diversity_svg), diversity_chart_svg(rao));
    ++pictures;
  }
  std::string index = join_path(out, "index.html");
  // The index comes last, when the pictures it links to have been written; a failure before this
  // point throws and leaves the index unwritten.
  write_whole_file(index, index_page_html(page));
  std::printf("tavix-view: %d %s in %s; open %s in a web browser\n", pictures,
              pictures == 1 ? "picture" : "pictures", out.c_str(), index.c_str());
  return 0;
}

}  // namespace
}  // namespace tavix::view

int main(int argc, char** argv) {
  using namespace tavix::view;
  try {
    Options o = parse_arguments(argc, argv);
    // Help is answered before run, so it needs no valid results directory.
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
