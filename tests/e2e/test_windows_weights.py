"""The year-window loop, class weighting, the window output files and the
diversity in whole runs on tiny hand-made tables: each run is compared with
the reference model, and the figures that matter are checked directly in the
files the run wrote (map files, vector files, class lists, rao.dbf, vos.dbf).
Runs without a terminal."""

import os

import dbfread
import pytest

from reference import compare, run as model_run
from reference import fixtures as fx
from tavix_e2e import run_plain

CRLF = b"\r\n"
HEADER_LF = b"id,label,x,y,normalized weight,cluster\n"
UNKNOWN = "Z99Z  9/00"  # a code in no class of the map


def small_map(directory, count_a01=0, deleted=()):
    fx.write_ipc(directory, [
        fx.ipc_class(1, "A01", "Agriculture", count=count_a01),
        fx.ipc_class(2, "A21", "Baking"),
        fx.ipc_class(3, "B01", "Processes"),
        fx.ipc_class(4, "A01B", "Soil working"),
        fx.ipc_class(5, "A01C", "Planting"),
        fx.ipc_class(6, "B01D", "Separation"),
    ], deleted=deleted)


def patents_by_year(directory, years, codes):
    """years: NR -> filing year; codes: (NR, INTCLASS) in record order."""
    fx.write_ti(directory, [(nr, str(y)) for nr, y in years.items()])
    fx.write_intclass(directory, codes)


def run_and_compare(directory, nryears, key=None):
    done = run_plain(key or str(nryears).encode(), directory)
    assert (done.returncode, done.stderr) == (0, b""), done.stdout[-300:]
    assert b"Error" not in done.stdout
    assert compare(directory, None, nryears) == []
    return done


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def map_lines(directory, name):
    """id -> the rest of its line in a map file."""
    lines = read(directory, name)[len(HEADER_LF):].split(CRLF)
    assert lines[-1] in (b"", b" ")
    return {int(line.split(b",")[0]): line.split(b",", 1)[1] for line in lines[:-1]}


def map_weights(directory, name):
    return {i: rest.split(b",")[-2] for i, rest in map_lines(directory, name).items()}


