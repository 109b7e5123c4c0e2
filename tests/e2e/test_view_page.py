"""tavix-view's page in a real browser, on the directories of real runs.

The sample data set (examples/sample, filing years 2000-2014) is run twice in
one directory: single years first (windows 2000 to 2014), then 3-year
windows (2000-2002 to 2012-2014), which leaves the first run's map files of
2013 and 2014 behind. tavix-view must show the second run only. A generated
data set on a base map of 20 clusters tries the colours and the legend.
Headless Chromium, driven through its debugging protocol (browser.py), opens
the page and the pictures: keys, typing, clicks and taps are the browser's
own input events, and every geometric check is made on the boxes the
browser reports.
"""

import itertools
import os
import re
import shutil
import subprocess
import tempfile
from xml.etree import ElementTree

import dbfread
import pytest

from browser import Browser, find_chromium
from tavix_e2e import SVG, VIEW_BIN, copy_tables, gendata_set, run_plain, sample_copy


pytestmark = pytest.mark.skipif(not os.access(VIEW_BIN, os.X_OK),
                                reason="tavix-view is not built (" + VIEW_BIN + ")")


@pytest.fixture(scope="module")
def two_runs():
    with sample_copy("tavix-view-two-runs-") as d:
        for answer in (b"1", b"3"):
            done = run_plain(answer, d, timeout=300)
            assert done.returncode == 0, done.stderr
        view = subprocess.run([VIEW_BIN, d], capture_output=True, text=True, timeout=120)
        assert view.returncode == 0, view.stderr
        yield d, os.path.join(d, "view"), view.stdout


@pytest.fixture(scope="module")
def clusters20():
    """A run of single years over a generated data set whose base map has 20
    clusters by place, not the IPC sections."""
    source = gendata_set("--patents", 3000, "--years", 5, "--first-year", 2001, "--seed", 5,
                         "--clusters", 20)
    d = tempfile.mkdtemp(prefix="tavix-view-clusters-")
    try:
        copy_tables(source, d)
        done = run_plain(b"1", d, timeout=300)
        assert done.returncode == 0, done.stderr
        view = subprocess.run([VIEW_BIN, d], capture_output=True, text=True, timeout=120)
        assert view.returncode == 0, view.stderr
        yield d, os.path.join(d, "view")
    finally:
        shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def without_rao():
    """A 3-year run whose rao.dbf is gone: the page has maps but no chart."""
    with sample_copy("tavix-view-no-rao-") as d:
        done = run_plain(b"3", d, timeout=300)
        assert done.returncode == 0, done.stderr
        os.remove(os.path.join(d, "rao.dbf"))
        view = subprocess.run([VIEW_BIN, d], capture_output=True, text=True, timeout=120)
        assert view.returncode == 0, view.stderr
        yield d, os.path.join(d, "view")


@pytest.fixture(scope="module")
def browser():
    chromium = find_chromium()
    if chromium is None:
        pytest.skip("no chromium on PATH and TAVIX_CHROMIUM unset")
    with Browser(chromium, 1400, 1000) as b:
        yield b


def table(directory, name):
    """Every record, those marked deleted too: the run counts them."""
    t = dbfread.DBF(os.path.join(directory, name), load=True)
    return list(t.records) + list(t.deleted)


def last_run_years(directory):
    """The second run's window starts: every filing year whose 3-year window
    ends by the last filing year."""
    years = sorted({r["FYEAR"] for r in table(directory, "ti2.dbf")})
    return [y for y in years if y + 2 <= years[-1]]


def page_windows(browser):
    return browser.eval("tavixData.windows.map(function (w) { return [w.year, w.label]; })")


# ---------------------------------------------------------------------------
# the last run only


def test_the_page_shows_exactly_the_last_runs_windows(two_runs, browser):
    d, out, stdout = two_runs
    years = last_run_years(d)
    assert years == list(range(2000, 2013))
    assert os.path.exists(os.path.join(d, "vos32014.txt")), "the first run's file is still there"
    browser.open(os.path.join(out, "index.html"))
    assert page_windows(browser) == [[str(y), "%d-%d" % (y, y + 2)] for y in years]
    assert browser.eval("document.getElementById('window-count').textContent") == \
        "13 windows, 2000-2002 to 2012-2014"
    stale = browser.eval("document.querySelector('.notes .stale').textContent")
    left_out = ["vos32013.txt", "vos32014.txt", "vos42013.txt", "vos42014.txt"]
    assert stale.endswith(": " + ", ".join(left_out) + ".")
    assert "left out 4 map files of an earlier run: " + ", ".join(left_out) in stdout
    pictures = sorted(n for n in os.listdir(out) if n.startswith("vos") and n.endswith(".svg"))
    assert pictures == sorted("vos%d%d.svg" % (level, y) for level in (3, 4) for y in years)
    assert "Each window spans 3 years" in browser.eval(
        "document.getElementById('span').textContent")
    assert browser.script_errors() == []


