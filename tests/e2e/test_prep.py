"""tavix-prep end to end: exports in, tables checked, base maps made.

The same small set of patents is written in each export shape (PATSTAT,
PatentsView, Lens, a plain CSV of one code a row and one of patents and
codes apart), imported with tavix-prep, and run with tavix on the sample
data set's base map and similarity tables. Every file the run writes must
be the one the same patents give when written as tables by hand. The check
is run on a fixture of each case that a run takes silently or stops on
without naming a table, and on the sample; the base map is made from the
sample's tables and run.
"""

import csv
import gzip
import io
import json
import os
import random
import shutil
import subprocess

import dbfread
import pytest

from reference import fixtures as fx
from tavix_e2e import SAMPLE, TAVIX_BUILD, copy_tables, run_plain, sample_copy

PREP_BIN = os.environ.get("TAVIX_PREP_BIN") or os.path.join(TAVIX_BUILD, "src", "tavix-prep")

pytestmark = pytest.mark.skipif(not os.access(PREP_BIN, os.X_OK),
                                reason="tavix-prep is not built (" + PREP_BIN + ")")


def prep(*args, cwd=None):
    return subprocess.run([PREP_BIN, *map(str, args)], cwd=cwd, capture_output=True, text=True,
                          timeout=120)


# ---------------------------------------------------------------------------
# the patents, and the exports that hold them

def sample_codes():
    """Codes of the sample's classification table, as the run reads them."""
    table = dbfread.DBF(os.path.join(SAMPLE, "intclass.dbf"), load=True)
    return [r["INTCLASS"].strip() for r in table.records
            if r["INTCLASS"][:1].isupper() and "/" in r["INTCLASS"]]


def patents():
    """(number, year, month, day, codes): 80 patents over 2001-2006, a few
    without codes, the codes of a patent in a fixed order."""
    rng = random.Random(27)
    pool = sample_codes()
    out = []
    for i in range(80):
        number = 700001 + i * 7
        year = 2001 + rng.randrange(6)
        k = 0 if i % 19 == 5 else 1 + rng.randrange(4)
        out.append((number, year, 1 + rng.randrange(12), 1 + rng.randrange(28),
                    [rng.choice(pool) for _ in range(k)]))
    return out


def parts(code):
    """'A61K  31/435' -> ('A', '61', 'K', '31', '435')"""
    sub, group = code[:4], code[4:].strip()
    main, subgroup = group.split("/")
    return sub[0], sub[1:3], sub[3], main, subgroup


def write_csv(path, header, rows, delimiter=",", compress=False):
    text = io.StringIO()
    w = csv.writer(text, delimiter=delimiter, lineterminator="\r\n")
    w.writerow(header)
    w.writerows(rows)
    data = text.getvalue().encode()
    if compress:
        data = gzip.compress(data)
    with open(path, "wb") as f:
        f.write(data)
    return path


def iso(y, m, d):
    return "%04d-%02d-%02d" % (y, m, d)


