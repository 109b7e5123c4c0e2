// The index page: the maps of the window shown, the diversity chart, the
// table of every window, comparing two windows and finding a class.
#include "view/indexpage.h"

#include "view/pagescript.h"
#include "view/pagestyle.h"
#include "view/svg.h"

namespace tavix::view {
namespace {

// The name serves as both address and text, and is escaped for each, so a quote or "&" in it
// cannot end the attribute.
std::string link(const std::string& file) {
  return "<a href=\"" + xml_escape(file) + "\">" + xml_escape(file) + "</a>";
}

// The level goes into the ids, so figure(3) yields fig3 and map3. The svg is left empty here and
// is filled by the page's script. A level other than 3 is described as subclasses.
std::string figure(int level) {
  std::string n = std::to_string(level);
  std::string what = level == 3 ? "three-character classes" : "four-character subclasses";
  std::string out = "<figure id=\"fig" + n + "\"><svg id=\"map" + n +
                    "\" viewBox=\"0 0 1000 760\" width=\"1000\" height=\"760\" role=\"img\" "
                    "aria-label=\"Map of the " +
                    what + "\"></svg><figcaption>IPC " + what + ", from vos" + n +
                    "&lt;year&gt;.txt; the pointer on a bubble, or a tap, shows its label, code, "
                    "weight and count, and a click or a tap keeps them shown</figcaption>"
                    "</figure>\n";
  return out;
}

// Has the same 1000 by 760 view box as the maps in figure(), so the comparison pictures share
// their coordinates. The id must be unique in the page.
std::string empty_svg(const std::string& id) {
  return "<svg id=\"" + id +
         "\" viewBox=\"0 0 1000 760\" width=\"1000\" height=\"760\" role=\"img\"></svg>";
}

// Tests whether there is a value, not what it is: a known count of 0 prints "0", and only an
// unknown one prints the dash.
template <class T>
std::string number_cell(const std::optional<T>& v) {
  return "<td class=\"num\">" + (v ? std::to_string(*v) : std::string("\u2014")) + "</td>";
}

// Prints for instance "97 of 120". Only present[li] is tested, so a row that has it must have
// listed[li] as well. Index 0 stands for classes and 1 for subclasses.
std::string present_cell(const WindowRow& w, int li) {
  if (!w.present[li]) return "<td class=\"num\">\u2014</td>";
  return "<td class=\"num\">" + std::to_string(*w.present[li]) + " of " +
         std::to_string(*w.listed[li]) + "</td>";
}

// Builds one row for each window, in the order of t.rows. A row carries its position as
// data-window, so the table's order has to match that of page.data.windows, whose positions the
// slider and the comparison list use.
std::string window_table(const WindowTable& t) {
  std::string h =
      "<table id=\"windows\">\n<thead><tr><th>window</th><th class=\"num\">patents</th>"
      "<th class=\"num\">classification records</th><th class=\"num\">classes present</th>"
      "<th class=\"num\">subclasses present</th><th class=\"num\">diversity IPC3</th>"
      "<th class=\"num\">diversity IPC4</th><th></th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const WindowRow& w = t.rows[i];
    bool empty = w.empty();
    h += "<tr data-window=\"" + std::to_string(i) + "\"" + (empty ? " class=\"empty\"" : "") +
         "><td>" + xml_escape(w.label) + "</td>" + number_cell(w.patents) + number_cell(w.records) +
         present_cell(w, 0) + present_cell(w, 1);
    // The two diversity columns, IPC3 first, in the order of the header cells. Each level has its
    // own number of decimals.
    for (int li = 0; li < 2; ++li) {
      std::string v = "\u2014";
      // A window without a diversity record keeps the dash. With a record, the optional value is
      // handed on as it is, and diversity_text also decides how a missing one reads.
      if (w.rao) {
        const std::optional<double>& d = li == 0 ? w.rao->ipc3 : w.rao->ipc4;
        v = diversity_text(d, li == 0 ? t.decimals3 : t.decimals4);
      }
      h += "<td class=\"num\">" + v + "</td>";
    }
    h += std::string("<td>") + (empty ? "empty: no class present" : "") + "</td></tr>\n";
  }
  return h + "</tbody>\n</table>\n";
}

// Plain links to the picture files, which work without the script.
std::string pictures_table(const PageContent& page) {
  std::string h = "<table>\n<tr><th>window</th><th>classes</th><th>subclasses</th></tr>\n";
  for (const PageWindow& w : page.data.windows) {
    // A window may lack one of its pictures; the empty name gives a dash instead of a link that
    // leads nowhere.
    auto cell = [](const std::string& f) {
      return f.empty() ? std::string("<td>\u2014</td>") : "<td>" + link(f) + "</td>";
    };
    h += "<tr><td>" + xml_escape(w.label) + "</td>" + cell(w.map3_svg) + cell(w.map4_svg) +
         "</tr>\n";
  }
  return h + "</table>\n";
}

}  // namespace

