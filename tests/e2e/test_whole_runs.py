"""Whole runs of the real program on realistic data, checked byte for byte
against the reference model: every output file of every window, the working
tables and vos.dbf; then every table read back with dbfread and every map
file with the csv module.

The runs are started side by side once for the module (two in tmux, the rest
without a terminal) and the tests look at what they left.
"""

import concurrent.futures
import csv
import os
import shutil
import tempfile

import dbfread
import pytest

from reference import compare, read_table, run as model_run
from tavix_e2e import (GENERATED, QUESTION, TmuxRun, copy_tables, gendata_set, start_plain,
                       window_line_output)

SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "sample")
CRLF = b"\r\n"
RUN_TIMEOUT = 120

DATASETS = {
    "generated": GENERATED,
    # every awkward case of real data at once
    "awkward": ("--patents", 1500, "--years", 8, "--first-year", 2001, "--seed", 3,
                "--unknown-codes", "2%", "--lower-codes", "2%", "--three-char-codes", "2%",
                "--blank-lead-codes", "2%", "--blank-nr-intclass", 4, "--blank-nr-ti", 3,
                "--blank-dates", 5, "--no-code-patents", "2%", "--orphan-codes", "1%",
                "--duplicate-nr", 5, "--deleted-ti", "1%", "--deleted-intclass", "1%",
                "--deleted-ipc", 5, "--shuffle-blocks", 50),
    "numeric": ("--patents", 600, "--years", 6, "--first-year", 1990, "--seed", 5,
                "--numeric-nr", "--empty-years", 1),
}

# name: (data set, key typed at the question, NRYEARS, tmux?, tables left out)
RUNS = {
    "generated-1": ("generated", "1", 1, True, ()),
    "generated-3": ("generated", "3", 3, True, ()),
    "sample-1": ("sample", "1", 1, False, ()),
    "awkward-2": ("awkward", "2", 2, False, ()),
    "numeric-1": ("numeric", "1", 1, False, ()),
    "generated-0": ("generated", "x", 0, False, ()),  # a letter gives NRYEARS 0
    # six filing years, seven-year windows: no window, the map is never looked for
    "numeric-7": ("numeric", "7", 7, False, ("intclass.dbf", "ipc.dbf")),
}
WITH_WINDOWS = [n for n in RUNS if n != "numeric-7"]


class Done:
    def __init__(self, name, inputs, directory, nryears, model, status, stdout, stderr, screen):
        self.name, self.inputs, self.dir, self.nryears = name, inputs, directory, nryears
        self.status, self.stdout, self.stderr, self.screen = status, stdout, stderr, screen
        self._model = model

    def model(self):
        """The modelled run (worked out beside the program's run)."""
        return self._model.result()


@pytest.fixture(scope="module")
def runs():
    sources = {name: gendata_set(*args) for name, args in DATASETS.items()}
    sources["sample"] = SAMPLE
    top = tempfile.mkdtemp(prefix="tavix-e2e-whole-")
    started, panes = {}, []
    models = concurrent.futures.ProcessPoolExecutor(max_workers=len(RUNS))
    try:
        for name, (source, key, nryears, in_tmux, leave_out) in RUNS.items():
            inputs = sources[source]
            if leave_out:
                inputs = copy_tables(inputs, os.path.join(top, name + "-in"), leave_out)
            d = copy_tables(inputs, os.path.join(top, name))
            model = models.submit(model_run, inputs, nryears)
            if in_tmux:
                pane = TmuxRun(25, 80, d)
                panes.append(pane)
                pane.wait_screen(QUESTION)
                pane.send(key)
                started[name] = (inputs, d, nryears, model, pane)
            else:
                started[name] = (inputs, d, nryears, model, start_plain(key.encode(), d))
        done = {}
        for name, (inputs, d, nryears, model, r) in started.items():
            if isinstance(r, TmuxRun):
                status = r.wait_exit(RUN_TIMEOUT)
                assert r.stty_after() == r.stty_before()
                done[name] = Done(name, inputs, d, nryears, model, status, None,
                                  r.stderr().encode(), r.screen())
            else:
                status, out, err = r.finish(RUN_TIMEOUT)
                done[name] = Done(name, inputs, d, nryears, model, status, out, err, None)
        yield done
    finally:
        models.shutdown(cancel_futures=True)
        for pane in panes:
            pane.close()
        shutil.rmtree(top, ignore_errors=True)