def export(shape, d, ps):
    """Writes the patents in an export shape into d; returns the import's
    arguments (after the command) and the NR each patent gets."""
    if shape == "patstat":
        a = write_csv(os.path.join(d, "tls201_appln.csv"),
                      ["appln_id", "appln_auth", "appln_nr", "appln_filing_date"],
                      [[n, "EP", "X%d" % n, iso(y, m, dd)] for n, y, m, dd, _ in ps])
        b = write_csv(os.path.join(d, "tls209_appln_ipc.csv.gz"),
                      ["appln_id", "ipc_class_symbol", "ipc_class_level", "ipc_position"],
                      [[n, c, "A", "F"] for n, _, _, _, cs in ps for c in cs], compress=True)
        return ["patstat", a, b], str
    if shape == "patentsview":
        a = write_csv(os.path.join(d, "g_application.tsv"),
                      ["application_id", "patent_id", "patent_application_type", "filing_date"],
                      [["%02d/%06d" % (k % 20, n), n, "utility", iso(y, m, dd)]
                       for k, (n, y, m, dd, _) in enumerate(ps)], delimiter="\t")
        b = write_csv(os.path.join(d, "g_ipc_at_issue.tsv"),
                      ["patent_id", "ipc_sequence", "section", "ipc_class", "subclass", "main_group",
                       "subgroup", "ipc_version_indicator"],
                      [[n, s, *parts(c), "2006-01-01"] for n, _, _, _, cs in ps
                       for s, c in enumerate(cs)], delimiter="\t")
        return ["patentsview", a, b], str
    if shape == "lens":
        a = write_csv(os.path.join(d, "lens-export.csv"),
                      ["#", "Lens ID", "Title", "Application Date", "IPCR Classifications"],
                      [[k, "0%02d-%03d-%03d-%03d-%03d" % (k % 90, n % 1000, 7, k, n % 997),
                        "A title, with a comma", iso(y, m, dd),
                        ";;".join(c.replace(" ", "") for c in cs)]
                       for k, (n, y, m, dd, cs) in enumerate(ps)])
        ids = {n: "0%02d-%03d-%03d-%03d-%03d" % (k % 90, n % 1000, 7, k, n % 997)
               for k, (n, _, _, _, _) in enumerate(ps)}
        return ["lens", a], ids.__getitem__
    if shape == "csv-rows":
        a = write_csv(os.path.join(d, "rows.csv"), ["pn", "date", "ipc"],
                      [["US%d" % n, "%02d.%02d.%04d" % (dd, m, y), c] for n, y, m, dd, cs in ps
                       for c in (cs or [""])], delimiter=";")
        return ["csv", a, "--nr", "pn", "--filed", "date", "--code", "ipc"], lambda n: "US%d" % n
    if shape == "csv-two":
        a = write_csv(os.path.join(d, "p.csv"), ["id", "when"],
                      [[n, "%04d%02d%02d" % (y, m, dd)] for n, y, m, dd, _ in ps])
        b = write_csv(os.path.join(d, "c.csv"), ["patent", "codes"],
                      [[n, " | ".join(cs)] for n, _, _, _, cs in ps if cs])
        return ["csv", a, b, "--nr", "id", "--codes-nr", "patent", "--filed", "when", "--code",
                "codes", "--code-sep", "|"], str
    raise ValueError(shape)


def by_hand(d, ps, number, numeric):
    """The same patents as tables written by hand, in the form the run reads."""
    nrs = [number(n) for n, *_ in ps]
    width = max(len(x) for x in nrs)
    code_width = max([4] + [len(c) for *_, cs in ps for c in cs])
    kind = ("NR", "N", width, 0) if numeric else ("NR", "C", width, 0)
    value = int if numeric else (lambda x: x)
    fx.write_ti(d, [(value(number(n)), "%02d.%02d.%04d" % (dd, m, y)) for n, y, m, dd, _ in ps],
                fields=[kind, ("FILED", "C", 10, 0)])
    fx.write_intclass(d, [(value(number(n)), c) for n, _, _, _, cs in ps for c in cs],
                      fields=[kind, ("INTCLASS", "C", code_width, 0)])


def results(d):
    """Every file a run writes that a user reads, by name."""
    out = {}
    for name in sorted(os.listdir(d)):
        if name.startswith(("vos3", "vos4")) or name.split(".")[-1] in ("vec", "cls") \
                or name == "labels.txt":
            with open(os.path.join(d, name), "rb") as f:
                out[name] = f.read()
    out["rao.dbf"] = [dict(r) for r in dbfread.DBF(os.path.join(d, "rao.dbf"), load=True).records]
    return out


def run_tavix(d, years=b"3"):
    done = run_plain(years, d)
    assert done.returncode == 0, done.stderr
    return results(d)


def with_map(d):
    copy_tables(SAMPLE, d, leave_out=("ti.dbf", "intclass.dbf"))


