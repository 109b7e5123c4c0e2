// The index page's script.
//
// tavix-view (picture program). The script draws the maps of the window
// shown from `tavixData` (pagedata.h), steps through the windows, compares
// two of them (both maps side by side, the change map under them, a table
// of the largest changes), finds a class by its code or label and follows it
// through the windows, and shows a tooltip of its own that a pointer, a tap
// or a click brings up and a click or a tap pins. It loads nothing and
// needs no server: the page works from file://.
#pragma once

namespace tavix::view {

const char* page_script();

}  // namespace tavix::view
