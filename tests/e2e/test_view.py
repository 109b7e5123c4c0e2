"""tavix-view on a directory of results: pictures a real browser renders.

The results are those of a whole run over the generated sample data set
(examples/sample: 124 classes, 630 subclasses, fifteen filing years, both
similarity tables), three years per window: made by the real tavix, and
again by the reference model of the run, so the pictures are checked on
files of the real layout. Hand-made map files cover
the awkward cases (labels to escape, endings, empty bodies).

Each SVG is read by an XML parser and counted (one bubble per class of the
map file, one point per diversity record and series); the pictures and the
index page are rendered by headless Chromium and the screenshots decoded
(PNG, with zlib) to see that they are not blank.
"""

import csv
import io
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib
from html.parser import HTMLParser
from xml.etree import ElementTree

import dbfread
import pytest

from reference import fixtures as fx
from reference import materialise, run
from browser import find_chromium
from tavix_e2e import SVG, VIEW_BIN, run_plain, sample_copy


pytestmark = pytest.mark.skipif(not os.access(VIEW_BIN, os.X_OK),
                                reason="tavix-view is not built (" + VIEW_BIN + ")")


# ---------------------------------------------------------------------------
# input tables and results


@pytest.fixture(scope="module")
def inputs():
    with sample_copy("tavix-view-in-") as d:
        yield d


def map_files(directory):
    return sorted(n for n in os.listdir(directory) if re.fullmatch(r"vos[34]\d+\.txt", n))


@pytest.fixture(scope="module", params=["tavix", "model"])
def results(request, inputs):
    d = tempfile.mkdtemp(prefix="tavix-view-results-")
    try:
        if request.param == "tavix":
            for t in os.listdir(inputs):
                shutil.copy(os.path.join(inputs, t), d)
            try:
                done = run_plain(b"3", d, timeout=300)
            except subprocess.TimeoutExpired:
                pytest.fail("tavix did not finish its run within 300 s")
            assert done.returncode == 0, done.stderr
            assert map_files(d), "tavix wrote no map files"
        else:
            materialise(run(inputs, 3), d)
            # The inputs beside the results, as after a real run.
            for t in os.listdir(inputs):
                shutil.copy(os.path.join(inputs, t), d)
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