SHAPES = ["patstat", "patentsview", "lens", "csv-rows", "csv-two"]


@pytest.mark.parametrize("shape", SHAPES)
def test_each_export_gives_the_maps_the_same_tables_by_hand_give(tmp_path, shape):
    ps = patents()
    src, imported, hand = tmp_path / "src", tmp_path / "imported", tmp_path / "hand"
    for p in (src, imported, hand):
        p.mkdir()
    args, number = export(shape, str(src), ps)
    done = prep("import", *args, "--out", imported, "--quiet")
    assert done.returncode == 0, done.stderr
    assert "80 patents and %d codes" % sum(len(cs) for *_, cs in ps) in done.stdout
    assert "left out: nothing" in done.stdout
    assert "patents without codes: %d" % sum(1 for *_, cs in ps if not cs) in done.stdout
    numeric = shape in ("patstat", "patentsview", "csv-two")
    assert ("NR numeric" in done.stdout) == numeric
    by_hand(str(hand), ps, number, numeric)
    for d in (imported, hand):
        with_map(str(d))
    checked = prep("check", imported, "--json")
    assert checked.returncode == 0, checked.stdout
    assert json.loads(checked.stdout)["set_level"]["weighting"] is True
    got, want = run_tavix(str(imported)), run_tavix(str(hand))
    assert got == want
    assert len(got["rao.dbf"]) == 4  # windows 2001-2003 .. 2004-2006
    assert sorted(os.listdir(imported)) == sorted(os.listdir(hand))  # no temporary files left


def test_dates_in_every_form_give_the_right_year(tmp_path):
    rows = [["1", "2005-03-17", "A01B 1/00"], ["2", "17.03.2004", "A01B 1/00"],
            ["3", "20030317", "A01B 1/00"], ["4", "2002", "A01B 1/00"],
            ["5", "2001-03-17T00:00:00", "A01B 1/00"], ["6", "7.3.2000", "A01B 1/00"]]
    write_csv(str(tmp_path / "p.csv"), ["nr", "filed", "code"], rows)
    done = prep("import", "csv", tmp_path / "p.csv", "--nr", "nr", "--filed", "filed", "--code",
                "code", "--out", tmp_path, "--quiet")
    assert done.returncode == 0, done.stderr
    ti = dbfread.DBF(str(tmp_path / "ti.dbf"), load=True)
    assert [r["FILED"] for r in ti.records] == [
        "17.03.2005", "17.03.2004", "17.03.2003", "2002", "17.03.2001", "07.03.2000"]
    with_map(str(tmp_path))
    run_tavix(str(tmp_path), b"1")
    ti2 = dbfread.DBF(str(tmp_path / "ti2.dbf"), load=True)
    assert [r["FYEAR"] for r in ti2.records] == [2005, 2004, 2003, 2002, 2001, 2000]


def test_what_cannot_be_taken_is_left_out_by_reason_with_its_line(tmp_path):
    write_csv(str(tmp_path / "a.csv"), ["appln_id", "appln_filing_date"],
              [["1", "2005-03-17"], ["", "2005-03-17"], ["3", "03/17/2005"], ["4", "9999-12-31"],
               ["5", "2005-02-30"], ["6", ""], ["8", "2005-3-7"]])
    (tmp_path / "b.csv").write_text(
        'appln_id,ipc_class_symbol\n1,"A61K  31/435"\n1,"not, a code"\n1,"multi\nline"\n'
        '1,G06F\n7,H04L  29/06\n')
    done = prep("import", "patstat", tmp_path / "a.csv", tmp_path / "b.csv", "--out", tmp_path)
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert "1 patent and 3 codes" in out
    for text in ("1 row without a patent number (%s line 3)" % (tmp_path / "a.csv"),
                 "\n  left out:\n    1 row",
                 "2 filing dates in none of the forms read (yyyy-mm-dd, dd.mm.yyyy, yyyymmdd, "
                 "yyyy) (%s line 4, 8)" % (tmp_path / "a.csv"),
                 "1 patent whose filing date is unknown (9999-12-31) (%s line 5)" % (tmp_path / "a.csv"),
                 "1 filing date that is no calendar day (%s line 6)" % (tmp_path / "a.csv"),
                 "1 patent without a filing date (%s line 7)" % (tmp_path / "a.csv"),
                 "2 codes that are no IPC symbol (%s line 3, 4)" % (tmp_path / "b.csv"),
                 "codes of unknown patents: 1"):
        assert text in out, out
    codes = dbfread.DBF(str(tmp_path / "intclass.dbf"), load=True)
    assert [r["INTCLASS"] for r in codes.records] == ["A61K  31/435", "G06F", "H04L  29/06"]
    # --strict writes nothing when anything is left out.
    again = prep("import", "patstat", tmp_path / "a.csv", tmp_path / "b.csv", "--out",
                 tmp_path / "strict", "--strict")
    assert again.returncode == 1


