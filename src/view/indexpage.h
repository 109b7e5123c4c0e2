// The index page: the maps of the window shown, the diversity chart, the
// table of every window, comparing two windows and finding a class.
//
// tavix-view (picture program). A single HTML file beside the pictures. A
// slider, Previous/Next and the arrow keys step through the windows, one
// window a step; the diversity chart (inline, from 0 or zoomed) marks the
// current window and a click on it goes to the window clicked, as a click on
// a row of the window table does. The maps, the comparison of two windows
// and the class found are drawn by the page's script (pagescript.h) from the
// numbers it carries (pagedata.h), so it needs no server; a table links
// every picture and file, so the page is of use without scripts as well.
// Nothing is loaded from elsewhere.
#pragma once

#include <string>
#include <vector>

#include "view/pagedata.h"
#include "view/windowtable.h"

namespace tavix::view {

struct PageContent {
  std::string directory;           // the results directory (UTF-8)
  std::string span_text;           // what the windows span and how that is known
  std::vector<std::string> notes;  // files left out, facts that could not be had
  std::string diversity_svg;       // the chart's file name; empty without rao.dbf
  std::string diversity_inline;    // the chart for the page, the axis from 0 (SVG markup)
  std::string diversity_zoomed;    // and zoomed to the values
  std::string diversity_csv;       // file names; empty when not written
  std::string windows_csv;
  std::string vosviewer;  // the folder of the map files for VOSviewer; empty: none
  WindowTable table;
  PageData data;
};

std::string index_page_html(const PageContent& page);

}  // namespace tavix::view