def tavix_view(*args, cwd=None):
    return subprocess.run([VIEW_BIN, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=120)


@pytest.fixture(scope="module")
def view(results):
    """The results directory after tavix-view ran there, and its output folder."""
    before = snapshot(results)
    done = tavix_view(results)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    out = os.path.join(results, "view")
    # The page's address, alone on the last line.
    assert done.stdout.splitlines()[-1] == "file://" + os.path.realpath(
        os.path.join(out, "index.html"))
    return results, out, before


def snapshot(directory):
    state = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            st = os.stat(path)
            with open(path, "rb") as f:
                state[name] = (f.read(), st.st_mtime_ns, st.st_mode)
    return state


def body_lines(path):
    """The class lines of a map file, read independently of the program."""
    with open(path, "rb") as f:
        data = f.read()
    body = data.split(b"\n", 1)[1] if b"\n" in data else b""
    return [ln for ln in body.split(b"\n") if ln.strip(b" \r\x1a")]


# ---------------------------------------------------------------------------
# the pictures as documents


def test_one_picture_per_map_file_with_one_bubble_per_class(view):
    results, out, _ = view
    maps = map_files(results)
    assert maps
    for name in maps:
        svg = os.path.join(out, name[:-4] + ".svg")
        root = ElementTree.parse(svg).getroot()
        assert root.tag == SVG + "svg"
        bubbles = [c for c in root.iter(SVG + "circle")
                   if c.get("class") in ("bubble", "bubble absent")]
        lines = body_lines(os.path.join(results, name))
        assert len(bubbles) == len(lines), name
        absent = sum(1 for ln in lines if ln.rstrip(b"\r").endswith(b",1000"))
        assert sum(1 for c in bubbles if c.get("class") == "bubble absent") == absent
        title = root.find(SVG + "title").text
        level = "three" if name.startswith("vos3") else "four"
        first = int(name[4:-4])
        # Three years to a window, found from the tables the run left.
        assert level + " characters" in title and "window %d-%d" % (first, first + 2) in title


def test_the_diversity_chart_has_one_point_per_window(view):
    results, out, _ = view
    records = list(dbfread.DBF(os.path.join(results, "rao.dbf")))
    assert records
    root = ElementTree.parse(os.path.join(out, "diversity.svg")).getroot()
    for series in ("ipc3", "ipc4"):
        points = [c for c in root.iter(SVG + "circle") if c.get("class") == "point " + series]
        assert len(points) == len(records)
        shown = sorted(p.find(SVG + "title").text for p in points)
        expected = sorted("%s %d: %s" % (series.upper(), r["YEAR"], number(r[series.upper()]))
                          for r in records)
        assert shown == expected


def number(v):
    """A value as rao.dbf holds it: the field's 4 decimals."""
    return "%.4f" % v


def test_nothing_comes_from_elsewhere(view):
    _, out, _ = view
    for name in os.listdir(out):
        if not name.endswith((".svg", ".html")):
            continue
        with open(os.path.join(out, name), encoding="utf-8") as f:
            text = f.read()
        without_namespace = text.replace('xmlns="http://www.w3.org/2000/svg"', "")
        assert "http:" not in without_namespace and "https:" not in without_namespace, name
        assert "@import" not in text and "url(" not in text, name
        if name.endswith(".svg"):
            assert "<script" not in text and "href" not in text, name


class Links(HTMLParser):
    def __init__(self):
        super().__init__()
        self.refs = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("src", "href"):
            if a.get(key):
                self.refs.append(a[key])


def test_the_index_page_links_every_picture(view):
    results, out, _ = view
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        page = f.read()
    links = Links()
    links.feed(page)
    pictures = {n for n in os.listdir(out) if n.endswith(".svg")}
    assert set(links.refs) == pictures | {"windows.csv", "diversity.csv", "vosviewer/"}
    years = sorted({n[4:-4] for n in map_files(results)}, key=int)
    assert re.findall(r'\{year: "(\d+)"', page) == years
    assert 'type="range"' in page and 'id="prev"' in page and 'id="next"' in page


def csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        data = f.read()
    assert data.endswith("\r\n") and "\n" not in data.replace("\r\n", ""), "CR LF lines"
    return list(csv.DictReader(io.StringIO(data)))


def every_record(directory, name):
    """Every record, those marked deleted too: the run counts them."""
    t = dbfread.DBF(os.path.join(directory, name), load=True)
    return list(t.records) + list(t.deleted)


def present(path):
    lines = body_lines(path)
    return sum(1 for ln in lines if not ln.rstrip(b"\r").endswith(b",1000")), len(lines)


def test_the_window_table_agrees_with_rao_and_the_tables(view):
    """windows.csv and diversity.csv against rao.dbf, and against patents and
    classification records counted here from ti2.dbf and intclass.dbf."""
    results, out, _ = view
    rao = {r["YEAR"]: r for r in dbfread.DBF(os.path.join(results, "rao.dbf"))}
    patents = every_record(results, "ti2.dbf")
    records = every_record(results, "intclass.dbf")
    rows = csv_rows(os.path.join(out, "windows.csv"))
    years = sorted({int(n[4:-4]) for n in map_files(results)})
    assert [int(r["first_year"]) for r in rows] == years
    for r in rows:
        first, last = int(r["first_year"]), int(r["last_year"])
        assert last == first + 2 and r["window"] == "%d-%d" % (first, last)
        in_window = [p for p in patents if first <= p["FYEAR"] <= last]
        numbers = {p["NR"] for p in in_window}
        assert int(r["patents"]) == len(in_window), r
        assert int(r["classification_records"]) == sum(
            1 for c in records if c["NR"] in numbers or c["NR"].strip() == ""), r
        for level, what in ((3, "classes"), (4, "subclasses")):
            shown, listed = present(os.path.join(results, "vos%d%d.txt" % (level, first)))
            assert (int(r[what + "_present"]), int(r[what + "_listed"])) == (shown, listed)
        assert r["ipc3"] == number(rao[first]["IPC3"]) and r["ipc4"] == number(rao[first]["IPC4"])
        assert r["empty"] == "no"
    diversity = csv_rows(os.path.join(out, "diversity.csv"))
    assert [(int(d["year"]), d["ipc3"], d["ipc4"]) for d in diversity] == [
        (y, number(v["IPC3"]), number(v["IPC4"])) for y, v in sorted(rao.items())]
    assert [d["window"] for d in diversity] == [r["window"] for r in rows]

    # The page's table holds the same figures.
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        page = f.read()
    table = page[page.index('<table id="windows">'):]
    table = table[:table.index("</table>")]
    cells = [re.findall(r"<td[^>]*>([^<]*)</td>", tr) for tr in table.split("<tr data-window=")[1:]]
    assert [c[:7] for c in cells] == [
        [r["window"], r["patents"], r["classification_records"],
         "%s of %s" % (r["classes_present"], r["classes_listed"]),
         "%s of %s" % (r["subclasses_present"], r["subclasses_listed"]), r["ipc3"], r["ipc4"]]
        for r in rows]


def test_map_files_for_vosviewer_are_sized_by_the_weight(view):
    """The same bytes as tavix's map files but the header, whose weight column
    is named as VOSviewer sizes items by."""
    results, out, _ = view
    copies = os.path.join(out, "vosviewer")
    assert sorted(os.listdir(copies)) == map_files(results)
    for name in map_files(results):
        with open(os.path.join(results, name), "rb") as f:
            original = f.read()
        with open(os.path.join(copies, name), "rb") as f:
            copy = f.read()
        first = int(name[4:-4])
        header, rest = copy.split(b"\n", 1)
        assert header == b"id,label,x,y,weight<window %d-%d>,cluster" % (first, first + 2)
        assert rest == original.split(b"\n", 1)[1]


def test_the_files_tavix_wrote_are_unchanged(view):
    results, _, before = view
    after = snapshot(results)
    assert after == before


# ---------------------------------------------------------------------------
# the pictures in a browser


def screenshot(target, width, height):
    chromium = find_chromium()
    if chromium is None:
        pytest.skip("no chromium on PATH and TAVIX_CHROMIUM unset: the pictures are not rendered")
    profile = tempfile.mkdtemp(prefix="tavix-view-chromium-")
    png = os.path.join(profile, "shot.png")
    cmd = [chromium, "--headless", "--disable-gpu", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--user-data-dir=" + profile, "--screenshot=" + png,
           "--window-size=%d,%d" % (width, height), "--hide-scrollbars"]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    try:
        subprocess.run(cmd + ["file://" + os.path.abspath(target)], capture_output=True,
                       timeout=120, check=False)
        assert os.path.exists(png), "chromium made no screenshot of " + target
        with open(png, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, prev))
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prev[i], prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        prev = line
    return width, height, rows


