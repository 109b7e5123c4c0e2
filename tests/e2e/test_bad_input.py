"""Damaged and unusable input tables in whole runs (without a terminal; the
end of input chooses Quit): a clear error in the alert and the report, an
exit status of 1, no crash and no hang, and no table left half-written.
Tables the program can read in spite of their damage are read whole."""

import os

import pytest

from reference import compare
from reference import fixtures as fx
from tavix_e2e import run_plain, whole_table

QRD, QD, QR, Q = "Quit    Retry    Default", "Quit    Default", "Quit    Retry", "Quit"


def patents(d, **kw):
    return fx.write_ti(d, [("P1", "1990"), ("P2", "1991")], **kw)


def others(d, **kw):
    fx.write_intclass(d, [("P1", "A01B"), ("P2", "B01D")], **kw.pop("intclass", {}))
    fx.write_ipc(d, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "A01B")], **kw.pop("ipc", {}))


def patched(path, at, data):
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(data)


def cut(path, length):
    with open(path, "r+b") as f:
        f.truncate(length)


def ti_path(d):
    return os.path.join(d, "ti.dbf")


# name: (make the tables, error message, choices, reported at)
CASES = {
    "patents-a-directory": (lambda d: os.mkdir(ti_path(d)),
                            "Open error: ti.dbf (DOS Error 5)", QRD, "TAVIX(24)"),
    "empty-file": (lambda d: open(ti_path(d), "wb").close(), "Read error: ti.dbf", QRD,
                   "TAVIX(24)"),
    "unknown-version": (lambda d: patents(d, version=0x42),
                        "Corruption detected: ti.dbf", QRD, "TAVIX(24)"),
    "shorter-than-its-fields": (lambda d: cut(patents(d), 50),
                                "Corruption detected: ti.dbf", QRD, "TAVIX(24)"),
    "header-length-too-small": (lambda d: patched(patents(d), 8, (10).to_bytes(2, "little")),
                                "Corruption detected: ti.dbf", QRD, "TAVIX(24)"),
    "unknown-field-type": (lambda d: patched(patents(d), 32 + 11, b"X"),
                           "Corruption detected: ti.dbf", QD, "TAVIX(24)"),
    "empty-field-name": (lambda d: patched(patents(d), 32, bytes(11)),
                         "Corruption detected: ti.dbf", QD, "TAVIX(24)"),
    "impossible-length": (lambda d: fx.write_dbf(ti_path(d), fx.TI_FIELDS + [("V", "B", 4, 0)],
                                                 [("P1", "1990", b"abcd")]),
                          "Corruption detected: ti.dbf", QD, "TAVIX(24)"),
    "no-filing-date": (lambda d: patents(d, fields=[("NR", "C", 8, 0), ("DATE", "C", 10, 0)]),
                       "Variable does not exist: FILED", QR, "TAVIX(57)"),
    "numeric-filing-date": (lambda d: fx.write_ti(d, [("P1", 1990)],
                                                  fields=[("NR", "C", 8, 0), ("FILED", "N", 4, 0)]),
                            "Argument error: TRIM", Q, "TAVIX(57)"),
    "classes-unknown-version": (lambda d: (patents(d), others(d, intclass={"version": 0x42})),
                                "Corruption detected: intclass.dbf", QRD, "TAVIX(76)"),
    "classes-cut-in-the-header": (
        lambda d: (patents(d), others(d), cut(os.path.join(d, "intclass.dbf"), 40)),
        "Corruption detected: intclass.dbf", QRD, "TAVIX(76)"),
    "classes-a-directory": (lambda d: (patents(d), others(d), os.remove(os.path.join(
                                d, "intclass.dbf")), os.mkdir(os.path.join(d, "intclass.dbf"))),
                            "Open error: intclass.dbf (DOS Error 5)", QRD, "TAVIX(76)"),
    "map-unknown-version": (lambda d: (patents(d), others(d, ipc={"version": 0x42})),
                            "Corruption detected: ipc.dbf", QRD, "TAVIX(107)"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_unusable_table(scratch, name):
    make, message, choices, where = CASES[name]
    make(scratch)
    done = run_plain(b"1", scratch)
    assert done.returncode == 1
    report = done.stderr.decode("latin-1")
    assert report.startswith("\r\nError ") and report.split("\r\n")[1].endswith(message)
    assert report.endswith("\r\nCalled from " + where + "  ")
    alert = message.split(" (DOS")[0]
    assert done.stdout.decode("latin-1").endswith(alert + "\n" + (
        "(DOS Error 5)\n" if "DOS" in message else "") + "\n" + choices + "\n")
    # what the run made before it stopped is whole
    for table in ("ti2.dbf", "temp.dbf", "rao.dbf"):
        path = os.path.join(scratch, table)
        assert os.path.isfile(path) == (where != "TAVIX(24)"), table
        if os.path.isfile(path):
            whole_table(path)


@pytest.mark.parametrize("damage", ["cut-in-a-record", "count-too-small", "no-end-mark"])
def test_damaged_but_readable_patents(scratch, damage):
    path = fx.write_ti(scratch, [(f"P{i}", str(1990 + i % 3)) for i in range(10)],
                       header_count=4 if damage == "count-too-small" else None,
                       eof_mark=damage != "no-end-mark")
    if damage == "cut-in-a-record":
        cut(path, os.path.getsize(path) - 10)  # the end mark and half of the last record
    others(scratch)
    done = run_plain(b"1", scratch)
    assert (done.returncode, done.stderr) == (0, b"")
    assert compare(scratch, None, 1) == []
    ti2, records = whole_table(os.path.join(scratch, "ti2.dbf"))
    assert ti2.header.numrecords == (9 if damage == "cut-in-a-record" else 10)
    assert [r["NR"] for r in records] == [f"P{i}" for i in range(ti2.header.numrecords)]


def test_directories_in_place_of_the_map_and_a_similarity_table(scratch):
    # FILE() looks for ordinary files: a directory is no map, and no
    # similarity table
    patents(scratch)
    others(scratch)
    fx.write_similarity(scratch, "cos_ipc4.dbf", 2)
    os.mkdir(os.path.join(scratch, "cos_ipc3.dbf"))
    done = run_plain(b"1", scratch)
    assert (done.returncode, done.stderr) == (0, b"")
    assert compare(scratch, None, 1) == []
    assert whole_table(os.path.join(scratch, "rao.dbf"))[1] == []

    os.remove(os.path.join(scratch, "ipc.dbf"))
    os.mkdir(os.path.join(scratch, "ipc.dbf"))
    done = run_plain(b"1", scratch)
    assert (done.returncode, done.stderr) == (1, b"")
    assert done.stdout.endswith(b"\nThe file ipc.dbf is missing.\nPress any key to continue...\n")


def test_a_map_without_weight(scratch):
    # Without a field WEIGHT, WEIGHT := 0 and the weighting's additions
    # assign a memory variable (a name that is no field of the current table
    # is one): the run goes on to its end, in both forms and in every build.
    # The export passes over the name that is no field, so the map files
    # have no weight column; the vector and class files show the variable.
    patents(scratch)
    fx.write_intclass(scratch, [("P1", "A01B"), ("P2", "B01D")])
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "A01B")],
                 fields=[f for f in fx.IPC_FIELDS if f[0] != "WEIGHT"])
    done = run_plain(b"1", scratch)
    assert (done.returncode, done.stderr) == (0, b"")

    def text(name):
        with open(os.path.join(scratch, name), "rb") as f:
            return f.read()

    header = b"id,label,x,y,normalized weight,cluster\n"
    # 1990: P1's A01B hits A01 and A01B; 1991: P2's B01D hits nothing.
    assert text("vos31990.txt") == header + b'1,"Class A01",0.0000,0.0000,1\r\n'
    assert text("vos41990.txt") == header + b'2,"Class A01B",0.0000,0.0000,1\r\n'
    assert text("vos31991.txt") == header + b'1,"",0.0000,0.0000,1000\r\n'
    assert text("ipc3.vec") == b"\r\n*Vertices 124\r\n0\r\n\x1a"
    whole_table(os.path.join(scratch, "vos.dbf"))