def test_without_rao_the_maps_are_drawn_all_the_same(without_rao, browser):
    d, out = without_rao
    browser.open(os.path.join(out, "index.html"))
    assert browser.script_errors() == []
    assert browser.eval("document.querySelector('.chart-box .missing').textContent") == \
        "No rao.dbf in this directory."
    assert browser.eval("document.getElementById('zoom')") is None
    for index, year in ((0, 2000), (1, 2001)):
        if index:
            browser.click_element("#next")
        assert current(browser) == [index, index, "Window %d-%d  (%d of 13)"
                                    % (year, year + 2, index + 1)]
        for level in (3, 4):
            with open(os.path.join(d, "vos%d%d.txt" % (level, year)), "rb") as f:
                classes = [ln for ln in f.read().split(b"\n")[1:] if ln.strip(b" \r\x1a")]
            drawn = browser.eval("document.querySelectorAll('#map%d circle.bubble').length"
                                 % level)
            assert drawn == len(classes) > 0, (level, year)
    assert browser.script_errors() == []


# ---------------------------------------------------------------------------
# stepping, the chart, the layout


def current(browser):
    return browser.eval("[tavixView.current(), +document.getElementById('window').value, "
                        "document.getElementById('window-label').textContent]")


def test_slider_next_and_arrow_keys_each_step_one_window(two_runs, browser):
    _, out, _ = two_runs
    browser.open(os.path.join(out, "index.html"))
    assert current(browser) == [0, 0, "Window 2000-2002  (1 of 13)"]
    steps = [
        ("ArrowRight on the focused slider",
         lambda: (browser.eval("document.getElementById('window').focus()"),
                  browser.arrow_right())),
        ("Next", lambda: browser.click_element("#next")),
        ("ArrowRight on the page",
         lambda: (browser.eval("document.activeElement.blur()"), browser.arrow_right())),
        ("ArrowRight on the focused Next button",
         lambda: (browser.eval("document.getElementById('next').focus()"),
                  browser.arrow_right())),
    ]
    for i, (name, step) in enumerate(steps, start=1):
        step()
        assert current(browser) == [i, i, "Window %d-%d  (%d of 13)" % (2000 + i, 2002 + i, i + 1)], name
    browser.click_element("#prev")
    assert current(browser)[0] == len(steps) - 1
    browser.eval("document.getElementById('window').focus()")
    browser.key("ArrowLeft", "ArrowLeft", 37)
    assert current(browser)[0] == len(steps) - 2


def marker_state(browser):
    return browser.eval("""(function () {
      var m = document.querySelector('#chart-full .marker'), r = m.getBoundingClientRect();
      var pts = [].map.call(document.querySelectorAll('#chart-full .point.current'), function (p) {
        var b = p.getBoundingClientRect();
        return [p.getAttribute('data-year'), (b.left + b.right) / 2];
      });
      return {shown: getComputedStyle(m).display !== 'none' && r.width > 0,
              centre: (r.left + r.right) / 2, points: pts};
    })()""")


def test_the_chart_marks_the_current_window_and_a_click_goes_there(two_runs, browser):
    _, out, _ = two_runs
    browser.open(os.path.join(out, "index.html"))
    for index in (0, 5, 12):
        browser.eval("tavixView.go(%d)" % index)
        state = marker_state(browser)
        year = str(2000 + index)
        assert state["shown"]
        assert sorted(p[0] for p in state["points"]) == [year, year], "IPC3 and IPC4 points"
        for _, x in state["points"]:
            assert abs(x - state["centre"]) < 1.0
    browser.eval("tavixView.go(0)")
    browser.click_element('#chart-full .pick[data-year="2009"]')
    assert current(browser)[0] == 9
    assert {p[0] for p in marker_state(browser)["points"]} == {"2009"}