def colourful(rows, min_pixels=20):
    """The distinct saturated colours (quantised) that cover at least min_pixels."""
    counts = {}
    for row in rows:
        for r, g, b in row:
            if max(r, g, b) - min(r, g, b) > 40:
                key = (r >> 5, g >> 5, b >> 5)
                counts[key] = counts.get(key, 0) + 1
    return {k for k, n in counts.items() if n >= min_pixels}


def ink(rows):
    """The share of pixels that are not (nearly) white."""
    dark = sum(1 for row in rows for px in row if min(px) < 200)
    return dark / (len(rows) * len(rows[0]))


def test_bubble_maps_render(view):
    results, out, _ = view
    first = map_files(results)[0][4:-4]
    for level in (3, 4):
        width, height, rows = decode_png(screenshot(
            os.path.join(out, "vos%d%s.svg" % (level, first)), 1000, 760))
        assert (width, height) == (1000, 760)
        assert len(colourful(rows)) >= 6, "the sections' colours"
        assert 0.02 < ink(rows) < 0.6


def test_the_diversity_chart_renders(view):
    _, out, _ = view
    _, _, rows = decode_png(screenshot(os.path.join(out, "diversity.svg"), 900, 480))
    colours = colourful(rows, min_pixels=50)
    blue = any(b > r + 1 for r, g, b in colours)
    red = any(r > b + 1 for r, g, b in colours)
    assert blue and red, "both series drawn"
    assert ink(rows) > 0.005