# ---------------------------------------------------------------------------
# byte for byte


@pytest.mark.parametrize("name", list(RUNS))
def test_run_agrees_with_the_model(runs, name):
    done = runs[name]
    assert (done.status, done.stderr) == (0, b"")
    assert compare(done.dir, done.inputs, done.nryears, run=done.model()) == []


@pytest.mark.parametrize("name", ["generated-1", "generated-3"])
def test_screen_shows_the_last_lines_written(runs, name):
    done = runs[name]
    lines = window_line_output(done.model().windows[-1]).split(CRLF)
    want = [line.decode("latin-1").rstrip() for line in lines[-25:]]
    assert done.screen == want


@pytest.mark.parametrize("name", ["sample-1", "awkward-2", "numeric-1"])
def test_transcript_ends_with_the_last_lines_written(runs, name):
    done = runs[name]
    lines = window_line_output(done.model().windows[-1]).split(CRLF)
    assert done.stdout.endswith(b"\n".join(lines[1:]) + b"\n")


def test_window_starts(runs):
    years = {name: [w.year for w in runs[name].model().windows] for name in WITH_WINDOWS}
    assert years["generated-1"] == list(range(1995, 2005))
    assert years["generated-3"] == list(range(1995, 2003))
    assert years["generated-0"] == list(range(1995, 2005))
    assert years["sample-1"] == list(range(2000, 2015))
    assert years["awkward-2"][0] == 0 and years["awkward-2"][1:] == list(range(2001, 2008))
    assert os.path.isfile(os.path.join(runs["awkward-2"].dir, "vos30.txt"))
    assert years["numeric-1"] == [1990, 1991, 1992, 1993, 1995]  # 1994 holds no patent


def test_the_awkward_data_set_holds_its_cases(runs):
    d = runs["awkward-2"].inputs
    ti, ic, ipc = (read_table(os.path.join(d, n)) for n in ("ti.dbf", "intclass.dbf", "ipc.dbf"))
    for t in (ti, ic, ipc):
        assert any(t.deleted(r) for r in range(1, t.count() + 1))
    codes = [ic.raw(r, "INTCLASS") for r in range(1, ic.count() + 1)]
    assert any(c[:1] == b" " for c in codes)  # leading blank
    assert any(c[:1].islower() for c in codes)  # lower case
    assert any(c[3:].strip() == b"" for c in codes)  # three characters
    assert any(ic.raw(r, "NR").strip() == b"" for r in range(1, ic.count() + 1))
    nrs = [ti.raw(r, "NR") for r in range(1, ti.count() + 1)]
    assert any(n.strip() == b"" for n in nrs) and len(set(nrs)) < len(nrs)
    assert any(ti.raw(r, "FILED").strip() == b"" for r in range(1, ti.count() + 1))


def test_nryears_zero_leaves_every_class_absent(runs):
    done = runs["generated-0"]
    vos = dbfread.DBF(os.path.join(done.dir, "vos.dbf"), load=True)
    assert {r["WEIGHT"] for r in vos.records} == {0}
    assert {r["CLUSTER"] for r in vos.records} == {1000}
    rao = dbfread.DBF(os.path.join(done.dir, "rao.dbf"), load=True)
    assert [(r["IPC3"], r["IPC4"]) for r in rao.records] == [(0, 0)] * 10


def test_no_window_never_looks_for_the_map(runs):
    done = runs["numeric-7"]
    assert b"missing" not in done.stdout and b"Error" not in done.stdout
    assert sorted(os.listdir(done.dir)) == [
        "cos_ipc3.dbf", "cos_ipc4.dbf", "fyear.ntx", "rao.dbf", "temp.dbf", "ti.dbf", "ti2.dbf"]