@pytest.mark.parametrize("content, line", [
    ('appln_id,ipc_class_symbol\n1,A01B\n2,"A01B 1/00\n', 3),   # a quote never closed
    ('appln_id,ipc_class_symbol\n1,A01B\n\n\n2,"A01B\n3,A01B\n', 5),  # after blank lines
])
def test_bad_input_names_file_and_line_and_leaves_nothing(tmp_path, content, line):
    write_csv(str(tmp_path / "a.csv"), ["appln_id", "appln_filing_date"], [["1", "2005-03-17"]])
    (tmp_path / "b.csv").write_text(content)
    out = tmp_path / "out"
    out.mkdir()
    done = prep("import", "patstat", tmp_path / "a.csv", tmp_path / "b.csv", "--out", out)
    assert done.returncode == 1
    assert "%s: line %d:" % (tmp_path / "b.csv", line) in done.stderr
    assert os.listdir(out) == []


def test_a_pipe_is_refused_since_the_import_reads_each_file_twice(tmp_path):
    write_csv(str(tmp_path / "a.csv"), ["nr", "filed", "code"], [["1", "2005", "A01B"]])
    done = subprocess.run(
        ["bash", "-c", '"$0" import csv <(cat a.csv) --nr nr --filed filed --code code', PREP_BIN],
        cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert "cannot be read twice: save it to a file first" in done.stderr
    assert sorted(os.listdir(tmp_path)) == ["a.csv"]


def test_existing_tables_are_replaced_only_with_force(tmp_path):
    write_csv(str(tmp_path / "a.csv"), ["nr", "filed", "code"], [["1", "2005", "A01B"]])
    args = ["import", "csv", tmp_path / "a.csv", "--nr", "nr", "--filed", "filed", "--code",
            "code", "--out", tmp_path]
    assert prep(*args).returncode == 0
    before = (tmp_path / "ti.dbf").read_bytes()
    second = prep(*args)
    assert second.returncode == 1 and "exists; give --force" in second.stderr
    assert (tmp_path / "ti.dbf").read_bytes() == before
    assert prep(*args, "--force").returncode == 0
    # Both tables are replaced or neither: one that cannot be leaves the other.
    before = (tmp_path / "ti.dbf").read_bytes()
    write_csv(str(tmp_path / "a.csv"), ["nr", "filed", "code"],
              [["1", "2005", "A01B"], ["2", "2006", "G06F"]])
    (tmp_path / "intclass.dbf").unlink()
    (tmp_path / "intclass.dbf").mkdir()
    blocked = prep(*args, "--force")
    assert blocked.returncode == 1 and "intclass.dbf is a directory" in blocked.stderr
    assert (tmp_path / "ti.dbf").read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["a.csv", "intclass.dbf", "ti.dbf"]
    assert prep("import", "nosuch", "x").returncode == 2
    assert "130 cancelled" in prep("help", "import").stdout
    assert prep("import", "csv", tmp_path / "a.csv").returncode == 2


def test_stray_quotes_keep_every_row_and_its_title(tmp_path):
    # Read as Python's csv module reads them: no row swallowed by a quote.
    titles = ["plain", '"Smart" phone', "three", 'the 5"', "five"]
    (tmp_path / "pv.tsv").write_text("patent_id\tpatent_title\tfiling_date\n" + "".join(
        "%d\t%s\t2005-03-17\n" % (k + 1, t) for k, t in enumerate(titles)))
    (tmp_path / "ipc.tsv").write_text(
        "patent_id\tsection\tipc_class\tsubclass\tmain_group\tsubgroup\n1\tA\t01\tB\t1\t00\n")
    done = prep("import", "patentsview", tmp_path / "pv.tsv", tmp_path / "ipc.tsv", "--title",
                "--out", tmp_path)
    assert done.returncode == 0, done.stderr
    assert "5 patents and 1 code" in done.stdout and "left out: nothing" in done.stdout
    ti = dbfread.DBF(str(tmp_path / "ti.dbf"), load=True)
    with open(tmp_path / "pv.tsv", newline="") as f:
        want = [row[1] for row in csv.reader(f, delimiter="\t")][1:]
    assert [r["TITLE"] for r in ti.records] == want == [
        "plain", "Smart phone", "three", 'the 5"', "five"]


def test_the_separator_named_and_the_type_of_nr_asked_for(tmp_path):
    # The header alone would be taken as comma-separated.
    (tmp_path / "p.csv").write_text(
        "nr;filed;codes (a, b, c)\n7;2005-03-17;A01B 1/00\n12;2006-01-02;G06F 17/30\n")
    args = ["import", "csv", tmp_path / "p.csv", "--nr", "nr", "--filed", "filed", "--code",
            "codes (a, b, c)", "--separator", ";", "--out", tmp_path, "--force"]
    for nr_type, kind, numbers in (("auto", "N", [7, 12]), ("numeric", "N", [7, 12]),
                                   ("character", "C", ["7", "12"])):
        done = prep(*args, "--nr-type", nr_type)
        assert done.returncode == 0, done.stderr
        assert "2 patents and 2 codes" in done.stdout and "left out: nothing" in done.stdout
        for name in ("ti.dbf", "intclass.dbf"):
            t = dbfread.DBF(str(tmp_path / name), load=True)
            assert (t.fields[0].type, t.fields[0].length) == (kind, 2)
            assert [r["NR"] for r in t.records] == numbers
    (tmp_path / "q.csv").write_text("nr;filed;code\nUS7;2005;A01B\n")
    done = prep("import", "csv", tmp_path / "q.csv", "--nr", "nr", "--filed", "filed", "--code",
                "code", "--nr-type", "numeric", "--out", tmp_path, "--force")
    assert done.returncode == 1 and '"US7" is no whole number' in done.stderr
    for bad in (["--separator", "x"], ["--nr-type", "float"]):
        assert prep(*args, *bad).returncode == 2


# ---------------------------------------------------------------------------
# the check

def findings(d):
    done = prep("check", d, "--json")
    report = json.loads(done.stdout)
    return done.returncode, report


def errors_at(report):
    return {(f["table"], f["field"]) for f in report["findings"] if f["severity"] == "error"}


def test_the_check_passes_the_sample():
    with sample_copy("tavix-prep-check-") as d:
        status, report = findings(d)
        assert status == 0, report["findings"]
        assert report["sound"] and report["set_level"] == {
            "weighting": True, "diversity": True,
            "why": ["the window walk takes its set-level form",
                    "the pair loop takes its set-level form"]}
        assert [w["starts"][0] for w in report["windows"]] == [2000] * 9
        assert len(report["windows"][2]["starts"]) == 13


def rewrite(d, name, edit):
    """Rewrites table `name` of d with edit(fields, rows) -> (fields, rows)."""
    t = dbfread.DBF(os.path.join(d, name), load=True, raw=True)
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in t.fields]
    rows = [[r[f[0]] for f in fields] for r in t.records]
    fields, rows = edit(fields, rows)
    fx.write_dbf(os.path.join(d, name), fields, rows)