def test_the_maps_stand_side_by_side_at_1400_pixels(two_runs, browser):
    _, out, _ = two_runs
    browser.open(os.path.join(out, "index.html"))
    m3, m4 = browser.eval("[3, 4].map(function (n) { var r = document.getElementById('map' + n)"
                          ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })")
    assert abs(m3[1] - m4[1]) < 1, "same top"
    assert m4[0] >= m3[2], "the subclass map right of the class map"
    assert m3[2] - m3[0] > 500, "neither squeezed"


# ---------------------------------------------------------------------------
# labels and hover texts of the pictures


MEASURE = """(function () {
  function box(e) { var r = e.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom]; }
  return {
    labels: [].map.call(document.querySelectorAll('text.label'), function (t) {
      return {id: t.getAttribute('data-id'), box: box(t), text: t.textContent}; }),
    bubbles: [].map.call(document.querySelectorAll('circle.bubble'), function (c) {
      var b = box(c);
      return {id: c.getAttribute('data-id'), cx: (b[0] + b[2]) / 2, cy: (b[1] + b[3]) / 2,
              r: (b[2] - b[0]) / 2}; }),
    plot: box(document.querySelector('rect[fill="#fbfbfb"]'))};
})()"""


def overlap(a, b, slack=0.5):
    return a[0] < b[2] - slack and b[0] < a[2] - slack and a[1] < b[3] - slack and b[1] < a[3] - slack


def meets(box, c, slack=0.5):
    nx = min(max(c["cx"], box[0]), box[2])
    ny = min(max(c["cy"], box[1]), box[3])
    return (c["cx"] - nx) ** 2 + (c["cy"] - ny) ** 2 < (c["r"] - slack) ** 2


def test_labels_overlap_no_label_and_no_larger_bubble(two_runs, browser):
    d, out, _ = two_runs
    shown = 0
    for year in last_run_years(d):
        for level in (3, 4):
            browser.open(os.path.join(out, "vos%d%d.svg" % (level, year)))
            m = browser.eval(MEASURE)
            labels, bubbles = m["labels"], {b["id"]: b for b in m["bubbles"]}
            assert labels, "some labels are placed"
            shown += len(labels)
            for i, a in enumerate(labels):
                where = "vos%d%d.svg %r" % (level, year, a["text"])
                for b in labels[i + 1:]:
                    assert not overlap(a["box"], b["box"]), where + " over " + repr(b["text"])
                own = bubbles[a["id"]]
                for b in m["bubbles"]:
                    if b["id"] != a["id"] and b["r"] > own["r"] + 0.01:
                        assert not meets(a["box"], b), where + " over the bubble " + b["id"]
                p = m["plot"]
                assert p[0] <= a["box"][0] and a["box"][2] <= p[2], where
                assert p[1] <= a["box"][1] and a["box"][3] <= p[3], where
    assert shown > 13 * 2 * 10


def expected_counts(d, start, span=3):
    """COUNT of every class id in the window, counted here from the tables."""
    in_window = {r["NR"] for r in table(d, "ti2.dbf") if start <= r["FYEAR"] <= start + span - 1}
    hits = {3: {}, 4: {}}  # by level, then code
    for r in table(d, "intclass.dbf"):
        if r["NR"] in in_window:
            for n in (3, 4):
                code = r["INTCLASS"][:n]
                hits[n][code] = hits[n].get(code, 0) + 1
    return {int(c["ID"]): c["COUNT"] + hits[len(c["IPC"].rstrip())].get(c["IPC"].rstrip(), 0)
            for c in table(d, "ipc.dbf")}


def test_every_present_bubble_names_its_code_and_count(two_runs):
    d, out, _ = two_runs
    codes = {int(c["ID"]): c["IPC"].rstrip() for c in table(d, "ipc.dbf")}
    years = last_run_years(d)
    # The run's own counts of its last window, in vos.dbf.
    vos = {int(c["ID"]): c["COUNT"] for c in table(d, "vos.dbf")}
    assert expected_counts(d, years[-1]) == vos
    for year in years:
        counts = expected_counts(d, year)
        for level in (3, 4):
            root = ElementTree.parse(os.path.join(out, "vos%d%d.svg" % (level, year))).getroot()
            present = [c for c in root.iter(SVG + "circle") if c.get("class") == "bubble"]
            assert present
            for c in present:
                cid = int(c.get("data-id"))
                tip = c.find(SVG + "title").text
                assert "(%s, id %d)" % (codes[cid], cid) in tip, tip
                assert re.search(r"\bcount %d\b" % counts[cid], tip), (tip, counts[cid])