# ---------------------------------------------------------------------------
# read back by independent readers


def definitions(table):
    return [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]


@pytest.mark.parametrize("name", WITH_WINDOWS)
def test_tables_read_back_with_dbfread(runs, name):
    done = runs[name]
    model = done.model()
    ti = dbfread.DBF(os.path.join(done.inputs, "ti.dbf"), load=True)
    ti2 = dbfread.DBF(os.path.join(done.dir, "ti2.dbf"), load=True)
    assert definitions(ti2) == definitions(ti) + [("FYEAR", "N", 4, 0)]
    assert (len(ti2.records), len(ti2.deleted)) == (len(ti.records), len(ti.deleted))
    for theirs, mine in zip(ti.records, ti2.records):
        filed = theirs["FILED"]
        assert mine["FYEAR"] == (int(filed[-4:]) if filed else 0)
        assert {k: v for k, v in mine.items() if k != "FYEAR"} == dict(theirs)

    temp = dbfread.DBF(os.path.join(done.dir, "temp.dbf"), load=True)
    assert definitions(temp) == [("FIELD_NAME", "C", 10, 0), ("FIELD_TYPE", "C", 1, 0),
                                 ("FIELD_LEN", "N", 3, 0), ("FIELD_DEC", "N", 3, 0)]
    assert [tuple(r.values()) for r in temp.records] == [
        ("year", "n", 4, None), ("ipc3", "n", 8, 4), ("ipc4", "n", 8, 4)]

    rao = dbfread.DBF(os.path.join(done.dir, "rao.dbf"), load=True)
    assert definitions(rao) == [("YEAR", "N", 4, 0), ("IPC3", "N", 8, 4), ("IPC4", "N", 8, 4)]
    assert [r["YEAR"] or 0 for r in rao.records] == [w.year for w in model.windows]
    for r in rao.records:
        assert 0 <= (r["IPC3"] or 0) < 1 and 0 <= (r["IPC4"] or 0) < 1

    ipc = dbfread.DBF(os.path.join(done.inputs, "ipc.dbf"), load=True)
    vos = dbfread.DBF(os.path.join(done.dir, "vos.dbf"), load=True)
    assert definitions(vos) == definitions(ipc)
    assert (len(vos.records), len(vos.deleted)) == (len(ipc.records), len(ipc.deleted))
    for base, r in zip(ipc.records + ipc.deleted, vos.records + vos.deleted):
        assert r["ID"] == base["ID"] and r["IPC"] == base["IPC"]
        assert r["COUNT"] >= (base["COUNT"] or 0)
        # weights below 0.051 were stored as 0 when the vector file was written
        assert r["WEIGHT"] == 0 or r["WEIGHT"] >= 0.051
        if r["CLUSTER"] == 1000:  # no patent of the last window hit it
            assert (r["LABEL"], r["WEIGHT"]) == ("", 0)
        else:
            assert r["LABEL"] == base["LABEL"] and r["COUNT"] > (base["COUNT"] or 0)


@pytest.mark.parametrize("name", WITH_WINDOWS)
def test_map_files_read_as_csv(runs, name):
    done = runs[name]
    model = done.model()
    vos = read_table(os.path.join(done.inputs, "ipc.dbf"))
    for w in model.windows:
        for level, path in zip((3, 4), w.map_names):
            with open(os.path.join(done.dir, path), newline="", encoding="latin-1") as f:
                rows = list(csv.reader(f))
            assert rows[0] == ["id", "label", "x", "y", "normalized weight", "cluster"]
            body = [r for r in rows[1:] if r != [" "]]  # a final blank after a full block
            live = [k for k in w.levels[level].weights.visible if not vos.deleted(k)]
            assert [int(r[0]) for r in body] == [vos.number(k, "ID") for k in live]
            for r in body:
                assert len(r) == 6
                x, y, weight = map(float, r[2:5])
                assert -10 < x < 10 and -10 < y < 10 and weight > 0
                if r[1] == "":
                    assert (weight, int(r[5])) == (0.05, 1000)
                else:
                    assert 0 < int(r[5]) < 1000