def iso_dates(fields, rows):
    for r in rows:
        dd, mm, yy = r[1].decode().split(".")
        r[1] = ("%s-%s-%s" % (yy, mm, dd)).encode()
    return fields, rows


def wider_nr(fields, rows):
    fields[0] = ("NR", "C", 12, 0)
    return fields, rows


def numeric_nr(fields, rows):
    fields[0] = ("NR", "N", 10, 0)
    for r in rows:
        r[0] = str(sum(r[0])).encode()
    return fields, rows


def no_filed(fields, rows):
    return fields[:1] + fields[2:], [r[:1] + r[2:] for r in rows]


def cut_map(fields, rows):
    return fields, rows[:124 + 576]


def narrow(fields, rows):
    return fields[:100], [r[:100] for r in rows]


# Each case a run takes silently, or stops on without naming the table.
SILENT = [
    ("ti.dbf", iso_dates, ("ti.dbf", "FILED")),          # years 3, 12, ... with status 0
    ("intclass.dbf", wider_nr, ("intclass.dbf", "NR")),  # no patent ever matches
    ("ipc.dbf", cut_map, ("ipc.dbf", "IPC")),            # *Vertices 630 over 576 values
    ("cos_ipc4.dbf", None, ("cos_ipc4.dbf", "")),        # one similarity table alone
    ("ti.dbf", no_filed, ("ti.dbf", "FILED")),           # "Variable does not exist: FILED"
    ("cos_ipc3.dbf", narrow, ("cos_ipc3.dbf", "")),      # "Syntax error: &"
    ("intclass.dbf", numeric_nr, ("intclass.dbf", "NR")),  # "Argument error: =="
]