def test_the_pages_maps_carry_the_labels_of_the_pictures(two_runs, browser):
    """The page draws its maps itself, from the numbers the pictures are drawn
    from: the same bubbles, the same labels at the same places."""
    d, out, _ = two_runs
    browser.open(os.path.join(out, "index.html"))
    for index, year in ((0, 2000), (7, 2007)):
        browser.eval("tavixView.go(%d)" % index)
        for level in (3, 4):
            root = ElementTree.parse(os.path.join(out, "vos%d%d.svg" % (level, year))).getroot()
            want = sorted((t.get("data-id"), t.get("x"), t.get("y"), "".join(t.itertext()))
                          for t in root.iter(SVG + "text") if t.get("class") == "label")
            got = browser.eval("""[].map.call(document.querySelectorAll('#map%d text.label'),
              function (t) { return [t.getAttribute('data-id'), t.getAttribute('x'),
                                     t.getAttribute('y'), t.textContent]; })""" % level)
            assert sorted(tuple(g) for g in got) == want
            bubbles = browser.eval("document.querySelectorAll('#map%d circle.bubble').length"
                                   % level)
            assert bubbles == len([c for c in root.iter(SVG + "circle")
                                   if (c.get("class") or "").startswith("bubble")])


# ---------------------------------------------------------------------------
# colours and legend of a base map's own clusters


def lab(colour):
    """CIELAB of an "rgb(r, g, b)" or "#rrggbb" colour."""
    if colour.startswith("#"):
        rgb = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    else:
        rgb = [int(v) / 255 for v in re.findall(r"\d+", colour)[:3]]
    lin = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in rgb]
    x = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047
    y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116 for t in (x, y, z)]
    return (116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2]))


LEGEND = """[].map.call(document.querySelectorAll('#map%d .legend-entry'), function (g) {
  return [g.getAttribute('data-cluster'), getComputedStyle(g.querySelector('rect')).fill,
          g.querySelector('text').textContent]; })"""

BUBBLE_FILLS = """[].map.call(document.querySelectorAll('#map%d circle.bubble:not(.absent)'),
  function (c) { return [c.getAttribute('data-id'), getComputedStyle(c).fill]; })"""


def test_twenty_clusters_get_twenty_colours_told_apart(clusters20, browser):
    d, out = clusters20
    base = table(d, "ipc.dbf")
    browser.open(os.path.join(out, "index.html"))
    seen = {}
    for index in range(len(page_windows(browser))):
        browser.eval("tavixView.go(%d)" % index)
        year = page_windows(browser)[index][0]
        for level in (3, 4):
            # The legend: the level's own clusters, in order, by number.
            clusters = sorted({int(c["CLUSTER"]) for c in base
                               if len(c["IPC"].rstrip()) == level})
            assert clusters == list(range(1, 21))
            legend = browser.eval(LEGEND % level)
            assert [int(e[0]) for e in legend] == clusters + [1000]
            assert [e[2] for e in legend[:-1]] == ["cluster %d" % c for c in clusters]
            colours = {int(e[0]): e[1] for e in legend}
            for c, colour in colours.items():
                assert seen.setdefault(c, colour) == colour, "one colour a cluster on every map"
            distances = [sum((p - q) ** 2 for p, q in zip(lab(a), lab(b))) ** 0.5
                         for a, b in itertools.combinations([colours[c] for c in clusters], 2)]
            assert min(distances) > 20, "20 colours told apart"
            # Every present bubble in its cluster's colour, as the map file gives it.
            with open(os.path.join(d, "vos%d%s.txt" % (level, year)), "rb") as f:
                lines = [ln.rstrip(b"\r \x1a") for ln in f.read().split(b"\n")[1:]]
            cluster_of = {ln.split(b",")[0].decode(): int(ln.split(b",")[-1]) for ln in lines if ln}
            fills = browser.eval(BUBBLE_FILLS % level)
            assert fills
            for cid, fill in fills:
                assert fill == colours[cluster_of[cid]], (level, cid)
    # The pictures alone say the same.
    root = ElementTree.parse(os.path.join(out, "vos4%s.svg" % page_windows(browser)[0][0])).getroot()
    names = [t.text for t in root.iter(SVG + "text") if t.get("class") == "legend"]
    assert names[:20] == ["cluster %d" % c for c in range(1, 21)]


def test_sections_are_named_as_sections(two_runs, browser):
    _, out, _ = two_runs
    browser.open(os.path.join(out, "index.html"))
    legend = browser.eval(LEGEND % 3)
    assert legend[0][2] == "A  Human necessities" and legend[7][2] == "H  Electricity"
    assert browser.eval("document.querySelector('#map3 .legend-title').textContent") == \
        "IPC section (cluster)"


