// The index page's style sheet.
//
// tavix-view (picture program). The page's own layout: the maps side by
// side where the page is wide enough (two of 560 pixels and more), one below
// the other on narrower screens; the styles of the text the page's script
// draws into the maps; the tooltip. Fonts are those the machine has.
#pragma once

namespace tavix::view {

const char* page_style();

}  // namespace tavix::view