def test_the_index_page_shows_the_pictures(view):
    _, out, _ = view
    _, _, rows = decode_png(screenshot(os.path.join(out, "index.html"), 1280, 1400))
    # Without the images the page is text on grey: the maps bring the colours.
    assert len(colourful(rows)) >= 6


# ---------------------------------------------------------------------------
# arguments, output folder and errors


def error_line(done):
    assert done.returncode == 1
    assert done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert lines[0].startswith("tavix-view: ")
    return lines[0]


def test_help():
    done = tavix_view("--help")
    assert done.returncode == 0
    assert done.stdout.startswith("Usage: tavix-view [DIR] [--out OUTDIR]")
    assert "--out" in done.stdout


def test_out_option_and_the_current_directory(results):
    out = tempfile.mkdtemp(prefix="tavix-view-out-")
    try:
        target = os.path.join(out, "pictures")
        done = tavix_view("--out", target, cwd=results)
        assert done.returncode == 0, done.stderr
        assert os.path.exists(os.path.join(target, "index.html"))
        assert os.path.exists(os.path.join(target, "diversity.svg"))
        done = tavix_view(results, "--out=" + target)
        assert done.returncode == 0, done.stderr
    finally:
        shutil.rmtree(out, ignore_errors=True)


def test_a_later_run_leaves_no_pictures_of_windows_it_has_not():
    """Single years, then 3-year windows in one directory, tavix-view after
    each: the second removes the pictures and copies of 2013 and 2014 that
    the first made, and nothing else. In the results directory itself (as
    the output folder) nothing is removed."""
    with sample_copy("tavix-view-again-") as d:
        out, copies = os.path.join(d, "view"), os.path.join(d, "view", "vosviewer")

        def ours(folder, extension):
            return sorted(n for n in os.listdir(folder)
                          if re.fullmatch(r"vos[34]\d+\." + extension, n))

        def names(years, extension):
            return sorted("vos%d%d.%s" % (level, y, extension) for level in (3, 4) for y in years)

        assert run_plain(b"1", d, timeout=300).returncode == 0
        for args in ((d,), (d, "--out", d)):
            done = tavix_view(*args)
            assert done.returncode == 0, done.stderr
        assert ours(out, "svg") == names(range(2000, 2015), "svg")
        # The user's own files, some named nearly as the program's.
        own = {os.path.join(out, n): n.encode() for n in (
            "notes.txt", "vos32013.svg.bak", "VOS32013.SVG", "vos3x2013.svg", "vos32013.txt")}
        own.update({os.path.join(copies, n): n.encode() for n in (
            "mine.txt", "vos32013.svg", "vos42013.txt.old")})
        for path, data in own.items():
            with open(path, "wb") as f:
                f.write(data)

        assert run_plain(b"3", d, timeout=300).returncode == 0
        done = tavix_view(d)
        assert done.returncode == 0, done.stderr
        assert ("removed 4 pictures and 4 map files for VOSviewer of an earlier run's windows"
                in done.stdout)
        assert ours(out, "svg") == names(range(2000, 2013), "svg")
        assert ours(copies, "txt") == names(range(2000, 2013), "txt")
        for path, data in own.items():
            with open(path, "rb") as f:
                assert f.read() == data, path
        tavix_files = snapshot(d)
        done = tavix_view(d, "--out", d)
        assert done.returncode == 0, done.stderr
        assert "removed 4 map files for VOSviewer of an earlier run's windows" in done.stdout
        assert ours(d, "svg") == names(range(2000, 2015), "svg")
        assert ours(os.path.join(d, "vosviewer"), "txt") == names(range(2000, 2013), "txt")
        assert ours(d, "txt") == names(range(2000, 2015), "txt"), "the map files all there"
        for name in ours(d, "txt"):
            assert snapshot(d)[name] == tavix_files[name], name