# ---------------------------------------------------------------------------
# comparing two windows


def map_weights(d, level, year):
    """id -> weight, None for an absent class, as the map file has them."""
    with open(os.path.join(d, "vos%d%d.txt" % (level, year)), "rb") as f:
        lines = f.read().split(b"\n")[1:]
    w = {}
    for ln in lines:
        parts = ln.rstrip(b"\r \x1a").split(b",")
        if len(parts) >= 6:
            w[int(parts[0])] = None if parts[-1] == b"1000" else float(parts[-2])
    return w


def test_compare_shows_both_windows_and_a_labelled_change_map(two_runs, browser):
    d, out, _ = two_runs
    codes = {int(c["ID"]): c["IPC"].rstrip() for c in table(d, "ipc.dbf")}
    browser.open(os.path.join(out, "index.html"))
    browser.eval("tavixView.go(12)")
    browser.click_element("#compare")
    assert browser.eval("getComputedStyle(document.getElementById('maps')).display") == "none"
    for level, radio in ((3, "#compare-level3"), (4, "#compare-level4")):
        browser.click_element(radio)
        a, b = map_weights(d, level, 2000), map_weights(d, level, 2012)
        # Both windows, side by side.
        shown = browser.eval("""['before', 'after'].map(function (id) {
          var s = document.getElementById(id), r = s.getBoundingClientRect();
          return [s.getAttribute('data-window'), s.getAttribute('data-level'),
                  s.querySelectorAll('circle.bubble:not(.absent)').length, r.left, r.top];
        })""")
        assert shown[0][:3] == ["0", str(level - 3), sum(1 for v in a.values() if v is not None)]
        assert shown[1][:3] == ["12", str(level - 3), sum(1 for v in b.values() if v is not None)]
        assert abs(shown[0][4] - shown[1][4]) < 1 and shown[1][3] > shown[0][3]
        # The change map under them: each class's kind as the files say.
        kinds = {}
        for cid in a:
            x, y = a[cid], b[cid]
            kinds[cid] = ("absent" if x is None and y is None else "gained" if x is None else
                          "lost" if y is None else "grown" if y > x else "shrunk" if y < x else
                          "unchanged")
        drawn = dict(browser.eval("""[].map.call(document.querySelectorAll('#change circle.change'),
          function (c) { return [+c.getAttribute('data-id'), c.getAttribute('data-kind')]; })"""))
        assert drawn == kinds
        caption = browser.eval("document.getElementById('change-cap').textContent")
        for kind in ("gained", "lost", "grown", "shrunk"):
            assert "%d %s" % (sum(1 for k in kinds.values() if k == kind), kind) in caption
        # Labels on the largest changes.
        def change(cid):
            return (b[cid] or 0) - (a[cid] or 0)
        largest = sorted((cid for cid in kinds if kinds[cid] not in ("absent", "unchanged")),
                         key=lambda cid: (-abs(change(cid)), cid))
        labels = browser.eval("""[].map.call(document.querySelectorAll('#change .change-label'),
          function (t) { return [+t.getAttribute('data-id'), t.textContent]; })""")
        assert len(labels) >= 6 and largest[0] in [cid for cid, _ in labels]
        for cid, text in labels:
            assert cid in largest[:20]
            assert text == "%s %+.4f" % (codes[cid], change(cid))
        # The table: before, after and difference at the field's decimals.
        rows = browser.eval("""[].map.call(document.querySelectorAll('#changes tr'), function (r) {
          return [].map.call(r.children, function (c) { return c.textContent; }); })""")
        assert rows[0] == ["class", "code", "before: 2000-2002", "after: 2012-2014", "difference",
                           "change"]
        assert len(rows) == 16
        by_code = {v: k for k, v in codes.items()}
        for cells in rows[1:]:
            cid = by_code[cells[1]]
            assert cells[2] == ("absent" if a[cid] is None else "%.4f" % a[cid])
            assert cells[3] == ("absent" if b[cid] is None else "%.4f" % b[cid])
            assert cells[4] == "%+.4f" % change(cid)
            assert cells[5] == kinds[cid]
        assert [by_code[c[1]] for c in rows[1:]] == largest[:15]


# ---------------------------------------------------------------------------
# finding a class


