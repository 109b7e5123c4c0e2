"""The preparation of the working tables in whole runs on tiny hand-made
tables: ti2.dbf with the filing year of every patent, temp.dbf, the empty
rao.dbf, the filing-year order, and the last year that ends the windows.
Runs without a terminal; each is compared with the reference model and the
points that matter are checked on the bytes directly."""

import os

import dbfread
import pytest

from reference import compare
from reference import fixtures as fx
from tavix_e2e import run_plain

WORKING = ["fyear.ntx", "rao.dbf", "temp.dbf", "ti2.dbf"]
TEMP_RECORDS = [b" year      n  4   ", b" ipc3      n  8  4", b" ipc4      n  8  4"]
FYEAR_DESCRIPTOR = b"FYEAR".ljust(11, b"\0") + b"N" + bytes(4) + bytes([4, 0]) + bytes(14)


def tiny_map(directory):
    fx.write_ipc(directory, [fx.ipc_class(1, "A01", "Agriculture"),
                             fx.ipc_class(2, "A01B", "Soil working")])


def run_ok(directory, key=b"1"):
    done = run_plain(key, directory)
    assert (done.returncode, done.stderr) == (0, b""), done.stdout[-300:]
    assert b"Error" not in done.stdout
    return done


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def header_length(data):
    return int.from_bytes(data[8:10], "little")


def record_length(data):
    return int.from_bytes(data[10:12], "little")


def records(data):
    hl, rl = header_length(data), record_length(data)
    count = (len(data) - hl) // rl
    return [data[hl + k * rl: hl + (k + 1) * rl] for k in range(count)]


def test_no_records_ends_the_loop_before_any_other_table(scratch):
    # neither intclass.dbf nor ipc.dbf exists: no window opens them
    fx.write_ti(scratch, [])
    run_ok(scratch)
    assert sorted(os.listdir(scratch)) == sorted(WORKING + ["ti.dbf"])
    assert compare(scratch, None, 1) == []
    ti2 = dbfread.DBF(os.path.join(scratch, "ti2.dbf"), load=True)
    assert [f.name for f in ti2.fields] == ["NR", "FILED", "FYEAR"] and ti2.records == []


# FILED values and the FYEAR text they give, by the width of FILED: the last
# four characters after trailing blanks, taken by SUBSTR from LEN(TRIM) - 3
FILING_YEARS = {
    10: [("12.03.1995", b"1995"), ("1995", b"1995"), ("19950312", b" 312"), (None, b"   0"),
         ("95", b"   0"), ("995", b" 995"), ("5", b"   0"), ("  1996", b"1996"),
         ("1.1.19.95", b"  10"), ("x-995", b"-995"), ("31.12.abcd", b"   0")],
    4: [("95", b"   0"), ("995", b" 995"), ("1997", b"1997")],
    2: [("95", b"   5")],
}


@pytest.mark.parametrize("width", sorted(FILING_YEARS))
def test_filing_year_of_every_patent(scratch, width):
    cases = FILING_YEARS[width]
    fields = [("NR", "C", 8, 0), ("FILED", "C", width, 0)]
    # deleted records are copied with their mark and get their year too
    fx.write_ti(scratch, [(f"P{k}", filed) for k, (filed, _) in enumerate(cases)],
                fields=fields, deleted={1, len(cases)})
    fx.write_intclass(scratch, [])
    tiny_map(scratch)
    run_ok(scratch)
    assert compare(scratch, None, 1) == []

    # ti2.dbf is ti.dbf with FYEAR added: same descriptors, then FYEAR's;
    # every record byte for byte, deletion mark included, then its year
    ti, ti2 = read(scratch, "ti.dbf"), read(scratch, "ti2.dbf")
    fields_end = header_length(ti) - 2
    assert ti2[32:fields_end] == ti[32:fields_end]
    assert ti2[fields_end:fields_end + 34] == FYEAR_DESCRIPTOR + b"\r\0"
    assert header_length(ti2) == header_length(ti) + 32
    assert record_length(ti2) == record_length(ti) + 4
    assert records(ti2) == [r + y for r, (_, y) in zip(records(ti), cases)]
    assert ti2.endswith(b"\x1a")
    # every distinct year starts a window, named by its year
    years = sorted({int(y) for _, y in cases})
    maps = sorted(n for n in os.listdir(scratch) if n.startswith("vos3"))
    assert maps == sorted(f"vos3{y}.txt" for y in years)


def test_working_tables_replace_those_of_an_earlier_run(scratch):
    fields = [("NR", "N", 5, 0), ("FILED", "C", 10, 0), ("TITLE", "C", 60, 0),
              ("SHARE", "N", 4, 1), ("OK", "L", 1, 0)]
    fx.write_ti(scratch, [(7, "12.03.1995", "Plough", b" .5", "T"), (8, "1996", None, 3, "n")],
                fields=fields)
    # left by another run: a structure table and diversity records
    fx.write_dbf(os.path.join(scratch, "temp.dbf"), fx.TI_FIELDS, [("X", "1"), ("Y", "2")])
    fx.write_dbf(os.path.join(scratch, "rao.dbf"),
                 [("YEAR", "N", 4, 0), ("IPC3", "N", 8, 4), ("IPC4", "N", 8, 4)],
                 [(1990, 0.5, 0.5)])
    fx.write_dbf(os.path.join(scratch, "ti2.dbf"), fx.TI_FIELDS, [("OLD", "1990")])
    run_ok(scratch, b"9")  # 1995 + 8 > 1996: no window
    assert compare(scratch, None, 9) == []
    assert records(read(scratch, "temp.dbf")) == TEMP_RECORDS
    assert records(read(scratch, "rao.dbf")) == []
    ti2 = dbfread.DBF(os.path.join(scratch, "ti2.dbf"), load=True)
    assert [(r["NR"], r["SHARE"], r["OK"], r["FYEAR"]) for r in ti2.records] == [
        (7, 0.5, True, 1995), (8, 3.0, False, 1996)]


@pytest.mark.parametrize("key, maps", [
    (b"1", ["vos31990.txt", "vos31991.txt", "vos31992.txt"]),
    (b"3", ["vos31990.txt"]),
])
def test_several_patents_in_the_last_year(scratch, key, maps):
    # the last year, 1992, is held by three records, not the last in record order
    fx.write_ti(scratch, [("P1", "1992"), ("P2", "1990"), ("P3", "1992"), ("P4", "1992"),
                          ("P5", "1991")])
    fx.write_intclass(scratch, [])
    tiny_map(scratch)
    run_ok(scratch, key)
    assert compare(scratch, None, int(key)) == []
    assert sorted(n for n in os.listdir(scratch) if n.startswith("vos3")) == maps