def test_usage_errors(scratch):
    assert "unknown option --bogus" in error_line(tavix_view("--bogus"))
    assert "--out needs a directory" in error_line(tavix_view("--out"))
    assert "only one directory" in error_line(tavix_view("a", "b"))
    missing = os.path.join(scratch, "nowhere")
    assert error_line(tavix_view(missing)) == "tavix-view: " + missing + ": no such directory"
    fx.write_ti(scratch, [])
    ti = os.path.join(scratch, "ti.dbf")
    assert error_line(tavix_view(ti)) == "tavix-view: " + ti + " is not a directory"
    with open(os.path.join(scratch, "vos31995.txt"), "wb") as f:
        f.write(HEADER_LF)
    assert "cannot create the directory " + ti + ": File exists" in error_line(
        tavix_view(scratch, "--out", ti))
    # The copies for VOSviewer would go over tavix's map files.
    place = os.path.join(scratch, "run")
    results = os.path.join(place, "vosviewer")
    os.makedirs(results)
    with open(os.path.join(results, "vos31995.txt"), "wb") as f:
        f.write(HEADER_LF)
    assert error_line(tavix_view(results, "--out", place)) == (
        "tavix-view: " + results + " is the results directory: the map files for VOSviewer "
        "would replace tavix's; choose another --out")
    with open(os.path.join(results, "vos31995.txt"), "rb") as f:
        assert f.read() == HEADER_LF
    assert os.listdir(place) == ["vosviewer"] and os.listdir(results) == ["vos31995.txt"]


def test_a_directory_without_results(scratch):
    fx.write_ti(scratch, [])
    line = error_line(tavix_view(scratch))
    assert "no tavix results here" in line
    assert not os.path.exists(os.path.join(scratch, "view"))


HEADER_LF = b"id,label,x,y,normalized weight,cluster\n"


def test_a_malformed_line_names_the_file_and_the_line(scratch):
    with open(os.path.join(scratch, "vos31995.txt"), "wb") as f:
        f.write(HEADER_LF + b'1,"A",0.1,0.2,1.0,1\r\n2,"B",0.1,zero,1.0,1\r\n')
    with open(os.path.join(scratch, "vos41995.txt"), "wb") as f:
        f.write(HEADER_LF)
    line = error_line(tavix_view(scratch))
    assert line == ("tavix-view: " + os.path.join(scratch, "vos31995.txt")
                    + ": line 3: y is not a number: 'zero'")
    assert not os.path.exists(os.path.join(scratch, "view")), "nothing written"


def test_a_rao_table_that_is_no_table(scratch):
    with open(os.path.join(scratch, "rao.dbf"), "wb") as f:
        f.write(b"not a table" * 10)
    line = error_line(tavix_view(scratch))
    assert line.endswith("rao.dbf: Corruption detected (not a table file, or a damaged one)")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads every file")
def test_an_unreadable_map_file(scratch):
    path = os.path.join(scratch, "vos31995.txt")
    with open(path, "wb") as f:
        f.write(HEADER_LF)
    os.chmod(path, 0)
    assert "cannot read " + path + ": Permission denied" in error_line(tavix_view(scratch))


