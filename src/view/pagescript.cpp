// The index page's script.
#include "view/pagescript.h"

namespace tavix::view {
namespace {

constexpr const char* kScript = R"(
(function () {
  'use strict';
  var D = tavixData, W = D.windows, n = W.length, LAY = D.layout;
  if (n === 0) return;
  // The namespace from the page's own SVG: the page names no address.
  var SVGNS = document.getElementById('map3').namespaceURI;
  function $(id) { return document.getElementById(id); }
  var state = {current: 0, found: null, pinned: false};

  function el(name, attrs, parent, text) {
    var e = document.createElementNS(SVGNS, name);
    for (var a in attrs) e.setAttribute(a, attrs[a]);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function colourOf(c) { var k = D.clusters.of[c]; return k ? k[0] : '#9c755f'; }
  function nameOf(c) { var k = D.clusters.of[c]; return k ? k[1] : 'cluster ' + c; }
  function what(li) { return li === 0 ? 'classes' : 'subclasses'; }
  function radius(L, w) {
    if (!(L.maxWeight > 0) || !(w > 0)) return LAY.minRadius;
    return Math.max(LAY.minRadius, L.maxRadius * Math.sqrt(Math.min(w / L.maxWeight, 1)));
  }
  function weightText(L, v) { return v < 0 ? 'absent' : v.toFixed(L.decimals); }
  function signed(L, v) { return (v > 0 ? '+' : v < 0 ? '-' : '') + Math.abs(v).toFixed(L.decimals); }
  function countText(v) { return String(+v.toFixed(4)); }
  function className(c) { return c.label || 'id ' + c.id; }
  function plural(k, one, many) { return k + ' ' + (k === 1 ? one : many); }

  // ---- the maps ----------------------------------------------------------

  function frame(svg, title, sub) {
    clear(svg);
    el('rect', {x: 0, y: 0, width: LAY.width, height: LAY.height, fill: '#ffffff'}, svg);
    el('text', {x: LAY.plotX, y: 34, 'class': 'title'}, svg, title);
    el('text', {x: LAY.plotX, y: 56, 'class': 'subtitle'}, svg, sub);
    el('rect', {x: LAY.plotX, y: LAY.plotY, width: LAY.plotW, height: LAY.plotH,
                fill: '#fbfbfb', stroke: '#dddddd', 'class': 'plot'}, svg);
  }

  function legend(svg, L) {
    var x = LAY.legendX, y = LAY.plotY + 14;
    el('text', {x: x, y: y, 'class': 'legend-title'}, svg,
       D.clusters.sections ? 'IPC section (cluster)' : 'Cluster');
    y += 12;
    var row = L.legend.length > 12 ? 19 : 22;
    var shown = L.legend.length <= LAY.legendRows ? L.legend.length : LAY.legendRows - 1;
    function entry(colour, opacity, name, cluster) {
      var g = el('g', {'class': 'legend-entry', 'data-cluster': cluster}, svg);
      el('rect', {x: x, y: y, width: 14, height: 14, rx: 3, fill: colour, 'fill-opacity': opacity}, g);
      el('text', {x: x + 22, y: y + 11.5, 'class': 'legend'}, g, name);
      y += row;
    }
    for (var i = 0; i < shown; i++) entry(colourOf(L.legend[i]), 0.8, nameOf(L.legend[i]), L.legend[i]);
    if (shown < L.legend.length) {
      el('text', {x: x + 22, y: y + 11.5, 'class': 'legend'}, svg,
         'and ' + (L.legend.length - shown) + ' more clusters');
      y += row;
    }
    entry('#9e9e9e', 0.4, 'absent in this window', D.clusters.absent);
    if (D.clusters.repeat) {
      el('text', {x: x, y: y + 10, 'class': 'legend-note'}, svg, 'colours repeat from the 21st cluster on');
      y += row;
    }
    if (!L.sizeKey.length) return;
    y += 18;
    el('text', {x: x, y: y, 'class': 'legend-title'}, svg, 'Normalised weight');
    y += 10;
    var biggest = radius(L, L.sizeKey[L.sizeKey.length - 1]), kx = x;
    L.sizeKey.forEach(function (k) {
      var r = radius(L, k);
      el('circle', {cx: kx + r, cy: y + biggest * 2 - r, r: r, fill: 'none', stroke: '#777777',
                    'class': 'key'}, svg);
      el('text', {x: kx + r, y: y + biggest * 2 + 16, 'class': 'legend', 'text-anchor': 'middle'},
         svg, String(+k.toFixed(2)));
      kx += 2 * r + 14;
    });
  }

  function sizeParts(w, li) {
    var parts = [];
    if (li === undefined) {
      if (w.empty) parts.push('empty window: no class present');
      if (w.patents !== null) parts.push(plural(w.patents, 'patent', 'patents'));
      if (w.records !== null) parts.push(plural(w.records, 'classification record', 'classification records'));
      for (var l = 0; l < 2; l++)
        if (w.listed[l] !== null) parts.push(w.present[l] + ' of ' + w.listed[l] + ' ' + what(l) + ' present');
    } else {
      parts.push(w.present[li] + ' of ' + w.listed[li] + ' ' + what(li) + ' present');
      if (w.patents !== null) parts.push(plural(w.patents, 'patent', 'patents'));
    }
    return parts;
  }

  function markFound(svg, li, weights) {
    var f = state.found;
    if (!f || f.li !== li) return;
    var L = D.levels[li], c = L.classes[f.k];
    var w = weights ? weights[f.k] : -1;
    var r = (w >= 0 ? radius(L, w) : LAY.minRadius) + 5;
    el('circle', {cx: c.x, cy: c.y, r: r.toFixed(1), fill: 'none', stroke: '#111111',
                  'stroke-width': 2.5, 'class': 'found-mark', 'data-id': c.id}, svg);
    el('text', {x: c.x, y: c.y - r - 5, 'text-anchor': 'middle', 'font-size': 13, 'font-weight': 'bold',
                fill: '#111111', stroke: '#ffffff', 'stroke-width': 3, 'paint-order': 'stroke',
                'class': 'found-label'}, svg, c.code || 'id ' + c.id);
  }

  function drawMap(svg, li, wi) {
    var L = D.levels[li], w = L.weights[wi], win = W[wi];
    svg.setAttribute('data-level', li);
    svg.setAttribute('data-window', wi);
    svg.removeAttribute('data-before');
    var head = 'IPC ' + what(li) + ' \u2014 window ' + win.label;
    if (!w) {
      frame(svg, head, 'no map file of this level for this window');
      el('text', {x: LAY.plotX + LAY.plotW / 2, y: LAY.plotY + LAY.plotH / 2, 'class': 'note',
                  'text-anchor': 'middle'}, svg, 'No map file of this level for this window');
      markFound(svg, li, null);
      return;
    }
    frame(svg, head, sizeParts(win, li).concat('bubble area proportional to the normalised weight')
          .join(' \u00b7 '));
    var order = [];
    for (var k = 0; k < L.classes.length; k++) order.push(k);
    order.sort(function (a, b) {
      var A = w[a] < 0, B = w[b] < 0;
      if (A !== B) return A ? -1 : 1;
      return (w[b] - w[a]) || (a - b);
    });
    var g = el('g', {'class': 'classes'}, svg);
    order.forEach(function (k) {
      var c = L.classes[k];
      if (w[k] < 0)
        el('circle', {cx: c.x, cy: c.y, r: LAY.minRadius, fill: '#9e9e9e', 'fill-opacity': 0.4,
                      'class': 'bubble absent', 'data-k': k, 'data-id': c.id}, g);
      else
        el('circle', {cx: c.x, cy: c.y, r: radius(L, w[k]).toFixed(2), fill: colourOf(c.cluster),
                      'fill-opacity': 0.8, stroke: '#ffffff', 'stroke-width': 0.8,
                      'class': 'bubble', 'data-k': k, 'data-id': c.id}, g);
    });
    var lg = el('g', {'class': 'labels', 'font-size': 12, fill: '#222222', 'text-anchor': 'middle',
                      stroke: '#ffffff', 'stroke-width': 3, 'stroke-linejoin': 'round',
                      'paint-order': 'stroke'}, svg);
    (L.labels[wi] || []).forEach(function (p) {
      var t = el('text', {x: p[1], y: p[2], 'class': 'label', 'data-id': L.classes[p[0]].id}, lg);
      if (p[3].length === 1) t.textContent = p[3][0];
      else p[3].forEach(function (line, i) {
        el('tspan', {x: p[1], dy: i === 0 ? 0 : LAY.linePx}, t, line);
      });
    });
    legend(svg, L);
    markFound(svg, li, w);
  }

  // ---- the tooltip -------------------------------------------------------

  var tip = $('tip'), tipText = $('tip-text');

  function describe(circle) {
    var svg = circle.ownerSVGElement, li = +svg.getAttribute('data-level');
    var wi = +svg.getAttribute('data-window'), k = +circle.getAttribute('data-k');
    var L = D.levels[li], c = L.classes[k], w = L.weights[wi], counts = L.counts[wi];
    var lines = [className(c), (c.code ? c.code + ' \u00b7 ' : '') + 'id ' + c.id];
    var before = svg.getAttribute('data-before');
    if (before !== null) {
      var a = +before, wa = L.weights[a], ca = L.counts[a];
      var x = wa[k] < 0 ? 0 : wa[k], y = w[k] < 0 ? 0 : w[k];
      lines.push('weight ' + weightText(L, wa[k]) + ' \u2192 ' + weightText(L, w[k]) +
                 ' (' + signed(L, y - x) + ')');
      if (ca && counts) lines.push('count ' + countText(ca[k]) + ' \u2192 ' + countText(counts[k]));
      lines.push(circle.getAttribute('data-kind'));
      return lines;
    }
    if (w[k] < 0) {
      lines[1] += ' \u00b7 absent in this window';
    } else {
      lines[1] += ' \u00b7 ' + nameOf(c.cluster);
      lines.push('weight ' + weightText(L, w[k]));
    }
    if (counts && counts[k] >= 0) lines.push('count ' + countText(counts[k]) + ' in window ' + W[wi].label);
    return lines;
  }

  function placeTip(x, y) {
    tip.style.display = 'block';
    var width = tip.offsetWidth, room = document.documentElement.clientWidth + window.scrollX;
    var left = x + 14;
    if (left + width > room - 8) left = Math.max(window.scrollX + 4, x - width - 14);
    tip.style.left = left + 'px';
    tip.style.top = (y + 14) + 'px';
  }

  function showTip(circle, x, y, pin) {
    clear(tipText);
    describe(circle).forEach(function (line, i) {
      var d = document.createElement('div');
      if (i === 0) d.className = 'head';
      d.textContent = line;
      tipText.appendChild(d);
    });
    state.pinned = !!pin;
    tip.classList.toggle('pinned', state.pinned);
    tip.setAttribute('data-id', circle.getAttribute('data-id'));
    placeTip(x, y);
  }

  function hideTip() {
    state.pinned = false;
    tip.classList.remove('pinned');
    tip.style.display = 'none';
  }

  function target(e) {
    var t = e.target;
    return t && t.closest ? t.closest('circle.bubble, circle.change') : null;
  }

  document.addEventListener('pointermove', function (e) {
    if (state.pinned || e.pointerType !== 'mouse') return;
    var c = target(e);
    if (c) showTip(c, e.pageX, e.pageY, false);
    else if (!tip.contains(e.target)) hideTip();
  });
  // A tap shows the tooltip pinned: a touch screen has no hover. A click
  // pins it as well; a click elsewhere, the close button or Esc let it go.
  document.addEventListener('pointerdown', function (e) {
    if (e.pointerType === 'mouse') return;
    var c = target(e);
    if (c) showTip(c, e.pageX, e.pageY, true);
  });
  document.addEventListener('click', function (e) {
    var c = target(e);
    if (c) { showTip(c, e.pageX, e.pageY, true); return; }
    if (!tip.contains(e.target)) hideTip();
  });
  $('tip-close').addEventListener('click', function (e) { e.stopPropagation(); hideTip(); });

  // ---- comparing two windows ----------------------------------------------

  var KINDS = [['gained', '#1b7a2e', 'gained (absent before)'], ['grown', '#7cc47f', 'grown'],
               ['shrunk', '#ef8a80', 'shrunk'], ['lost', '#b3261e', 'lost (absent now)']];
  var KIND_COLOUR = {};
  KINDS.forEach(function (q) { KIND_COLOUR[q[0]] = q[1]; });

  function changes(li, a, b) {
    var L = D.levels[li], wa = L.weights[a], wb = L.weights[b], items = [];
    var tally = {gained: 0, grown: 0, shrunk: 0, lost: 0, unchanged: 0, absent: 0};
    for (var k = 0; k < L.classes.length; k++) {
      var x = wa[k], y = wb[k];
      var before = x >= 0 ? x : null, after = y >= 0 ? y : null, kind;
      if (before === null && after === null) kind = 'absent';
      else if (before === null) kind = 'gained';
      else if (after === null) kind = 'lost';
      else if (after > before + 1e-9) kind = 'grown';
      else if (after < before - 1e-9) kind = 'shrunk';
      else kind = 'unchanged';
      tally[kind]++;
      items.push({k: k, kind: kind, before: before, after: after,
                  d: (after === null ? 0 : after) - (before === null ? 0 : before)});
    }
    items.sort(function (p, q) { return Math.abs(q.d) - Math.abs(p.d) || p.k - q.k; });
    return {items: items, tally: tally};
  }

  function placeChangeLabels(svg, L, items) {
    var g = el('g', {'class': 'change-labels', 'font-size': 12, fill: '#222222', stroke: '#ffffff',
                     'stroke-width': 3, 'stroke-linejoin': 'round', 'paint-order': 'stroke',
                     'text-anchor': 'middle'}, svg);
    var placed = [], plot = {x0: LAY.plotX + 2, y0: LAY.plotY + 2,
                             x1: LAY.plotX + LAY.plotW - 2, y1: LAY.plotY + LAY.plotH - 2};
    // The twenty largest changes are tried, as many labelled as fit.
    var shown = 0;
    for (var i = 0; i < items.length && i < 20 && shown < 12; i++) {
      var it = items[i];
      if (it.kind === 'absent' || it.kind === 'unchanged') continue;
      var c = L.classes[it.k], r = it.r;
      var text = (c.code ? c.code + ' ' : '') + signed(L, it.d);
      var t = el('text', {x: c.x, y: c.y, 'class': 'change-label', 'data-id': c.id}, g, text);
      var box = t.getBBox(), h = box.height, ok = false;
      var spots = [[c.x, c.y - r - 4], [c.x, c.y + r + h], [c.x + r + 4 + box.width / 2, c.y + h / 3],
                   [c.x - r - 4 - box.width / 2, c.y + h / 3]];
      for (var s = 0; s < spots.length && !ok; s++) {
        var bx = {x0: spots[s][0] - box.width / 2 - 1, x1: spots[s][0] + box.width / 2 + 1,
                  y0: spots[s][1] - h * 0.8 - 1, y1: spots[s][1] + h * 0.2 + 1};
        if (bx.x0 < plot.x0 || bx.x1 > plot.x1 || bx.y0 < plot.y0 || bx.y1 > plot.y1) continue;
        var free = placed.every(function (p) {
          return bx.x1 <= p.x0 || p.x1 <= bx.x0 || bx.y1 <= p.y0 || p.y1 <= bx.y0;
        });
        if (!free) continue;
        t.setAttribute('x', spots[s][0]);
        t.setAttribute('y', spots[s][1]);
        placed.push(bx);
        ok = true;
      }
      if (ok) shown++; else g.removeChild(t);
    }
  }

  function drawChange(svg, li, a, b) {
    var L = D.levels[li];
    svg.setAttribute('data-level', li);
    svg.setAttribute('data-window', b);
    svg.setAttribute('data-before', a);
    var head = 'Change of the IPC ' + what(li) + ': ' + W[a].label + ' \u2192 ' + W[b].label;
    var table = $('changes'), cap = $('change-cap');
    table.innerHTML = '';
    if (!L.weights[a] || !L.weights[b]) {
      frame(svg, head, 'no map file of this level for one of the two windows');
      cap.textContent = '';
      return;
    }
    frame(svg, head, 'bubble area proportional to the change of the normalised weight');
    // Largest first, so that the small changes lie on top and none hides another.
    var ch = changes(li, a, b), items = ch.items, tally = ch.tally;
    var faint = el('g', {fill: '#9e9e9e', 'fill-opacity': 0.45}, svg);
    var g = el('g', {stroke: '#ffffff', 'stroke-width': 0.8}, svg);
    items.forEach(function (it) {
      var c = L.classes[it.k], changed = it.kind !== 'absent' && it.kind !== 'unchanged';
      it.r = changed ? Math.max(2.5, radius(L, Math.abs(it.d))) : 2;
      el('circle', {cx: c.x, cy: c.y, r: it.r.toFixed(1),
                    fill: changed ? KIND_COLOUR[it.kind] : '#bdbdbd',
                    'fill-opacity': changed ? 0.85 : 0.6, 'class': 'change ' + it.kind,
                    'data-k': it.k, 'data-id': c.id, 'data-kind': it.kind}, changed ? g : faint);
    });
    placeChangeLabels(svg, L, items);
    var y = LAY.plotY + 14, x = LAY.legendX, parts = [];
    el('text', {x: x, y: y, 'class': 'legend-title'}, svg, 'Change');
    y += 12;
    KINDS.forEach(function (q) {
      el('rect', {x: x, y: y, width: 14, height: 14, rx: 3, fill: q[1]}, svg);
      el('text', {x: x + 22, y: y + 11.5, 'class': 'legend'}, svg, tally[q[0]] + ' ' + q[2]);
      parts.push(tally[q[0]] + ' ' + q[0]);
      y += 22;
    });
    el('rect', {x: x, y: y, width: 14, height: 14, rx: 3, fill: '#bdbdbd'}, svg);
    el('text', {x: x + 22, y: y + 11.5, 'class': 'legend'}, svg,
       tally.unchanged + ' unchanged, ' + tally.absent + ' absent in both');
    markFound(svg, li, L.weights[b]);
    cap.textContent = 'IPC ' + what(li) + ', ' + parts.join(', ') + ', ' + tally.unchanged +
      ' unchanged; bubble area proportional to the change of the normalised weight; ' +
      'labels on the largest changes';
    // The largest changes as a table; labels and codes are text, never markup.
    var rows = items.filter(function (p) { return p.kind !== 'absent' && p.kind !== 'unchanged'; })
                    .slice(0, 15);
    function row(cells, tag, nums) {
      var tr = document.createElement('tr');
      cells.forEach(function (text, i) {
        var td = document.createElement(tag);
        td.textContent = text;
        if (nums && nums.indexOf(i) >= 0) td.className = 'num';
        tr.appendChild(td);
      });
      table.appendChild(tr);
    }
    var title = document.createElement('caption');
    title.textContent = 'The largest changes of the IPC ' + what(li) + ', weights to ' +
      L.decimals + ' decimals (absent counts as 0 in the difference)';
    table.appendChild(title);
    row(['class', 'code', 'before: ' + W[a].label, 'after: ' + W[b].label, 'difference', 'change'],
        'th', [2, 3, 4]);
    rows.forEach(function (p) {
      var c = L.classes[p.k];
      row([className(c), c.code, p.before === null ? 'absent' : p.before.toFixed(L.decimals),
           p.after === null ? 'absent' : p.after.toFixed(L.decimals), signed(L, p.d), p.kind],
          'td', [2, 3, 4]);
    });
  }

  function compareLevel() { return $('compare-level4').checked ? 1 : 0; }
  function comparing() { return $('compare').checked; }

  function drawCompare() {
    var a = +$('compare-with').value, b = state.current, li = compareLevel();
    drawMap($('before'), li, a);
    drawMap($('after'), li, b);
    $('before-cap').textContent = 'Before: window ' + W[a].label;
    $('after-cap').textContent = 'After: window ' + W[b].label + ' (the window shown)';
    drawChange($('change'), li, a, b);
  }

  // ---- finding a class -----------------------------------------------------

  var findBox = $('find'), results = $('find-results');
  var catalogue = [];
  D.levels.forEach(function (L, li) {
    L.classes.forEach(function (c, k) {
      catalogue.push({li: li, k: k, code: (c.code || '').toUpperCase(), label: c.label.toLowerCase()});
    });
  });

  function matches(query) {
    var q = query.trim();
    if (!q) return [];
    var up = q.toUpperCase(), low = q.toLowerCase(), exact = [], start = [], inside = [];
    catalogue.forEach(function (e) {
      if (e.code && e.code === up) exact.push(e);
      else if (e.code && e.code.indexOf(up) === 0) start.push(e);
      else if (e.label.indexOf(low) >= 0) inside.push(e);
    });
    return exact.concat(start, inside).slice(0, 12);
  }

  function showMatches() {
    clear(results);
    var found = matches(findBox.value);
    if (!found.length && findBox.value.trim()) {
      var none = document.createElement('span');
      none.textContent = 'No class has that code or words in its label.';
      results.appendChild(none);
    }
    found.forEach(function (e) {
      var c = D.levels[e.li].classes[e.k], b = document.createElement('button');
      b.type = 'button';
      b.textContent = (c.code ? c.code + '  ' : '') + className(c) + ' (' + what(e.li).slice(0, -2) + ')';
      b.addEventListener('click', function () { choose(e.li, e.k); });
      results.appendChild(b);
    });
    return found;
  }

  function drawFound() {
    var f = state.found, box = $('found'), svg = $('found-chart');
    if (!f) { box.style.display = 'none'; return; }
    box.style.display = 'block';
    var L = D.levels[f.li], c = L.classes[f.k];
    $('found-name').textContent = (c.code ? c.code + ' ' : '') + className(c) + ' (id ' + c.id +
      ', ' + what(f.li).slice(0, -2) + '): its weight in every window, marked on every map';
    clear(svg);
    var w = 520, h = 150, x0 = 54, x1 = w - 14, y0 = 14, y1 = h - 30, top = 0;
    L.weights.forEach(function (ws) { if (ws && ws[f.k] > top) top = ws[f.k]; });
    if (!(top > 0)) top = 1;
    function X(i) { return n === 1 ? (x0 + x1) / 2 : x0 + (x1 - x0) * i / (n - 1); }
    function Y(v) { return y1 - (y1 - y0) * v / top; }
    el('rect', {x: 0, y: 0, width: w, height: h, fill: '#ffffff'}, svg);
    el('line', {x1: x0, y1: y1, x2: x1, y2: y1, stroke: '#888888'}, svg);
    el('line', {x1: x0, y1: y0, x2: x0, y2: y1, stroke: '#888888'}, svg);
    el('text', {x: x0 - 6, y: y1 + 4, 'text-anchor': 'end', 'font-size': 11}, svg, '0');
    el('text', {x: x0 - 6, y: y0 + 4, 'text-anchor': 'end', 'font-size': 11}, svg, top.toFixed(L.decimals));
    el('text', {x: x0, y: h - 10, 'font-size': 11}, svg, W[0].label);
    el('text', {x: x1, y: h - 10, 'font-size': 11, 'text-anchor': 'end'}, svg, W[n - 1].label);
    el('rect', {x: X(state.current) - 4, y: y0, width: 8, height: y1 - y0, fill: '#ffd54f',
                'fill-opacity': 0.5, 'class': 'found-current'}, svg);
    var run = [];
    function flush() {
      if (run.length > 1) el('polyline', {points: run.join(' '), fill: 'none', stroke: '#4e79a7',
                                          'stroke-width': 2}, svg);
      run = [];
    }
    for (var i = 0; i < n; i++) {
      var ws = L.weights[i];
      if (!ws || ws[f.k] < 0) { flush(); continue; }
      run.push(X(i).toFixed(1) + ',' + Y(ws[f.k]).toFixed(1));
    }
    flush();
    for (var j = 0; j < n; j++) {
      if (!L.weights[j]) continue;
      var v = L.weights[j][f.k];
      var p = el('circle', {cx: X(j), cy: Y(v < 0 ? 0 : v), r: j === state.current ? 5 : 3.2,
                            fill: v < 0 ? '#ffffff' : '#4e79a7', stroke: v < 0 ? '#9e9e9e' : '#ffffff',
                            'class': 'found-point' + (v < 0 ? ' absent' : ''), 'data-window': j}, svg);
      var counts = L.counts[j];
      el('title', {}, p, 'window ' + W[j].label + ': ' + (v < 0 ? 'absent' : 'weight ' + v.toFixed(L.decimals)) +
         (counts && counts[f.k] >= 0 ? ', count ' + countText(counts[f.k]) : ''));
    }
  }

  function choose(li, k) {
    state.found = {li: li, k: k};
    clear(results);
    drawAll();
  }

  findBox.addEventListener('input', showMatches);
  findBox.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter') return;
    var found = showMatches();
    if (found.length) choose(found[0].li, found[0].k);
    e.preventDefault();
  });
  $('found-clear').addEventListener('click', function () { state.found = null; drawAll(); });
  $('found-chart').addEventListener('click', function (e) {
    var p = e.target.closest ? e.target.closest('[data-window]') : null;
    if (p) go(+p.getAttribute('data-window'));
  });

  // ---- the chart, the table, stepping --------------------------------------

  var slider = $('window'), partner = $('compare-with');

  function markChart(year) {
    [].forEach.call(document.querySelectorAll('.chart svg'), function (chart) {
      var marker = chart.querySelector('.marker'), shown = false;
      if (!marker) return;
      [].forEach.call(chart.querySelectorAll('.pick'), function (p) {
        if (+p.getAttribute('data-year') === +year) {
          marker.setAttribute('x', p.getAttribute('x'));
          shown = true;
        }
      });
      marker.style.display = shown ? '' : 'none';
      [].forEach.call(chart.querySelectorAll('.point'), function (p) {
        var on = +p.getAttribute('data-year') === +year;
        p.classList.toggle('current', on);
        p.setAttribute('r', on ? 6 : 3.6);
      });
    });
  }

  function markTable(i) {
    [].forEach.call(document.querySelectorAll('#windows tbody tr'), function (tr) {
      tr.classList.toggle('current', +tr.getAttribute('data-window') === i);
    });
  }

  function drawAll() {
    var i = state.current;
    drawMap($('map3'), 0, i);
    drawMap($('map4'), 1, i);
    var on = comparing();
    $('maps').style.display = on ? 'none' : '';
    $('compare-view').style.display = on ? '' : 'none';
    if (on) drawCompare();
    drawFound();
  }

  function go(i) {
    i = Math.max(0, Math.min(n - 1, i));
    state.current = i;
    slider.value = i;
    $('window-label').textContent = 'Window ' + W[i].label + '  (' + (i + 1) + ' of ' + n + ')';
    $('window-size').textContent = sizeParts(W[i]).join(' \u00b7 ');
    $('prev').disabled = i === 0;
    $('next').disabled = i === n - 1;
    markChart(W[i].year);
    markTable(i);
    hideTip();
    drawAll();
  }

  slider.addEventListener('input', function () { go(+slider.value); });
  $('prev').addEventListener('click', function () { go(state.current - 1); });
  $('next').addEventListener('click', function () { go(state.current + 1); });
  $('compare').addEventListener('change', drawAll);
  partner.addEventListener('change', drawAll);
  $('compare-level3').addEventListener('change', drawAll);
  $('compare-level4').addEventListener('change', drawAll);
  // The chart and its zoom are on the page only when there is a rao.dbf.
  var zoom = $('zoom');
  if (zoom) zoom.addEventListener('change', function () {
    $('chart-full').style.display = zoom.checked ? 'none' : '';
    $('chart-zoom').style.display = zoom.checked ? '' : 'none';
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') { hideTip(); return; }
    // The slider, the list and the level buttons step themselves, a text box
    // takes the arrows for its text: a second step here would skip a window.
    var t = e.target, tag = t && t.tagName ? t.tagName.toUpperCase() : '';
    if (tag === 'SELECT' || tag === 'TEXTAREA') return;
    if (tag === 'INPUT' && t.type !== 'checkbox' && t.type !== 'button') return;
    if (e.key === 'ArrowLeft') { go(state.current - 1); e.preventDefault(); }
    if (e.key === 'ArrowRight') { go(state.current + 1); e.preventDefault(); }
  });
  [].forEach.call(document.querySelectorAll('.chart'), function (chart) {
    chart.addEventListener('click', function (e) {
      var t = e.target.closest ? e.target.closest('[data-year]') : null;
      if (!t) return;
      for (var k = 0; k < n; k++)
        if (+W[k].year === +t.getAttribute('data-year')) { go(k); return; }
    });
  });
  [].forEach.call(document.querySelectorAll('#windows tbody tr'), function (tr) {
    tr.addEventListener('click', function () { go(+tr.getAttribute('data-window')); });
  });
  [].forEach.call(document.querySelectorAll('.js-only'), function (e) { e.style.display = 'flex'; });
  window.tavixView = {
    go: go,
    current: function () { return state.current; },
    comparing: comparing,
    find: function (query) {
      findBox.value = query;
      var found = showMatches();
      if (found.length) choose(found[0].li, found[0].k);
      return found.length;
    },
    found: function () {
      var f = state.found;
      return f ? {level: f.li + 3, id: D.levels[f.li].classes[f.k].id} : null;
    }
  };
  go(0);
})();
)";

}  // namespace

// Returns a pointer to static text, valid for the whole run and not to be freed. The page has to
// place it after the script that defines tavixData and after the elements it looks up by id,
// because it does so as soon as it runs. A missing id, such as "tip-close" or "compare", gives
// null, and the first use of it stops the script. The zoom box is tested for, and the charts and
// table rows are found by selectors that may match nothing.
const char* page_script() {
  // Two number rules hold throughout this text. Area follows weight: with maxRadius 40 and
  // maxWeight 4, weight 1 gives 40 * sqrt(1 / 4) = 20, half the radius and a quarter of the area,
  // unless minRadius is larger. A negative weight means absent and is tested before use; in a
  // comparison it counts as 0, so absent to 0.3 is "gained" with +0.3 and 0.3 to absent is "lost"
  // with -0.3. Two present weights within 1e-9 of each other are "unchanged".
  return kScript;
}

}  // namespace tavix::view