def dbf_records(directory, name):
    data = read(directory, name)
    hl, rl = int.from_bytes(data[8:10], "little"), int.from_bytes(data[10:12], "little")
    return [data[hl + k * rl: hl + (k + 1) * rl] for k in range((len(data) - hl) // rl)]


def test_windows_start_at_the_years_present(scratch):
    patents_by_year(scratch, {"P1": 1990, "P2": 1991, "P3": 1993, "P4": 1995},
                    [("P1", "A01B"), ("P2", "A21"), ("P3", "B01D"), ("P4", "A01C")])
    small_map(scratch)
    run_and_compare(scratch, 3)
    made = sorted(n for n in os.listdir(scratch) if n.startswith("vos") and n.endswith(".txt"))
    assert made == ["vos31990.txt", "vos31991.txt", "vos31993.txt",
                    "vos41990.txt", "vos41991.txt", "vos41993.txt"]
    # 1990-1992 holds P1 and P2, 1993-1995 holds P3 and P4
    assert map_weights(scratch, "vos31990.txt") == {1: b"0.5850", 2: b"0.5850", 3: b"0.0500"}
    assert map_weights(scratch, "vos31993.txt") == {1: b"0.5850", 2: b"0.0500", 3: b"0.5850"}


def test_fractional_counting_and_normalisation(scratch):
    years = {"P1": 1990, "P2": 1991, "P3": 1992, "P4": 1993, "P5": 1994, "P6": 1994,
             "P7": 1995, "P8": 1995, "P9": 1995}
    years.update({f"Q{i}": 1994 for i in range(6)})
    codes = [
        (None, "A21C  1/00"),  # a blank NR: its record counts in every window
        ("P1", "A01B  1/00"),  # one record: 1/2
        ("P2", "B01D  1/00"), ("P2", "a01b  1/00"), ("P2", " A01B  1/00"),  # 1/4, twice lost
        ("P3", "A01C  1/00"), ("P3", "A01C  3/00"),  # two records in one class: 2 x 1/3
        ("P4", "A01"),  # the class only: no subclass
        ("P5", "A01B"), ("P6", "A01B"),  # 1/2 + 1/2 = 1 -> 1
        *[(f"Q{i}", "B01D") for i in range(6)],  # 6 x 1/2 = 3 -> 2
        ("P7", "A01B"), ("P8", "A01C"), ("P8", UNKNOWN), ("P9", "A01B"),
    ]
    patents_by_year(scratch, years, codes)
    small_map(scratch, count_a01=5)
    run_and_compare(scratch, 1)

    absent = b"0.0500"
    want = {  # window: ({class ID: weight} at the three-, at the four-character level)
        1990: ({1: b"0.5850", 2: b"0.5850", 3: absent}, {4: b"0.5850", 5: absent, 6: absent}),
        1991: ({1: absent, 2: b"0.5850", 3: b"0.3219"}, {4: absent, 5: absent, 6: b"0.3219"}),
        1992: ({1: b"0.7369", 2: b"0.5850", 3: absent}, {4: absent, 5: b"0.7369", 6: absent}),
        1993: ({1: b"0.5850", 2: b"0.5850", 3: absent}, {4: absent, 5: absent, 6: absent}),
        1994: ({1: b"1.0000", 2: b"0.5850", 3: b"2.0000"},
               {4: b"1.0000", 5: absent, 6: b"2.0000"}),
        1995: ({1: b"1.2224", 2: b"0.5850", 3: absent}, {4: b"1.0000", 5: b"0.4150", 6: absent}),
    }
    for year, (three, four) in want.items():
        assert map_weights(scratch, f"vos3{year}.txt") == three, year
        assert map_weights(scratch, f"vos4{year}.txt") == four, year
    # a class no patent hits loses its label and gets cluster 1000
    assert map_lines(scratch, "vos31995.txt")[3] == b'"",0.0000,0.0000,0.0500,1000'
    assert map_lines(scratch, "vos31995.txt")[1] == b'"Agriculture",0.0000,0.0000,1.2224,1'
    # COUNT starts from the map's value: 5 + three hits in 1995
    vos = dbfread.DBF(os.path.join(scratch, "vos.dbf"), load=True)
    assert [r["COUNT"] for r in vos.records] == [8, 1, 0, 2, 1, 0]


def test_blank_patent_numbers_count_in_every_window(scratch):
    patents_by_year(scratch, {"P1": 1990, "P2": 1991},
                    [("P1", "A01B"), (None, "B01D"), (None, "A01C")])
    small_map(scratch)
    run_and_compare(scratch, 0, b"0")  # windows of no year: only the blank NR records
    for year in (1990, 1991):
        assert map_weights(scratch, f"vos3{year}.txt") == {1: b"0.4150", 2: b"0.0500",
                                                            3: b"0.4150"}
        assert map_weights(scratch, f"vos4{year}.txt") == {4: b"0.0500", 5: b"0.4150",
                                                            6: b"0.4150"}


def test_fractions_stored_as_zero_leave_the_class_absent(scratch):
    fields = [f if f[0] != "WEIGHT" else ("WEIGHT", "N", 10, 2) for f in fx.IPC_FIELDS]
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "A01B")], fields=fields)
    # 1/201 is 0.00 with two decimals
    patents_by_year(scratch, {"P1": 1990}, [("P1", "A01B")] + [("P1", UNKNOWN)] * 199)
    run_and_compare(scratch, 1)
    assert map_lines(scratch, "vos31990.txt") == {1: b'"",0.0000,0.0000,0.05,1000'}
    assert read(scratch, "ipc3.cls") == b"\x1a"
    vos = dbfread.DBF(os.path.join(scratch, "vos.dbf"), load=True)
    assert [(r["COUNT"], r["CLUSTER"]) for r in vos.records] == [(1, 1000), (1, 1000)]