def test_awkward_map_files_and_an_empty_rao(scratch):
    """Header only, a last line without line end, a trailing blank, labels to
    escape, rao.dbf without records: pictures all the same."""
    files = {
        "vos31995.txt": HEADER_LF,
        "vos31996.txt": HEADER_LF + b'1,"x, "y" <z> & w",0.5,0.5,2.0000,2\r\n7,"",0,0,0.0500,1000',
        "vos41996.txt": HEADER_LF + b'3,"Caf\x82 cr\x8ame \xb3",1,1,1.0,8\r\n \x1a',
    }
    for name, data in files.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    fx.write_dbf(os.path.join(scratch, "rao.dbf"),
                 [("YEAR", "N", 4, 0), ("IPC3", "N", 8, 4), ("IPC4", "N", 8, 4)], [])
    done = tavix_view(scratch)
    assert done.returncode == 0, done.stderr
    out = os.path.join(scratch, "view")
    counts, texts = {}, set()
    for name in ("vos31995.svg", "vos31996.svg", "vos41996.svg", "diversity.svg"):
        root = ElementTree.parse(os.path.join(out, name)).getroot()
        counts[name] = sum(1 for c in root.iter(SVG + "circle")
                           if (c.get("class") or "").startswith(("bubble", "point")))
        texts |= {t.text for t in root.iter(SVG + "text")}
        texts |= {t.text for t in root.iter(SVG + "title")}
    assert counts == {"vos31995.svg": 0, "vos31996.svg": 2, "vos41996.svg": 1,
                      "diversity.svg": 0}
    assert not os.path.exists(os.path.join(out, "vos41995.svg"))
    assert 'x, "y" <z> & w' in texts  # the label drawn on its bubble
    assert "Caf\u00e9 cr\u00e8me \u2502" in texts
    # No base map here: the hover text has what the map file holds.
    assert any(t.startswith('x, "y" <z> & w (id 1)') for t in texts if t)
    assert "id 7 \u2014 absent in this window" in texts


def test_an_empty_window_is_marked_and_left_out_of_the_chart(scratch):
    """A window whose patents hit no class: diversity 0 by definition. The
    table and both CSV files mark it, and the chart draws no point for it."""
    # The base map's layout: the 124 classes, then the subclasses.
    classes = [fx.ipc_class(1, "A01 "), fx.ipc_class(2, "B01 ", cluster=2)]
    classes += [fx.ipc_class(k, "%s%02d " % ("CD"[k // 100], k % 100), cluster=3)
                for k in range(3, 125)]
    classes += [fx.ipc_class(125, "A01B"), fx.ipc_class(126, "B01D", cluster=2)]
    fx.write_ipc(scratch, classes)
    fx.write_ti(scratch, [("1", "01.01.1995"), ("2", "01.01.1996"), ("3", "01.01.1997")])
    fx.write_intclass(scratch, [("1", "A01B   1/00"), ("1", "B01D   1/00"), ("2", "Y02E  10/50"),
                                ("3", "A01B   1/00"), ("3", "B01D   2/00")])
    fx.write_similarity(scratch, "cos_ipc3.dbf", 124, lambda i, j: 0.25)
    fx.write_similarity(scratch, "cos_ipc4.dbf", 2, lambda i, j: 0.25)
    assert run_plain(b"1", scratch).returncode == 0
    done = tavix_view(scratch)
    assert done.returncode == 0, done.stderr
    out = os.path.join(scratch, "view")
    rows = {r["first_year"]: r for r in csv_rows(os.path.join(out, "windows.csv"))}
    assert [rows[y]["empty"] for y in ("1995", "1996", "1997")] == ["no", "yes", "no"]
    assert rows["1996"]["classes_present"] == "0" and rows["1996"]["patents"] == "1"
    diversity = {d["year"]: d for d in csv_rows(os.path.join(out, "diversity.csv"))}
    assert diversity["1996"]["ipc3"] == "0.0000" and diversity["1996"]["empty"] == "yes"
    root = ElementTree.parse(os.path.join(out, "diversity.svg")).getroot()
    points = [c.get("data-year") for c in root.iter(SVG + "circle")
              if (c.get("class") or "").startswith("point")]
    assert sorted(points) == ["1995", "1995", "1997", "1997"]
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        assert '<tr data-window="1" class="empty">' in f.read()
