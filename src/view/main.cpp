// tavix-view: pictures of a tavix run's results, to look at in a browser.
//
// tavix-view (picture program), main: the command line and what the run
// prints (viewrun.h does the work). A failure is one line on standard error
// and exit status 1.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "view/files.h"
#include "view/viewerror.h"
#include "view/viewrun.h"

namespace tavix::view {
namespace {

// The --help text, printed as it stands on standard output. The option spellings and the default
// directory in it repeat what Options and parse_arguments hold, so a change there needs one here.
constexpr const char* kUsage =
    "Usage: tavix-view [DIR] [--out OUTDIR]\n"
    "\n"
    "Draws the results of the last tavix run in DIR (default: the current\n"
    "directory): a bubble map for every window and level (from vos3<year>.txt\n"
    "and vos4<year>.txt), a chart of the diversity in rao.dbf, the table of\n"
    "every window (windows.csv) and the diversity (diversity.csv), the map\n"
    "files for VOSviewer sized by the window's weight (vosviewer/), and\n"
    "index.html, which steps through the windows, compares two of them and\n"
    "finds a class in a web browser. Map files that an earlier run left are\n"
    "named and left out, and the pictures and copies an earlier tavix-view\n"
    "made of windows this run does not have are removed from OUTDIR. Nothing\n"
    "needs the network. The files tavix wrote are only read.\n"
    "\n"
    "  --out OUTDIR  write the pictures into OUTDIR (default: DIR/view; made\n"
    "                when missing)\n"
    "  --help        show this help\n";

struct Options {
  std::string dir = ".";
  // Empty means that no --out was given: parse_arguments refuses an empty value, and main hands
  // this on to draw_results unchanged.
  std::string out;
  bool help = false;
};

// Walks the arguments once, from left to right. A repeated --out keeps the last value, while a
// second directory is an error. Every bad argument leaves by a ViewError, so a returned Options is
// complete.
Options parse_arguments(int argc, char** argv) {
  Options o;
  bool dir_given = false;
  // Set by "--". From then on every option test fails and an argument can only be a directory, so
  // "tavix-view -- -old" reads the directory "-old".
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!options_done && (a == "--help" || a == "-h")) {
      // Help does not end the loop: in "--help --bad" the second argument still throws, and the
      // run ends with status 1 instead of the help text.
      o.help = true;
    } else if (!options_done && a == "--out") {
      // The bound is tested before ++i moves on, so argv is not read past its last argument. The
      // next argument is taken as the value whatever it looks like, a leading dash included.
      if (i + 1 >= argc) throw ViewError("--out needs a directory (see --help)");
      o.out = argv[++i];
      if (o.out.empty()) throw ViewError("--out needs a directory (see --help)");
    } else if (!options_done && a.rfind("--out=", 0) == 0) {
      // Skips the six characters of "--out=", so "--out=pics" gives "pics".
      o.out = a.substr(6);
      if (o.out.empty()) throw ViewError("--out needs a directory (see --help)");
    } else if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      // Only texts longer than one character come here; a lone "-" goes on to the branches below
      // and counts as a directory name.
      throw ViewError("unknown option " + a + " (see --help)");
    } else if (dir_given) {
      throw ViewError("only one directory can be given (see --help)");
    } else {
      // An empty argument, such as a quoted shell variable that is not set, must not replace the
      // default ".".
      if (a.empty()) throw ViewError("the directory name is empty");
      o.dir = a;
      dir_given = true;
    }
  }
  return o;
}

}  // namespace
}  // namespace tavix::view

int main(int argc, char** argv) {
  using namespace tavix::view;
  try {
    Options o = parse_arguments(argc, argv);
    // Answered before draw_results is called, so asking for help draws nothing.
    if (o.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The report below starts only after this returns, so a failure while drawing leaves no half
    // report from main.
    ViewSummary done = draw_results({o.dir, o.out});
    std::string tables;
    // Each name brings its own leading comma, because the list follows the picture count: 12
    // pictures and the tables a.csv and b.csv give "12 pictures, a.csv, b.csv and index.html in
    // ...".
    for (const std::string& t : done.tables) tables += ", " + t;
    std::printf("tavix-view: %d %s%s and index.html in %s\n", done.pictures,
                done.pictures == 1 ? "picture" : "pictures", tables.c_str(), done.out.c_str());
    if (!done.vosviewer.empty())
      std::printf("tavix-view: the map files for VOSviewer, sized by each window's weight, in %s\n",
                  done.vosviewer.c_str());
    if (done.removed_pictures + done.removed_copies > 0) {
      // A count of 0 gives an empty text, by which the message below decides on its " and ": 2 and
      // 0 give "removed 2 pictures of ...", 1 and 3 give "removed 1 picture and 3 map files for
      // VOSviewer of ...".
      auto count = [](size_t n, const char* one, const char* many) {
        return n == 0 ? std::string() : std::to_string(n) + " " + (n == 1 ? one : many);
      };
      std::string pictures = count(done.removed_pictures, "picture", "pictures");
      std::string copies =
          count(done.removed_copies, "map file for VOSviewer", "map files for VOSviewer");
      std::printf("tavix-view: removed %s%s%s of an earlier run's windows\n", pictures.c_str(),
                  pictures.empty() || copies.empty() ? "" : " and ", copies.c_str());
    }
    if (!done.stale.empty()) {
      std::string names;
      for (const std::string& n : done.stale) {
        if (!names.empty()) names += ", ";
        names += n;
      }
      std::printf("tavix-view: left out %zu map %s of an earlier run: %s\n", done.stale.size(),
                  done.stale.size() == 1 ? "file" : "files", names.c_str());
    }
    // The address alone on its line: a terminal makes it a link, and no
    // wrapping breaks it.
    std::printf("tavix-view: open this page in a web browser:\n%s\n", file_url(done.index).c_str());
    return 0;
  } catch (const ViewError& e) {
    std::fprintf(stderr, "tavix-view: %s\n", e.what());
  } catch (const std::exception& e) {
    // Catches what is not a ViewError, such as std::bad_alloc, so that it too ends as one line and
    // a status instead of std::terminate.
    std::fprintf(stderr, "tavix-view: %s\n", e.what());
  }
  // Reached only from the two handlers: both good ends return 0 inside the try block.
  return 1;
}