// Puts the page together from top to bottom in one string. Some div elements are opened before a
// branch and closed after it, so both branches must leave the nesting as they found it. Text from
// the page content is escaped where it is added; style, script and chart markup go in as they are.
std::string index_page_html(const PageContent& page) {
  const std::vector<PageWindow>& windows = page.data.windows;
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>tavix results</title>\n<style>";
  h += page_style();
  h += "</style>\n</head>\n<body>\n<h1>tavix results</h1>\n";
  std::string count =
      std::to_string(windows.size()) + (windows.size() == 1 ? " window" : " windows");
  // Gives "12 windows, 1990 to 2001", or "1 window, 1990" when there is just one. The labels are
  // added raw because the whole string is escaped once below; escaping here too would show "&amp;"
  // to the reader.
  if (!windows.empty())
    count +=
        ", " + windows.front().label + (windows.size() > 1 ? " to " + windows.back().label : "");
  // The introduction and the controls beside the chart, so that the maps
  // begin high on a wide screen.
  h += "<div class=\"top\">\n<div class=\"intro\">\n";
  h += "<p class=\"where\">" + xml_escape(page.directory) + " \u00b7 <span id=\"window-count\">" +
       xml_escape(count) + "</span></p>\n";
  h += "<div class=\"notes\">\n";
  if (!page.span_text.empty()) h += "<p id=\"span\">" + xml_escape(page.span_text) + "</p>\n";
  // rfind with position 0 can match only at the start, so this is a prefix test. The wording
  // matters: a note that begins with "Left out" gets the class "stale", and the others get "note".
  for (const std::string& note : page.notes)
    h += "<p class=\"" + std::string(note.rfind("Left out", 0) == 0 ? "stale" : "note") + "\">" +
         xml_escape(note) + "</p>\n";
  if (!page.vosviewer.empty())
    h += "<p class=\"note\">For VOSviewer, sized by the window's weight: the map files in <a "
         "href=\"" +
         xml_escape(page.vosviewer) + "/\">" + xml_escape(page.vosviewer) + "/</a>.</p>\n";
  h += "</div>\n<h2>Maps</h2>\n";
  // Without windows there is nothing to step through, compare or find, and front() on the empty
  // list would be undefined; a sentence takes the place of the controls.
  if (windows.empty()) {
    h += "<p class=\"missing\">No map files of the last run (vos3&lt;year&gt;.txt, "
         "vos4&lt;year&gt;.txt) in this directory.</p>\n";
  } else {
    // The slider's value is a window's position, not its year: 12 windows give 0 to 11. It starts
    // at 0, so the label below shows the first window until the script changes it.
    h += "<div class=\"controls js-only\">"
         "<button id=\"prev\" type=\"button\">\u25c0 Previous</button>"
         "<input id=\"window\" type=\"range\" min=\"0\" max=\"" +
         std::to_string(windows.size() - 1) +
         "\" value=\"0\" aria-label=\"window\">"
         "<button id=\"next\" type=\"button\">Next \u25b6</button></div>\n"
         "<p id=\"window-label\">Window " +
         xml_escape(windows.front().label) + "</p>\n<p id=\"window-size\"></p>\n";
    h += "<div class=\"controls js-only\"><label><input id=\"compare\" type=\"checkbox\"> "
         "Compare with</label><select id=\"compare-with\" aria-label=\"compare with\">";
    // The option values are the same positions as the slider's, while the reader sees the labels.
    for (size_t i = 0; i < windows.size(); ++i)
      h += "<option value=\"" + std::to_string(i) + "\">" + xml_escape(windows[i].label) +
           "</option>";
    // Both radio buttons share one name, so the browser keeps just one of them checked; classes
    // are the first choice.
    h += "</select><span>(before) and the window shown (after):</span>"
         "<label><input id=\"compare-level3\" name=\"compare-level\" type=\"radio\" checked> "
         "classes</label><label><input id=\"compare-level4\" name=\"compare-level\" "
         "type=\"radio\"> subclasses</label></div>\n";
    h += "<div class=\"controls js-only\"><label for=\"find\">Find a class</label>"
         "<input id=\"find\" type=\"search\" autocomplete=\"off\" "
         "placeholder=\"a code (G06F) or words of its label\"></div>\n"
         "<div id=\"find-results\"></div>\n"
         "<div id=\"found\"><button id=\"found-clear\" type=\"button\">clear</button>"
         "<p id=\"found-name\"></p><svg id=\"found-chart\" viewBox=\"0 0 520 150\" "
         "width=\"520\" height=\"150\"></svg></div>\n";
  }
  // The first closing tag ends the intro, which was opened before the branch on windows; the chart
  // box then follows beside it within "top".
  h += "</div>\n<div class=\"chart-box\">\n<h2>Diversity</h2>\n";
  // This depends on the chart alone, not on the windows, so a directory without map files can
  // still show its diversity.
  if (!page.diversity_inline.empty()) {
    h += "<div class=\"chart\" id=\"chart-full\">" + page.diversity_inline + "</div>\n";
    // Both versions are in the page from the start and the zoomed one is hidden, so switching
    // needs no redrawing. Each is SVG markup and must not be escaped.
    h += "<div class=\"chart\" id=\"chart-zoom\" style=\"display:none\">" + page.diversity_zoomed +
         "</div>\n";
    h += "<div class=\"controls js-only\"><label><input id=\"zoom\" type=\"checkbox\"> Zoom to "
         "the values (the axis then starts near the lowest)</label></div>\n";
    h += "<p class=\"where\">A click on the chart goes to that window. The numbers: " +
         link(page.diversity_csv) + "; the picture alone: " + link(page.diversity_svg) + "</p>\n";
  } else {
    h += "<p class=\"missing\">No rao.dbf in this directory.</p>\n";
  }
  h += "</div>\n</div>\n";

  // The script is in this branch too, so a page without windows carries neither its data nor its
  // code.
  if (!windows.empty()) {
    h += "<noscript><p class=\"missing\">The maps are drawn by the page's script; the pictures "
         "themselves are linked at the end of the page.</p></noscript>\n";
    h += "<div class=\"maps\" id=\"maps\">\n" + figure(3) + figure(4) + "</div>\n";
    // Hidden at first. The pictures, captions and table of changes are empty shells whose ids the
    // script fills, so an id renamed here must be renamed there.
    h += "<div id=\"compare-view\" style=\"display:none\">\n<div class=\"maps\">"
         "<figure>" +
         empty_svg("before") + "<figcaption id=\"before-cap\"></figcaption></figure><figure>" +
         empty_svg("after") +
         "<figcaption id=\"after-cap\"></figcaption></figure></div>\n"
         "<figure class=\"change\">" +
         empty_svg("change") +
         "<figcaption id=\"change-cap\"></figcaption></figure>\n"
         "<table id=\"changes\" class=\"changes\"></table>\n</div>\n";

    h += "<h2>Windows</h2>\n<p class=\"where\">Every window with its size and diversity; a "
         "click on a row goes to that window. The same as a table: " +
         link(page.windows_csv) + "</p>\n";
    h += window_table(page.table);
    h += "<h2>All pictures</h2>\n" + pictures_table(page);
    h += "<div id=\"tip\" role=\"tooltip\"><button id=\"tip-close\" type=\"button\" "
         "aria-label=\"close\">\u00d7</button><div id=\"tip-text\"></div></div>\n";
    // The script stands at the end of the body, after the elements it works on, and the data come
    // before the code that draws from them.
    h += "<script>\n";
    h += page_data_script(page.data);
    h += page_script();
    h += "</script>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace tavix::view
