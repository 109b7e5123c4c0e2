// The index page: the diversity chart and the maps, one window at a time,
// and the change between two windows.
#include "view/indexpage.h"

#include <cstdio>

#include "view/svg.h"

namespace tavix::view {
namespace {

constexpr const char* kStyle = R"(
body{font-family:'DejaVu Sans','Liberation Sans',Arial,Helvetica,sans-serif;margin:24px 32px;
color:#222;background:#f4f4f4}
h1{font-size:26px;margin:0 0 4px}
h2{font-size:19px;margin:16px 0 8px}
.where{color:#555;margin:0 0 8px}
.notes p{margin:4px 0;color:#555;font-size:14px}
.notes .stale{color:#8a4b00}
#chart svg{display:block;width:640px;max-width:100%;height:auto;background:#fff;
border:1px solid #ddd}
#chart .point.current{stroke:#222222;stroke-width:2}
.controls{display:flex;align-items:center;gap:12px;margin:0 0 12px;flex-wrap:wrap}
.controls input[type=range]{flex:0 1 420px}
.controls button,.controls select{font-size:15px;padding:4px 12px}
#window-label{font-size:17px;font-weight:bold;margin:0 0 10px}
.top{display:flex;flex-wrap:wrap;gap:8px 32px;align-items:flex-start;margin-bottom:12px}
.intro{flex:1 1 480px;min-width:0}
.chart-box{flex:0 1 640px;min-width:0}
.maps{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
figure{margin:0;flex:1 1 560px;max-width:1000px;min-width:0}
figure object,figure svg{display:block;width:100%;height:auto;aspect-ratio:1000/760;
background:#fff;border:1px solid #ddd}
figcaption{color:#555;font-size:14px;margin-top:4px}
.missing{padding:40px;background:#fff;border:1px dashed #bbb;color:#777}
table{border-collapse:collapse;background:#fff}
td,th{border:1px solid #ddd;padding:3px 10px;text-align:left}
td.num{text-align:right}
.changes{display:flex;flex-wrap:wrap;gap:16px;margin-top:12px}
.changes table{font-size:13px}
.js-only{display:none}
)";

constexpr const char* kScript = R"(
(function () {
  var n = windows.length;
  if (n === 0) return;
  var slider = document.getElementById('window');
  var label = document.getElementById('window-label');
  var compare = document.getElementById('compare');
  var partner = document.getElementById('compare-with');
  var chart = document.getElementById('chart');
  var marker = chart ? chart.querySelector('#chart-marker') : null;
  var current = 0;
  var SVGNS = document.getElementById('diff3').namespaceURI;

  function show(level, file) {
    var obj = document.getElementById('map' + level);
    var missing = document.getElementById('missing' + level);
    if (file) {
      if (obj.getAttribute('data') !== file) obj.setAttribute('data', file);
      obj.style.display = ''; missing.style.display = 'none';
    } else {
      obj.style.display = 'none'; missing.style.display = '';
    }
  }

  function markChart(year) {
    if (!marker) return;
    var picks = chart.querySelectorAll('.pick'), shown = false;
    for (var k = 0; k < picks.length; k++) {
      if (+picks[k].getAttribute('data-year') === +year) {
        marker.setAttribute('x', picks[k].getAttribute('x'));
        shown = true;
      }
    }
    marker.style.display = shown ? '' : 'none';
    var points = chart.querySelectorAll('.point');
    for (var p = 0; p < points.length; p++) {
      var on = +points[p].getAttribute('data-year') === +year;
      points[p].classList.toggle('current', on);
      points[p].setAttribute('r', on ? 6 : 3.6);
    }
  }

  function el(name, attrs, parent) {
    var e = document.createElementNS(SVGNS, name);
    for (var a in attrs) e.setAttribute(a, attrs[a]);
    if (parent) parent.appendChild(e);
    return e;
  }
  function num(v) { return v < 0 ? 'absent' : String(+v.toFixed(4)); }
  var KINDS = [
    ['gained', '#1b7a2e', 'gained (absent before)'], ['grown', '#7cc47f', 'grown'],
    ['shrunk', '#ef8a80', 'shrunk'], ['lost', '#b3261e', 'lost (absent now)']];
  var COLOUR = {}; for (var q = 0; q < KINDS.length; q++) COLOUR[KINDS[q][0]] = KINDS[q][1];

  // The change from window a to window b of one level, on the base map.
  function drawDiff(li, a, b) {
    var L = levels[li], svg = document.getElementById('diff' + (li + 3));
    var cap = document.getElementById('diffcap' + (li + 3));
    var table = document.getElementById('changes' + (li + 3));
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    table.innerHTML = '';
    var what = li === 0 ? 'classes' : 'subclasses';
    el('rect', {x: 0, y: 0, width: 1000, height: 760, fill: '#ffffff'}, svg);
    var title = el('text', {x: 24, y: 34, 'font-size': 21, 'font-weight': 'bold', fill: '#222'}, svg);
    title.textContent = 'IPC ' + what + ': ' + windows[a].label + ' \u2192 ' + windows[b].label;
    var wa = L.weights[a], wb = L.weights[b];
    if (!wa || !wb) {
      var t = el('text', {x: 500, y: 380, 'text-anchor': 'middle', fill: '#777'}, svg);
      t.textContent = 'No map file of this level for one of the two windows';
      cap.textContent = '';
      return;
    }
    var ca = L.counts[a], cb = L.counts[b];
    var tally = {gained: 0, grown: 0, shrunk: 0, lost: 0}, items = [];
    var faint = el('g', {fill: '#9e9e9e', 'fill-opacity': 0.4}, svg);
    for (var k = 0; k < L.classes.length; k++) {
      var c = L.classes[k], x = wa[k], y = wb[k], kind = null, d = 0;
      if (x < 0 && y < 0) { el('circle', {cx: c.x, cy: c.y, r: 1.5}, faint); continue; }
      if (x < 0) { kind = 'gained'; d = y; }
      else if (y < 0) { kind = 'lost'; d = x; }
      else if (y > x + 1e-9) { kind = 'grown'; d = y - x; }
      else if (y < x - 1e-9) { kind = 'shrunk'; d = x - y; }
      if (kind) tally[kind]++;
      items.push({c: c, kind: kind, d: d, x: x, y: y, na: ca ? ca[k] : -1, nb: cb ? cb[k] : -1});
    }
    items.sort(function (p, r) { return r.d - p.d; });
    var g = el('g', {stroke: '#ffffff', 'stroke-width': 0.8}, svg);
    for (var i = 0; i < items.length; i++) {
      var it = items[i];
      var rad = it.kind ? Math.max(2.5, L.maxRadius * Math.sqrt(Math.min(it.d / L.maxWeight, 1))) : 2;
      var circle = el('circle', {cx: it.c.x, cy: it.c.y, r: rad.toFixed(1),
        fill: it.kind ? COLOUR[it.kind] : '#bdbdbd', 'fill-opacity': it.kind ? 0.85 : 0.6,
        'class': 'change ' + (it.kind || 'same'), 'data-id': it.c.id}, g);
      var tip = (it.c.label || 'id ' + it.c.id) + ' (' + (it.c.code ? it.c.code + ', ' : '') +
        'id ' + it.c.id + '): weight ' + num(it.x) + ' \u2192 ' + num(it.y);
      if (it.na >= 0 && it.nb >= 0) tip += ', count ' + it.na + ' \u2192 ' + it.nb;
      el('title', {}, circle).textContent = tip + ' \u2014 ' + (it.kind || 'unchanged');
    }
    var lx = 24, parts = [];
    for (var s = 0; s < KINDS.length; s++) {
      el('rect', {x: lx, y: 48, width: 12, height: 12, rx: 3, fill: KINDS[s][1]}, svg);
      var lt = el('text', {x: lx + 18, y: 58.5, 'font-size': 12, fill: '#333'}, svg);
      lt.textContent = tally[KINDS[s][0]] + ' ' + KINDS[s][2];
      lx += 22 + lt.getComputedTextLength() + 18;
      parts.push(tally[KINDS[s][0]] + ' ' + KINDS[s][0]);
    }
    cap.textContent = 'IPC ' + what + ', ' + parts.join(', ') +
      '; bubble area proportional to the change of the normalised weight';
    // The largest changes as a table.
    var rows = items.filter(function (p) { return p.kind; }).slice(0, 12);
    var html = '<tr><th colspan="5">Largest changes, ' + what + '</th></tr>' +
      '<tr><th>class</th><th>code</th><th>' + windows[a].label + '</th><th>' +
      windows[b].label + '</th><th>change</th></tr>';
    for (var r = 0; r < rows.length; r++) {
      var row = rows[r];
      html += '<tr><td></td><td></td><td class="num">' + num(row.x) + '</td><td class="num">' +
        num(row.y) + '</td><td>' + row.kind + '</td></tr>';
    }
    table.innerHTML = html;
    // Labels and codes are text, never markup.
    var cells = table.querySelectorAll('tr');
    for (var m = 0; m < rows.length; m++) {
      cells[m + 2].children[0].textContent = rows[m].c.label || 'id ' + rows[m].c.id;
      cells[m + 2].children[1].textContent = rows[m].c.code;
    }
  }

  function comparing() { return compare.checked && +partner.value !== current; }

  function refresh() {
    var on = compare.checked;
    document.getElementById('maps').style.display = on ? 'none' : '';
    document.getElementById('diffs').style.display = on ? '' : 'none';
    document.getElementById('changes').style.display = on ? '' : 'none';
    if (on) { drawDiff(0, +partner.value, current); drawDiff(1, +partner.value, current); }
  }

  function go(i) {
    i = Math.max(0, Math.min(n - 1, i));
    current = i;
    slider.value = i;
    label.textContent = 'Window ' + windows[i].label + '  (' + (i + 1) + ' of ' + n + ')';
    show(3, windows[i].map3);
    show(4, windows[i].map4);
    document.getElementById('prev').disabled = i === 0;
    document.getElementById('next').disabled = i === n - 1;
    markChart(windows[i].year);
    refresh();
  }

  slider.addEventListener('input', function () { go(+slider.value); });
  document.getElementById('prev').addEventListener('click', function () { go(current - 1); });
  document.getElementById('next').addEventListener('click', function () { go(current + 1); });
  compare.addEventListener('change', refresh);
  partner.addEventListener('change', refresh);
  document.addEventListener('keydown', function (e) {
    // The slider and the list step themselves; a second step here would skip a window.
    var t = e.target;
    if (t === slider || t === partner) return;
    if (e.key === 'ArrowLeft') { go(current - 1); e.preventDefault(); }
    if (e.key === 'ArrowRight') { go(current + 1); e.preventDefault(); }
  });
  if (chart) {
    chart.addEventListener('click', function (e) {
      var t = e.target.closest ? e.target.closest('[data-year]') : null;
      if (!t) return;
      for (var k = 0; k < n; k++)
        if (+windows[k].year === +t.getAttribute('data-year')) { go(k); return; }
    });
  }
  var hidden = document.querySelectorAll('.js-only');
  for (var k = 0; k < hidden.length; k++) hidden[k].style.display = 'flex';
  window.tavixView = {go: go, current: function () { return current; }, comparing: comparing};
  go(0);
})();
)";

std::string figure(int level, const std::string& file) {
  std::string what = level == 3 ? "three-character classes" : "four-character subclasses";
  std::string n = std::to_string(level);
  std::string obj =
      "<object id=\"map" + n + "\" type=\"image/svg+xml\" width=\"1000\" height=\"760\"";
  std::string missing = "<div class=\"missing\" id=\"missing" + n + "\"";
  if (file.empty()) {
    obj += " style=\"display:none\">";
    missing += ">";
  } else {
    obj += " data=\"" + xml_escape(file) + "\">";
    missing += " style=\"display:none\">";
  }
  obj += "Map of the " + what + "</object>";
  missing += "No map file of this level for this window.</div>";
  return "<figure id=\"fig" + n + "\">" + obj + missing + "<figcaption>IPC " + what + ", from vos" +
         n + "&lt;year&gt;.txt; the pointer on a bubble shows its label, code, weight and count" +
         "</figcaption></figure>\n";
}

std::string number(double v) {
  if (v < 0) return "-1";
  return fmt(v, 4);
}

std::string number_list(const std::vector<double>& values) {
  if (values.empty()) return "null";
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + number(values[i]);
  return out + "]";
}

std::string level_data(const PageLevel& l) {
  std::string out = "{maxRadius: " + fmt(l.max_radius, 2) + ", maxWeight: " + fmt(l.max_weight, 4) +
                    ",\n classes: [";
  for (size_t i = 0; i < l.classes.size(); ++i) {
    const PageClass& c = l.classes[i];
    out += std::string(i ? ",\n  " : "\n  ") + "{id: " + std::to_string(c.id) +
           ", x: " + fmt(c.x, 1) + ", y: " + fmt(c.y, 1) + ", label: " + js_string(c.label) +
           ", code: " + js_string(c.code) + "}";
  }
  out += "],\n weights: [";
  for (size_t w = 0; w < l.weights.size(); ++w)
    out += std::string(w ? ",\n  " : "\n  ") + number_list(l.weights[w]);
  out += "],\n counts: [";
  for (size_t w = 0; w < l.counts.size(); ++w)
    out += std::string(w ? ",\n  " : "\n  ") + number_list(l.counts[w]);
  return out + "]}";
}

}  // namespace

std::string js_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      // Kept out of the script's text: no "</script>" or "<!--" can form.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string index_page_html(const PageContent& page) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>tavix results</title>\n<style>";
  h += kStyle;
  h += "</style>\n</head>\n<body>\n<h1>tavix results</h1>\n";
  std::string count =
      std::to_string(page.windows.size()) + (page.windows.size() == 1 ? " window" : " windows");
  if (!page.windows.empty())
    count += ", " + page.windows.front().label +
             (page.windows.size() > 1 ? " to " + page.windows.back().label : "");
  // The introduction and the controls beside the chart, so that the maps
  // begin high on a wide screen.
  h += "<div class=\"top\">\n<div class=\"intro\">\n";
  h += "<p class=\"where\">" + xml_escape(page.directory) + " \u00b7 <span id=\"window-count\">" +
       xml_escape(count) + "</span></p>\n";
  h += "<div class=\"notes\">\n";
  if (!page.span_text.empty()) h += "<p id=\"span\">" + xml_escape(page.span_text) + "</p>\n";
  for (const std::string& note : page.notes)
    h += "<p class=\"" + std::string(note.rfind("Left out", 0) == 0 ? "stale" : "note") + "\">" +
         xml_escape(note) + "</p>\n";
  h += "</div>\n<h2>Maps</h2>\n";
  if (page.windows.empty()) {
    h += "<p class=\"missing\">No map files of the last run (vos3&lt;year&gt;.txt, "
         "vos4&lt;year&gt;.txt) in this directory.</p>\n";
  } else {
    const PageWindow& first = page.windows.front();
    h += "<div class=\"controls js-only\">"
         "<button id=\"prev\" type=\"button\">\u25c0 Previous</button>"
         "<input id=\"window\" type=\"range\" min=\"0\" max=\"" +
         std::to_string(page.windows.size() - 1) +
         "\" value=\"0\" aria-label=\"window\">"
         "<button id=\"next\" type=\"button\">Next \u25b6</button></div>\n"
         "<p id=\"window-label\">Window " +
         xml_escape(first.label) + "</p>\n";
    h += "<div class=\"controls js-only\"><label><input id=\"compare\" type=\"checkbox\"> "
         "Show the change from</label><select id=\"compare-with\" aria-label=\"compare with\">";
    for (size_t i = 0; i < page.windows.size(); ++i)
      h += "<option value=\"" + std::to_string(i) + "\">" + xml_escape(page.windows[i].label) +
           "</option>";
    h += "</select><span>to the window shown (classes gained, lost, grown, shrunk)</span></div>\n";
  }
  h += "</div>\n<div class=\"chart-box\">\n<h2>Diversity</h2>\n";
  if (!page.diversity_inline.empty()) {
    h += "<div id=\"chart\">" + page.diversity_inline + "</div>\n";
    h += "<p class=\"where\">A click on the chart goes to that window; the picture alone: <a "
         "href=\"" +
         xml_escape(page.diversity_svg) + "\">" + xml_escape(page.diversity_svg) + "</a></p>\n";
  } else {
    h += "<p class=\"missing\">No rao.dbf in this directory.</p>\n";
  }
  h += "</div>\n</div>\n";

  if (!page.windows.empty()) {
    const PageWindow& first = page.windows.front();
    h += "<div class=\"maps\" id=\"maps\">\n";
    h += figure(3, first.map3_svg);
    h += figure(4, first.map4_svg);
    h += "</div>\n";
    h += "<div class=\"maps\" id=\"diffs\" style=\"display:none\">\n";
    for (const char* n : {"3", "4"})
      h += std::string("<figure><svg id=\"diff") + n +
           "\" viewBox=\"0 0 1000 760\" width=\"1000\" "
           "height=\"760\" font-family=\"'DejaVu Sans','Liberation Sans',Arial,sans-serif\">"
           "</svg><figcaption id=\"diffcap" +
           n + "\"></figcaption></figure>\n";
    h += "</div>\n<div class=\"changes\" id=\"changes\" style=\"display:none\">"
         "<table id=\"changes3\"></table><table id=\"changes4\"></table></div>\n";

    h += "<h2>All pictures</h2>\n<table>\n<tr><th>window</th><th>classes</th>"
         "<th>subclasses</th></tr>\n";
    for (const PageWindow& w : page.windows) {
      auto cell = [](const std::string& f) {
        return f.empty() ? std::string("<td>\u2014</td>")
                         : "<td><a href=\"" + xml_escape(f) + "\">" + xml_escape(f) + "</a></td>";
      };
      h += "<tr><td>" + xml_escape(w.label) + "</td>" + cell(w.map3_svg) + cell(w.map4_svg) +
           "</tr>\n";
    }
    h += "</table>\n";

    h += "<script>\nvar windows = [\n";
    for (const PageWindow& w : page.windows)
      h += "  {year: " + js_string(w.year) + ", label: " + js_string(w.label) +
           ", map3: " + js_string(w.map3_svg) + ", map4: " + js_string(w.map4_svg) + "},\n";
    h += "];\nvar levels = [" + level_data(page.levels[0]) + ",\n" + level_data(page.levels[1]) +
         "];\n";
    h += kScript;
    h += "</script>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace tavix::view