@pytest.mark.parametrize("table, edit, where", SILENT,
                         ids=["iso-dates", "nr-widths", "map-cut", "one-similarity", "no-filed",
                              "similarity-shape", "nr-types"])
def test_the_check_names_each_silent_case(table, edit, where):
    with sample_copy("tavix-prep-check-") as d:
        if edit is None:
            os.remove(os.path.join(d, table))
        else:
            rewrite(d, table, edit)
        status, report = findings(d)
        assert status == 1
        assert where in errors_at(report), report["findings"]
        for f in report["findings"]:
            if (f["table"], f["field"]) == where:
                assert f["found"]


def test_the_check_tells_nothing_of_tables_it_did_not_read(tmp_path):
    status, report = findings(tmp_path)  # an empty directory
    assert status == 1
    assert report["set_level"]["why"] == [
        "the window walk: not told, ti.dbf was not read",
        "the window walk: not told, intclass.dbf was not read",
        "the window walk: not told, ipc.dbf was not read",
        "the pair loop: not told, ipc.dbf was not read"]
    assert not [f for f in report["findings"] if "no records" in f["found"]]
    # A ti.dbf that cannot be opened: its memo file is missing.
    with sample_copy("tavix-prep-check-") as d:
        fx.write_dbf(os.path.join(d, "ti.dbf"),
                     [("NR", "C", 10, 0), ("FILED", "C", 10, 0), ("NOTE", "M", 10, 0)],
                     [["1", "17.03.2005", "1"]], version=0x83)
        status, report = findings(d)
        assert status == 1 and ("ti.dbf", "") in errors_at(report)
        assert report["set_level"]["why"] == ["the pair loop takes its set-level form",
                                              "the window walk: not told, ti.dbf was not read"]
        assert not [f for f in report["findings"] if f["table"] == "ti.dbf" and f["field"]]