def test_weights_at_the_threshold_of_the_class_list(scratch):
    fx.write_ipc(scratch, [fx.ipc_class(7, "A01"), fx.ipc_class(3, "B01"),
                           fx.ipc_class(4, "A01B"), fx.ipc_class(6, "B01D")])
    # one hit in a patent of 42 records and one in a patent of 78: 0.0233 +
    # 1/79 stores 0.0360, log2 1.0360 is 0.0510; 0.0227 + 1/76 gives 0.0509
    codes = [("P1", "A01B")] + [("P1", UNKNOWN)] * 41 + [("P2", "A01B")] + [("P2", UNKNOWN)] * 77
    codes += [("P3", "B01D")] + [("P3", UNKNOWN)] * 42 + [("P4", "B01D")] + [("P4", UNKNOWN)] * 74
    patents_by_year(scratch, {"P1": 1990, "P2": 1990, "P3": 1990, "P4": 1990}, codes)
    run_and_compare(scratch, 1)
    assert map_weights(scratch, "vos31990.txt") == {7: b"0.0510", 3: b"0.0509"}
    assert map_weights(scratch, "vos41990.txt") == {4: b"0.0510", 6: b"0.0509"}
    assert read(scratch, "ipc3.vec") == CRLF.join(
        [b"", b"*Vertices 124", b"0.0510", b"0.0000", b"\x1a"])
    assert read(scratch, "ipc4.vec") == CRLF.join(
        [b"", b"*Vertices 630", b"0.0510", b"0.0000", b"\x1a"])
    # an ID of width 4 keeps its blanks
    assert read(scratch, "ipc3.cls") == CRLF + b"   7"
    assert read(scratch, "ipc4.cls") == CRLF + b"   4"


def test_levels_without_classes_and_without_hits(scratch):
    # only subclasses in the map, and no patent hits one of them
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01B"), fx.ipc_class(2, "B01D")])
    patents_by_year(scratch, {"P1": 1990}, [("P1", UNKNOWN)])
    run_and_compare(scratch, 1)
    assert read(scratch, "vos31990.txt") == HEADER_LF
    assert read(scratch, "ipc3.vec") == CRLF + b"*Vertices 124" + CRLF + b"\x1a"
    assert read(scratch, "ipc3.cls") == b"\x1a"
    assert read(scratch, "ipc4.cls") == b"\x1a"
    assert read(scratch, "temp.txt") == b"\x1a"
    assert read(scratch, "vos41990.txt") == HEADER_LF + b''.join(
        b'%d,"",0.0000,0.0000,0.0500,1000' % i + CRLF for i in (1, 2))
    assert read(scratch, "labels.txt") == CRLF + HEADER_LF[:-1] + CRLF + b"\x1a"


def test_deleted_class_and_a_label_with_a_blank_as_tenth_byte(scratch):
    fx.write_ipc(scratch, [
        fx.ipc_class(12, "A01", "Tools and parts"),  # '12,"Tools' and then the blank
        fx.ipc_class(2, "A21", "Baking"),
        fx.ipc_class(3, "B01", "Processes"),
        fx.ipc_class(4, "A01B", "Soil working"),
    ], deleted={2})
    patents_by_year(scratch, {"P1": 1990, "P2": 1990}, [("P1", "A01B"), ("P2", "A21C")])
    run_and_compare(scratch, 1)
    # the deleted class is left out of the map file only
    assert read(scratch, "vos31990.txt") == (
        HEADER_LF + b'12,"Tools and parts",0.0000,0.0000,0.5850,1' + CRLF
        + b'3,"",0.0000,0.0000,0.0500,1000' + CRLF)
    assert read(scratch, "ipc3.vec") == CRLF.join(
        [b"", b"*Vertices 124", b"0.5850", b"0.5850", b"0.0000", b"\x1a"])
    assert read(scratch, "ipc3.cls") == CRLF + b"  12" + CRLF + b"   2"


