// The index page: the diversity chart and the maps, one window at a time.
#include "view/indexpage.h"

#include "view/svg.h"

namespace tavix::view {
namespace {

// Builds the HTML page as one string: the heading, the diversity chart, the maps, the table of
// pictures and the script. The markup already shows the first window's maps; the script then
// reveals the controls and swaps the image sources, taking the names from a windows array written
// just ahead of it. Element ids such as map3, missing3 and window-label tie the markup to the
// script, so a change to one needs the same change in the other. Without windows the controls, the
// table and the script are all left out.
constexpr const char* kStyle = R"(
body{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif;margin:24px 32px;
color:#222;background:#f4f4f4}
h1{font-size:26px;margin:0 0 4px}
h2{font-size:19px;margin:28px 0 10px}
.where{color:#555;margin:0 0 8px}
img{max-width:100%;height:auto;background:#fff;border:1px solid #ddd}
.controls{display:flex;align-items:center;gap:12px;margin:0 0 12px;flex-wrap:wrap}
.controls input{flex:0 1 420px}
.controls button{font-size:15px;padding:4px 12px}
#window-label{font-size:17px;font-weight:bold;min-width:14em}
.maps{display:flex;flex-wrap:wrap;gap:16px}
figure{margin:0;flex:1 1 900px;max-width:1000px}
figcaption{color:#555;font-size:14px;margin-top:4px}
.missing{padding:40px;background:#fff;border:1px dashed #bbb;color:#777}
table{border-collapse:collapse;background:#fff}
td,th{border:1px solid #ddd;padding:3px 10px;text-align:left}
.js-only{display:none}
)";

// Must come after the elements it looks up and after the declaration of windows. go clamps the
// index to 0..n-1, so with 3 windows a right arrow on the last one asks for 3 and stays at 2. The
// unary plus turns the slider's text value into a number; without it '1' + 1 would give '11'. An
// empty file name counts as false in JavaScript, which is how show chooses the notice over the
// image.
constexpr const char* kScript = R"(
(function () {
  var n = windows.length;
  if (n === 0) return;
  var slider = document.getElementById('window');
  var label = document.getElementById('window-label');
  function show(level, file) {
    var img = document.getElementById('map' + level);
    var missing = document.getElementById('missing' + level);
    if (file) { img.src = file; img.style.display = ''; missing.style.display = 'none'; }
    else { img.removeAttribute('src'); img.style.display = 'none'; missing.style.display = ''; }
  }
  function go(i) {
    i = Math.max(0, Math.min(n - 1, i));
    slider.value = i;
    label.textContent = 'Window from ' + windows[i].year + '  (' + (i + 1) + ' of ' + n + ')';
    show(3, windows[i].map3);
    show(4, windows[i].map4);
    document.getElementById('prev').disabled = i === 0;
    document.getElementById('next').disabled = i === n - 1;
  }
  slider.addEventListener('input', function () { go(+slider.value); });
  document.getElementById('prev').addEventListener('click', function () { go(+slider.value - 1); });
  document.getElementById('next').addEventListener('click', function () { go(+slider.value + 1); });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'ArrowLeft') go(+slider.value - 1);
    if (e.key === 'ArrowRight') go(+slider.value + 1);
  });
  var hidden = document.querySelectorAll('.js-only');
  for (var k = 0; k < hidden.length; k++) hidden[k].style.display = 'flex';
  go(0);
})();
)";

std::string js_string(const std::string& s) {
  // Our own names (digits, letters, '.'): nothing to escape but kept safe.
  std::string out = "\"";
  // Characters outside this set are dropped, not escaped, so no quote or angle bracket can end the
  // string or the script element early. A file name with a capital, a hyphen or an underscore
  // would lose it here and no longer match its file.
  for (char c : s)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.') out += c;
  return out + "\"";
}

// Writes both the image and the notice for a missing map and hides one of them, because the script
// switches between the two as the windows change. The ids carry the level, map3 and missing3 for
// level 3, and are the ones show looks up.
std::string figure(int level, const std::string& file) {
  std::string what = level == 3 ? "three-character classes" : "four-character subclasses";
  std::string n = std::to_string(level);
  std::string img =
      "<img id=\"map" + n + "\" alt=\"Map of the " + what + "\" width=\"1000\" height=\"760\"";
  std::string missing = "<div class=\"missing\" id=\"missing" + n + "\"";
  if (file.empty()) {
    // The src attribute is left out, not set to an empty name, in line with show, which removes it
    // when a window has no map.
    img += " style=\"display:none\">";
    missing += ">";
  } else {
    img += " src=\"" + xml_escape(file) + "\">";
    missing += " style=\"display:none\">";
  }
  missing += "No map file of this level for this window.</div>";
  return "<figure>" + img + missing + "<figcaption>IPC " + what + ", from vos" + n +
         "&lt;year&gt;.txt</figcaption></figure>\n";
}

}  // namespace

std::string index_page_html(const PageContent& page) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>tavix results</title>\n<style>";
  h += kStyle;
  h += "</style>\n</head>\n<body>\n<h1>tavix results</h1>\n";
  h += "<p class=\"where\">" + xml_escape(page.directory) + " \u00b7 " +
       std::to_string(page.windows.size()) +
       (page.windows.size() == 1 ? " window with map files" : " windows with map files") + "</p>\n";

  h += "<h2>Diversity</h2>\n";
  if (!page.diversity_svg.empty()) {
    h += "<img src=\"" + xml_escape(page.diversity_svg) +
         "\" alt=\"Rao-Stirling diversity by window\" width=\"900\" height=\"480\">\n";
  } else {
    h += "<p class=\"missing\">No rao.dbf in this directory.</p>\n";
  }

  h += "<h2>Maps</h2>\n";
  if (page.windows.empty()) {
    h += "<p class=\"missing\">No map files (vos3&lt;year&gt;.txt, vos4&lt;year&gt;.txt) in this "
         "directory.</p>\n";
  } else {
    const PageWindow& first = page.windows.front();
    // The slider counts array indexes, not years: with 12 windows it runs from 0 to 11. The
    // subtraction cannot wrap around, since this branch has at least one window.
    h += "<div class=\"controls js-only\">"
         "<button id=\"prev\" type=\"button\">\u25c0 Previous</button>"
         "<input id=\"window\" type=\"range\" min=\"0\" max=\"" +
         std::to_string(page.windows.size() - 1) +
         "\" value=\"0\" aria-label=\"window\">"
         "<button id=\"next\" type=\"button\">Next \u25b6</button>"
         "<span id=\"window-label\">Window from " +
         xml_escape(first.year) + "</span></div>\n";
    h += "<div class=\"maps\">\n";
    h += figure(3, first.map3_svg);
    h += figure(4, first.map4_svg);
    h += "</div>\n";

    h += "<h2>All pictures</h2>\n<table>\n<tr><th>window from</th><th>classes</th>"
         "<th>subclasses</th></tr>\n";
    for (const PageWindow& w : page.windows) {
      // An empty name means that the window has no map of that level, and gives a dash in place of
      // a link.
      auto cell = [](const std::string& f) {
        return f.empty() ? std::string("<td>\u2014</td>")
                         : "<td><a href=\"" + xml_escape(f) + "\">" + xml_escape(f) + "</a></td>";
      };
      h += "<tr><td>" + xml_escape(w.year) + "</td>" + cell(w.map3_svg) + cell(w.map4_svg) +
           "</tr>\n";
    }
    h += "</table>\n";

    // The entries keep the order of page.windows, so index 0 is the window whose maps the figures
    // above already show, and the script's closing go(0) agrees with the markup. The comma after
    // the last entry adds no element to a JavaScript array.
    h += "<script>\nvar windows = [\n";
    for (const PageWindow& w : page.windows)
      h += "  {year: " + js_string(w.year) + ", map3: " + js_string(w.map3_svg) +
           ", map4: " + js_string(w.map4_svg) + "},\n";
    h += "];\n";
    h += kScript;
    h += "</script>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace tavix::view