def test_the_check_says_how_the_walk_reads_nr_and_why_it_falls_back_to_statements():
    with sample_copy("tavix-prep-check-") as d:
        for name in ("ti.dbf", "intclass.dbf"):
            rewrite(d, name, lambda fields, rows: ([("NR", "N", 9 if name == "ti.dbf" else 12, 0)]
                                                   + fields[1:],
                                                   [[str(sum(r[0])).encode()] + r[1:] for r in rows]))
        status, report = findings(d)
        assert report["set_level"]["weighting"] is True
        assert any("N 9 0 in ti.dbf and N 12 0 in intclass.dbf, read by value" in w
                   for w in report["set_level"]["why"])
        # A number in one table and a text in the other: the run's window test
        # raises its argument error, as statements.
        rewrite(d, "ti.dbf", lambda fields, rows: ([("NR", "C", 10, 0)] + fields[1:],
                                                   [[r[0].rjust(10)] + r[1:] for r in rows]))
        status, report = findings(d)
        assert report["set_level"]["weighting"] is False
        assert any("Argument error" in w for w in report["set_level"]["why"])


# ---------------------------------------------------------------------------
# the base map

def test_a_base_map_from_the_data_runs_and_checks(tmp_path):
    shutil.copy(os.path.join(SAMPLE, "ti.dbf"), tmp_path)
    shutil.copy(os.path.join(SAMPLE, "intclass.dbf"), tmp_path)
    done = prep("basemap", tmp_path)
    assert done.returncode == 0, done.stderr
    assert "classes with patents: 124 of 124, 630 of 630" in done.stdout
    ipc = dbfread.DBF(str(tmp_path / "ipc.dbf"), load=True)
    sample = dbfread.DBF(os.path.join(SAMPLE, "ipc.dbf"), load=True)
    assert [r["IPC"] for r in ipc.records] == [r["IPC"] for r in sample.records]
    assert {r["CLUSTER"] for r in ipc.records} == set(range(1, 9))
    assert max(abs(r["X"]) for r in ipc.records[:124]) == pytest.approx(1.0)
    cos = dbfread.DBF(str(tmp_path / "cos_ipc3.dbf"), load=True)
    assert len(cos.records) == 124 and len(cos.fields) == 124
    status, report = findings(str(tmp_path))
    assert status == 0, report["findings"]
    first = (tmp_path / "ipc.dbf").read_bytes()
    assert prep("basemap", tmp_path).returncode == 1  # exists
    assert prep("basemap", tmp_path, "--force").returncode == 0
    assert (tmp_path / "ipc.dbf").read_bytes()[4:] == first[4:]  # the same map again
    assert len(run_tavix(str(tmp_path))["rao.dbf"]) == 13


def test_a_base_map_of_clusters_by_place(tmp_path):
    shutil.copy(os.path.join(SAMPLE, "ti.dbf"), tmp_path)
    shutil.copy(os.path.join(SAMPLE, "intclass.dbf"), tmp_path)
    done = prep("basemap", tmp_path, "--clusters", "20")
    assert done.returncode == 0, done.stderr
    assert "20 groups of nearby classes" in done.stdout
    ipc = dbfread.DBF(str(tmp_path / "ipc.dbf"), load=True)
    for level in (ipc.records[:124], ipc.records[124:]):
        assert {r["CLUSTER"] for r in level} == set(range(1, 21))
    for bad in ("0", "125", "x"):
        assert prep("basemap", tmp_path, "--force", "--clusters", bad).returncode == 2
    # The three tables are replaced together or not at all.
    kept = {n: os.stat(tmp_path / n).st_ino for n in ("cos_ipc3.dbf", "cos_ipc4.dbf")}
    (tmp_path / "ipc.dbf").unlink()
    (tmp_path / "ipc.dbf").mkdir()
    blocked = prep("basemap", tmp_path, "--force")
    assert blocked.returncode == 1 and "ipc.dbf is a directory" in blocked.stderr
    assert {n: os.stat(tmp_path / n).st_ino for n in kept} == kept
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".tavix-prep")]
