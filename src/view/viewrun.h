// One run of the picture program: read a results directory, draw it.
//
// tavix-view (picture program). Everything the pictures are drawn from is
// read and checked first (the map files of the last run, rao.dbf, the run's
// tables), so a bad input stops the run with a ViewError before anything is
// written; then the pictures, the CSV files, the map files for VOSviewer
// and the index page are written into the output folder; last, the
// pictures and copies an earlier run left there of windows this run does
// not have are removed. The files tavix wrote are only ever read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavix::view {

struct ViewOptions {
  std::string dir = ".";  // the results
  std::string out;        // where to write; empty: dir/view
};

struct ViewSummary {
  std::string out;                  // the folder written into
  std::string index;                // the page, its absolute path
  int pictures = 0;                 // SVG files written
  std::vector<std::string> tables;  // the CSV files written, by name
  std::string vosviewer;            // the folder of the map files for VOSviewer; "" for none
  std::vector<std::string> stale;   // map files left out as an earlier run's
  // Pictures and copies for VOSviewer an earlier run wrote into the output
  // folder, of windows this run does not have: removed.
  size_t removed_pictures = 0, removed_copies = 0;
};

ViewSummary draw_results(const ViewOptions& options);

}  // namespace tavix::view