def found_marks(browser):
    return browser.eval("""['map3', 'map4', 'before', 'after', 'change'].map(function (id) {
      return [].map.call(document.querySelectorAll('#' + id + ' .found-mark'),
                         function (m) { return +m.getAttribute('data-id'); }); })""")


def test_search_marks_the_class_on_every_map(two_runs, browser):
    d, out, _ = two_runs
    ids = {c["IPC"].rstrip(): int(c["ID"]) for c in table(d, "ipc.dbf")}
    browser.open(os.path.join(out, "index.html"))
    # Typed as a person types: the code, then Enter.
    browser.click_element("#find")
    browser.type_text("g06")
    assert "G06  " in browser.eval("document.getElementById('find-results').textContent")
    browser.enter()
    assert browser.eval("tavixView.found()") == {"level": 3, "id": ids["G06"]}
    for index in range(13):
        browser.eval("tavixView.go(%d)" % index)
        assert found_marks(browser)[:2] == [[ids["G06"]], []], index
        assert browser.eval("document.querySelectorAll('#found-chart .found-point').length") == 13
        current = browser.eval("""[].map.call(document.querySelectorAll('#found-chart .found-point'),
          function (p) { return +p.getAttribute('r'); })""")
        assert current.index(max(current)) == index
    # Its weight through the windows, as the map files give it.
    tips = browser.eval("""[].map.call(document.querySelectorAll('#found-chart .found-point title'),
      function (t) { return t.textContent; })""")
    for year, tip in zip(range(2000, 2013), tips):
        w = map_weights(d, 3, year)[ids["G06"]]
        assert ("absent" if w is None else "weight %.4f" % w) in tip
    # By words of the label, and at the other level; in the comparison too.
    browser.eval("document.getElementById('find').value = ''")
    browser.click_element("#find")
    browser.type_text("electric digital data")
    browser.enter()
    assert browser.eval("tavixView.found()") == {"level": 4, "id": ids["G06F"]}
    browser.click_element("#compare")
    browser.click_element("#compare-level4")
    assert found_marks(browser) == [[]] + [[ids["G06F"]]] * 4
    browser.click_element("#found-clear")
    assert found_marks(browser) == [[]] * 5


# ---------------------------------------------------------------------------
# the tooltip


def tip_state(browser):
    return browser.eval("""(function () { var t = document.getElementById('tip');
      return {shown: getComputedStyle(t).display !== 'none', pinned: t.classList.contains('pinned'),
              id: t.getAttribute('data-id'), text: document.getElementById('tip-text').innerText};
    })()""")


def test_the_tooltip_shows_on_a_tap_and_under_the_pointer(two_runs, browser):
    d, out, _ = two_runs
    labels = {int(c["ID"]): c["LABEL"].rstrip() for c in table(d, "ipc.dbf")}
    browser.open(os.path.join(out, "index.html"))
    browser.eval("tavixView.go(4)")
    # The largest bubble of the class map, away from every label.
    cid = browser.eval("""(function () { var best = null;
      [].forEach.call(document.querySelectorAll('#map3 circle.bubble:not(.absent)'), function (c) {
        if (!best || +c.getAttribute('r') > +best.getAttribute('r')) best = c; });
      best.id = 'probe'; return +best.getAttribute('data-id'); })()""")
    weight = map_weights(d, 3, 2004)[cid]
    x, y = browser.centre("#probe")
    assert not tip_state(browser)["shown"]
    browser.tap(x, y)
    state = tip_state(browser)
    assert state["shown"] and state["pinned"] and state["id"] == str(cid)
    assert state["text"].splitlines()[0] == labels[cid]
    assert "weight %.4f" % weight in state["text"]
    assert re.search(r"count \d+ in window 2004-2006", state["text"])
    browser.click_element("#tip-close")
    assert not tip_state(browser)["shown"]
    # Under the pointer it follows; off the bubbles it goes; a click pins it.
    x, y = browser.centre("#probe")
    browser.move(x, y)
    state = tip_state(browser)
    assert state["shown"] and not state["pinned"] and state["id"] == str(cid)
    # A caption below the map: on the screen, on no bubble.
    corner = browser.eval("(function () { var r = document.querySelector('#fig3 figcaption')"
                          ".getBoundingClientRect(); return [r.left + 5, r.top + 5]; })()")
    browser.move(*corner)
    assert not tip_state(browser)["shown"]
    browser.click(x, y)
    browser.move(*corner)
    assert tip_state(browser)["pinned"]
    browser.click(*corner)
    assert not tip_state(browser)["shown"]
