"""tavix-view's page in a real browser, on the directory of two real runs.

The sample data set (examples/sample, filing years 2000-2014) is run twice in
one directory: single years first (windows 2000 to 2014), then 3-year
windows (2000-2002 to 2012-2014), which leaves the first run's map files of
2013 and 2014 behind. tavix-view must show the second run only. Headless
Chromium, driven through its debugging protocol (browser.py), opens the page
and the pictures: keys and clicks are the browser's own input events, and
every geometric check is made on the boxes the browser reports.
"""

import os
import re
import subprocess
from xml.etree import ElementTree

import dbfread
import pytest

from browser import Browser, find_chromium
from tavix_e2e import SVG, VIEW_BIN, run_plain, sample_copy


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
    return browser.eval("windows.map(function (w) { return [w.year, w.label]; })")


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
    pictures = sorted(n for n in os.listdir(out) if n.startswith("vos"))
    assert pictures == sorted("vos%d%d.svg" % (level, y) for level in (3, 4) for y in years)
    assert "Each window spans 3 years" in browser.eval(
        "document.getElementById('span').textContent")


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
      var m = document.getElementById('chart-marker'), r = m.getBoundingClientRect();
      var pts = [].map.call(document.querySelectorAll('#chart .point.current'), function (p) {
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
    browser.click_element('#chart .pick[data-year="2009"]')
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


def test_comparing_two_windows_tells_gained_lost_grown_shrunk(two_runs, browser):
    d, out, _ = two_runs

    def weights(level, year):
        with open(os.path.join(d, "vos%d%d.txt" % (level, year)), "rb") as f:
            lines = f.read().split(b"\n")[1:]
        w = {}
        for ln in lines:
            parts = ln.rstrip(b"\r \x1a").split(b",")
            if len(parts) >= 6:
                w[int(parts[0])] = None if parts[-1] == b"1000" else float(parts[-2])
        return w

    browser.open(os.path.join(out, "index.html"))
    browser.eval("tavixView.go(12)")
    browser.click_element("#compare")
    for level in (3, 4):
        a, b = weights(level, 2000), weights(level, 2012)
        tally = {"gained": 0, "lost": 0, "grown": 0, "shrunk": 0}
        for cid in a:
            if a[cid] is None and b[cid] is not None:
                tally["gained"] += 1
            elif a[cid] is not None and b[cid] is None:
                tally["lost"] += 1
            elif a[cid] is not None and b[cid] > a[cid]:
                tally["grown"] += 1
            elif a[cid] is not None and b[cid] < a[cid]:
                tally["shrunk"] += 1
        caption = browser.eval("document.getElementById('diffcap%d').textContent" % level)
        for kind, n in tally.items():
            assert "%d %s" % (n, kind) in caption, (caption, tally)
        drawn = browser.eval("document.querySelectorAll('#diff%d circle.change.gained').length"
                             % level)
        assert drawn == tally["gained"]
    assert browser.eval("getComputedStyle(document.getElementById('maps')).display") == "none"
