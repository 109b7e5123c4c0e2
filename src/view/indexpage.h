// The index page: the diversity chart and the maps, one window at a time.
//
// tavix-view (picture program). A single HTML file beside the pictures,
// which it shows as local images: a slider and previous/next buttons step
// through the windows (a small inline script; arrow keys work too), and a
// table links every picture, so the page is usable without scripts as well.
// Nothing is loaded from elsewhere.
#pragma once

#include <string>
#include <vector>

namespace tavix::view {

struct PageWindow {
  std::string year;
  std::string map3_svg;  // picture file names; empty when the level has none
  std::string map4_svg;
};

struct PageContent {
  std::string directory;            // the results directory, as given (UTF-8)
  std::vector<PageWindow> windows;  // ascending years
  std::string diversity_svg;        // the chart's file name; empty without rao.dbf
};

std::string index_page_html(const PageContent& page);

}  // namespace tavix::view