def test_last_byte_in_a_full_block_becomes_a_blank(scratch):
    # 64 classes with IDs of width 6, each hit: the IDs make a temp.txt of
    # 64 x 8 + 1 bytes; the labels are cut to make the export 10 + 512 m
    fields = [f if f[0] != "ID" else ("ID", "N", 6, 0) for f in fx.IPC_FIELDS]
    codes = [f"A{i:02}" for i in range(64)]
    patents_by_year(scratch, {f"P{i:02}": 1990 for i in range(64)},
                    [(f"P{i:02}", c) for i, c in enumerate(codes)])

    def write_map(cut):
        labels = []
        for _ in codes:
            take = min(cut, 30)
            labels.append("x" * (30 - take))
            cut -= take
        fx.write_ipc(scratch, [fx.ipc_class(i + 1, c, lab) for i, (c, lab)
                               in enumerate(zip(codes, labels))], fields=fields)
        return len(model_run(scratch, 1).windows[0].levels[3].export)

    export_length = write_map((write_map(0) - 10) % 512)
    assert (export_length - 10) % 512 == 0
    run_and_compare(scratch, 1)
    assert read(scratch, "vos31990.txt").endswith(b',0.5850,1' + CRLF + b" ")
    cls = read(scratch, "ipc3.cls")
    assert len(cls) == 64 * 8 + 1 and cls.endswith(CRLF + b"    64 ")


# ---------------------------------------------------------------------------
# diversity


def diversity_tables(directory):
    """A base map with the 124 classes in records 1-124 (A01, A21, B01 first)
    and three subclasses in records 125-127, and similarity tables of three
    rows and columns; their lower triangles hold values never read."""
    classes = [fx.ipc_class(1, "A01"), fx.ipc_class(2, "A21"), fx.ipc_class(3, "B01")]
    classes += [fx.ipc_class(i, f"{'XYZ'[i // 100]}{i % 100:02}") for i in range(4, 125)]
    classes += [fx.ipc_class(125, "A01B"), fx.ipc_class(126, "A01C"), fx.ipc_class(127, "A21B")]
    fx.write_ipc(directory, classes)
    fx.write_similarity(directory, "cos_ipc3.dbf", 3,
                        lambda i, j: 0.25 if (i, j) == (1, 2) else 0.9 if i > j else 0)
    fx.write_similarity(directory, "cos_ipc4.dbf", 3,
                        lambda i, j: 0.5 if (i, j) == (1, 3) else 0.9 if i > j else 0)
    years = {"P1": 1990, "P2": 1990, "P3": 1991, "P4": 1991, "P5": 1991, "P6": 1991,
             "P7": 1992}
    patents_by_year(directory, years, [
        ("P1", "A01B"), ("P2", "A21B"),  # counts 1 and 1, similarity 0.25 (0.5 below)
        ("P3", "A01C"), ("P4", "A01C"), ("P5", "A01C"), ("P6", "B01X"),  # 3 and 1, similarity 0
        ("P7", UNKNOWN),  # no hit at all
    ])


@pytest.mark.parametrize("without", [None, "cos_ipc4.dbf", "cos_ipc3.dbf"])
def test_diversity_records(scratch, without):
    diversity_tables(scratch)
    if without:
        os.remove(os.path.join(scratch, without))
    run_and_compare(scratch, 1)
    want = [b" 1990  0.3750  0.2500", b" 1991  0.3750  0.0000", b" 1992  0.0000  0.0000"]
    assert dbf_records(scratch, "rao.dbf") == ([] if without else want)
    assert sorted(n for n in os.listdir(scratch) if n.startswith("vos3")) == [
        "vos31990.txt", "vos31991.txt", "vos31992.txt"]
