"""Checks of the reference model itself, on small hand-made tables.

The end-to-end tests trust the model as their oracle, so it is checked here
against values worked out by hand from the rules: number texts, table
reading, the working tables, window starts, fractional weights with their
rounding, the text files' bytes, the diversity figures, and compare().
"""

import math
import os

import dbfread
import pytest

from reference import ModelError, compare, materialise, run
from reference import fixtures as fx
from reference import numtext, outputs
from reference.dbf import Field, Table, read_table
from reference.diversity import Similarities, level_diversity

CRLF = b"\r\n"
HEADER_LF = b"id,label,x,y,normalized weight,cluster\n"


# ---------------------------------------------------------------------------
# helpers


def small_map(directory, extra=(), **kw):
    """A base map with three classes and three subclasses (records 1-6)."""
    classes = [
        fx.ipc_class(1, "A01", "Agriculture"),
        fx.ipc_class(2, "A21", "Baking"),
        fx.ipc_class(3, "B01", "Processes"),
        fx.ipc_class(4, "A01B", "Soil working"),
        fx.ipc_class(5, "A01C", "Planting"),
        fx.ipc_class(6, "B01D", "Separation"),
    ] + list(extra)
    fx.write_ipc(directory, classes, **kw)


def one_year(directory, codes, patents=None, year="1995"):
    """ti.dbf with every patent named in codes filed in one year."""
    if patents is None:
        patents = sorted({nr for nr, _ in codes})
    fx.write_ti(directory, [(nr, year) for nr in patents])
    fx.write_intclass(directory, codes)


def weight_text(window, level, recno):
    """Stored WEIGHT before normalising."""
    return window.levels[level].weights.raw_weights[recno].strip()


def field(table, recno, name):
    return table.raw(recno, name)


# ---------------------------------------------------------------------------
# number and text rules

NUMBER_CASES = [
    (5, 4, 0, "   5"),
    (-5, 4, 0, "  -5"),
    (5, 6, 2, "  5.00"),
    (2003, 4, 0, "2003"),
    (12345, 4, 0, "****"),
    (-123, 3, 0, "***"),
    (0.25, 10, 4, "    0.2500"),
    (-0.25, 10, 4, "   -0.2500"),
    (0.25, 3, 2, "***"),
    (1.23456, 10, 4, "    1.2346"),
    (8.995, 4, 2, "9.00"),
    (1.005, 5, 2, " 1.01"),
    (9.996, 4, 2, "****"),
    (9.996, 5, 2, "10.00"),
    (-0.00001, 10, 4, "    0.0000"),
    (-0.00006, 10, 4, "   -0.0001"),
    (-0.5, 4, 0, "  -1"),
    (2.5, 3, 0, "  3"),
    (1 / 3, 13, 2, "         0.33"),
    # field stores
    (1998, 4, 0, "1998"),
    (0.05, 8, 4, "  0.0500"),
    (0, 8, 4, "  0.0000"),
    (0, 5, 4, "*****"),  # no integer position
    # 16 significant digits, then the next digit decides
    (0.1 + 0.2, 24, 20, "  0.30000000000000000000"),
    (2 / 3, 22, 20, "0.66666666666666660000"),
    (123456789.12345679, 20, 10, "123456789.1234568000"),
    (12345678901234567.0, 20, 0, "   12345678901234570"),
    (math.log(1.75) / math.log(2), 10, 4, "    0.8074"),
    (float("inf"), 6, 2, "******"),
]


@pytest.mark.parametrize("value,width,decimals,text", NUMBER_CASES)
def test_number_to_text(value, width, decimals, text):
    assert numtext.number_to_text(value, width, decimals)[0] == text.encode()


@pytest.mark.parametrize(
    "text,value",
    [
        (b"    ", 0),
        (b"  -3.5", -3.5),
        (b"12ab", 12),
        (b"2003", 2003),
        (b"1.5", 1.5),
        (b"abc", 0),
        (b"12/31", 12),
        (b"\t\r\n 7", 7),
        (b"+.5", 0.5),
        (b"1.2.3", 1.2),
        (b"  .5", 0.5),
        (b"99999999999999999999", 1e20),
    ],
)
def test_text_to_number(text, value):
    got = numtext.text_to_number(text)
    assert got == value
    assert isinstance(got, float) == isinstance(value, float)


def test_string_functions():
    assert numtext.substr(b"12/31/1995", 7, 4) == b"1995"
    assert numtext.substr(b"abc", 0, 2) == b"ab"
    assert numtext.substr(b"abc", -2, 4) == b"bc"
    assert numtext.substr(b"abc", -5, 1) == b"a"
    assert numtext.substr(b"abc", 4, 1) == b""
    assert numtext.strtran(b"\r\n\n\r", b"\r\n", b"") == b"\n\r"
    assert numtext.strtran(b"aaa", b"aa", b"b") == b"ba"
    assert numtext.trim(b"\r") == b"\r"
    assert numtext.ltrim(b"\r\n12") == b"12"


# ---------------------------------------------------------------------------
# table files


def test_reader_counts_records_from_file_size_and_keeps_deleted(tmp_path):
    path = tmp_path / "t.dbf"
    rows = [(f"N{i}", i) for i in range(12)]
    fx.write_dbf(path, [("NR", "C", 4, 0), ("V", "N", 3, 0)], rows, deleted={2}, header_count=10)
    t = read_table(path)
    assert t.count() == 12
    assert t.deleted(2) and not t.deleted(1)
    assert t.raw(2, "NR") == b"N1  "
    assert t.number(12, "V") == 11


def test_reader_takes_long_character_length_from_decimals_byte(tmp_path):
    path = tmp_path / "t.dbf"
    fx.write_dbf(path, [("LONG", "C", 300, 0)], [("x",)])
    with open(path, "rb") as fh:
        data = fh.read()
    assert data[32 + 16] == 44 and data[32 + 17] == 1
    assert read_table(path).field("LONG").length == 300


def test_fixture_tables_read_the_same_in_dbfread(tmp_path):
    small_map(tmp_path, deleted={2})
    ours = read_table(tmp_path / "ipc.dbf")
    theirs = list(dbfread.DBF(tmp_path / "ipc.dbf", load=True).records)
    theirs_deleted = list(dbfread.DBF(tmp_path / "ipc.dbf", load=True).deleted)
    assert [r["IPC"] for r in theirs] == ["A01", "B01", "A01B", "A01C", "B01D"]
    assert [r["IPC"] for r in theirs_deleted] == ["A21"]
    assert [ours.raw(r, "IPC").strip().decode() for r in (1, 3, 4)] == ["A01", "B01", "A01B"]
    assert [ours.number(r, "ID") for r in range(1, 7)] == [1, 2, 3, 4, 5, 6]


@pytest.mark.parametrize(
    "filed_field,filed,fyear",
    [
        (("FILED", "C", 10, 0), "12.03.1995", b"1995"),
        (("FILED", "C", 10, 0), "1995", b"1995"),
        (("FILED", "C", 10, 0), "19950312", b" 312"),
        (("FILED", "C", 10, 0), None, b"   0"),
        (("FILED", "C", 10, 0), "95", b"   0"),  # SUBSTR from offset 9: a blank
        (("FILED", "C", 2, 0), "95", b"   5"),  # SUBSTR from offset 1
        (("FILED", "C", 10, 0), "1.1.19.95", b"  10"),  # '9.95' read as 9.95, rounded
        (("FILED", "C", 10, 0), "x-995", b"-995"),
    ],
)
def test_filing_year_from_filed(tmp_path, filed_field, filed, fyear):
    fx.write_ti(tmp_path, [("P1", filed)], fields=[("NR", "C", 8, 0), filed_field])
    r = run(tmp_path, 9)
    assert field(r.ti2, 1, "FYEAR") == fyear


def test_working_tables(tmp_path):
    fields = [("NR", "N", 5, 0), ("FILED", "C", 10, 0), ("SHARE", "N", 4, 1), ("OK", "L", 1, 0)]
    fx.write_ti(
        tmp_path,
        [(7, "12.03.1995", b".5", None), (8, "1996", b"12", "y")],
        fields=fields,
        deleted={2},
    )
    r = run(tmp_path, 9)  # no window fits: preparation only
    assert r.windows == [] and r.years == [1995, 1996] and r.endyear == 1996
    assert [f.definition() for f in r.ti2.fields] == [
        ("NR", "N", 5, 0),
        ("FILED", "C", 10, 0),
        ("SHARE", "N", 4, 1),
        ("OK", "L", 1, 0),
        ("FYEAR", "N", 4, 0),
    ]
    # numbers re-rendered with their own width, logicals as T/F, marks kept
    assert bytes(r.ti2.records[0]) == b"     712.03.1995 0.5F1995"
    assert bytes(r.ti2.records[1]) == b"*    81996      12.0T1996"
    assert [bytes(x) for x in r.temp.records] == [
        b" year      n  4   ",
        b" ipc3      n  8  4",
        b" ipc4      n  8  4",
    ]
    assert [f.definition() for f in r.rao.fields] == [
        ("YEAR", "N", 4, 0),
        ("IPC3", "N", 8, 4),
        ("IPC4", "N", 8, 4),
    ]
    assert r.rao.count() == 0 and r.files == {} and r.vos is None


# ---------------------------------------------------------------------------
# year windows


def window_years(directory, years, nryears):
    fx.write_ti(directory, [(f"P{i}", str(y)) for i, y in enumerate(years)])
    fx.write_intclass(directory, [])
    small_map(directory)
    return [w.year for w in run(directory, nryears).windows]


@pytest.mark.parametrize(
    "years,nryears,starts",
    [
        ([1995, 1990, 1993, 1991, 1993], 3, [1990, 1991, 1993]),
        ([1990, 1991, 1993, 1995], 1, [1990, 1991, 1993, 1995]),
        ([1990, 1991, 1993, 1995], 7, []),
        ([1990, 1991, 1993, 1995], 0, [1990, 1991, 1993, 1995]),
    ],
)
def test_window_starts(tmp_path, years, nryears, starts):
    assert window_years(tmp_path, years, nryears) == starts


def test_no_window_needs_no_map(tmp_path):
    fx.write_ti(tmp_path, [("P1", "1990"), ("P2", "1991")])
    r = run(tmp_path, 5)  # neither intclass.dbf nor ipc.dbf exists
    assert r.windows == [] and not r.missing_map


def test_missing_map_stops_at_first_window(tmp_path):
    fx.write_ti(tmp_path, [("P1", "1990")])
    fx.write_intclass(tmp_path, [("P1", "A01")])
    r = run(tmp_path, 1)
    assert r.missing_map and r.windows == [] and r.files == {}
    assert r.index_files == ("fyear.ntx", "nr.ntx", "ipcnr.ntx")


def test_blank_filing_date_names_files_with_zero(tmp_path):
    fx.write_ti(tmp_path, [("P1", None), ("P2", "1995")])
    fx.write_intclass(tmp_path, [("P1", "A01B")])
    small_map(tmp_path)
    r = run(tmp_path, 1)
    assert [w.vyear for w in r.windows] == ["0", "1995"]
    assert "vos30.txt" in r.files and "vos40.txt" in r.files
    assert weight_text(r.windows[0], 3, 1) == b"0.5000"
    assert weight_text(r.windows[1], 3, 1) == b"0.0000"


def test_window_of_several_years_takes_their_patents(tmp_path):
    fx.write_ti(tmp_path, [("P1", "1990"), ("P2", "1991"), ("P3", "1993")])
    fx.write_intclass(tmp_path, [("P1", "A01B"), ("P2", "A01B"), ("P3", "A01B")])
    small_map(tmp_path)
    r = run(tmp_path, 2)
    assert [w.year for w in r.windows] == [1990, 1991]  # 1993 + 1 > 1993
    assert [weight_text(w, 3, 1) for w in r.windows] == [b"1.0000", b"0.5000"]


def test_nryears_zero_hides_every_patent_but_blank_numbers(tmp_path):
    fx.write_ti(tmp_path, [("P1", "1990"), ("P2", "1991")])
    fx.write_intclass(tmp_path, [("P1", "A01B"), (None, "B01D"), (None, "A01C")])
    small_map(tmp_path)
    r = run(tmp_path, 0)
    assert len(r.windows) == 2
    for w in r.windows:
        # the blank-NR records form one patent of two records: 1/3 each
        assert weight_text(w, 3, 1) == b"0.3333"  # A01 via A01C
        assert weight_text(w, 3, 3) == b"0.3333"  # B01 via B01D
        assert weight_text(w, 4, 4) == b"0.0000"  # A01B: P1 lies in no window


# ---------------------------------------------------------------------------
# class weighting


@pytest.mark.parametrize(
    "codes,level,recno,raw",
    [
        ([("P1", "A01B 1/00")], 3, 1, b"0.5000"),
        ([("P1", "A01B"), ("P1", "A01C"), ("P1", "B01D")], 3, 1, b"0.5000"),
        ([("P1", "A01B"), ("P1", "A01C"), ("P1", "B01D")], 3, 3, b"0.2500"),
        ([("P1", "A01B 1/00"), ("P1", "A01B 3/00")], 3, 1, b"0.6666"),
        ([("P1", "A01B 1/00"), ("P1", "A01B 3/00")], 4, 4, b"0.6666"),
        # unknown, lower-case and leading-blank codes count in k
        ([("P1", "A01B"), ("P1", "Z99Z"), ("P1", "a01b"), ("P1", " A01B")], 3, 1, b"0.2000"),
        # a three-character code: the class, but no subclass
        ([("P1", "A01"), ("P2", "A01C")], 3, 1, b"1.0000"),
        ([("P1", "A01"), ("P2", "A01C")], 4, 4, b"0.0000"),
        ([("P1", "A01"), ("P2", "A01C")], 4, 5, b"0.5000"),
        # stored after every addition: 6 x 1/7 gives 0.8574, not 0.8571
        ([("P1", "A01B")] * 6, 3, 1, b"0.8574"),
    ],
)
def test_fractional_weights(tmp_path, codes, level, recno, raw):
    one_year(tmp_path, codes)
    small_map(tmp_path)
    w = run(tmp_path, 1).windows[0]
    assert weight_text(w, level, recno) == raw


@pytest.mark.parametrize(
    "nr_field,small,large,raw",
    [
        # 'P10' < 'P9' bytewise: 1/32 first (0.0313), then 1/17: 0.0901235 -> 0.0901
        (("NR", "C", 8, 0), "P9", "P10", b"0.0901"),
        # 9 < 10: 1/17 first (0.0588), then 1/32: 0.0900499999999999911626...
        # whose digits after 0.0900 are 4, twelve 9s (as generated) and 0: the
        # look-ahead of 13 digits ends on the 0, so no round-up
        (("NR", "N", 4, 0), 9, 10, b"0.0900"),
    ],
)
def test_additions_follow_patent_number_order(tmp_path, nr_field, small, large, raw):
    # one hit each; the other codes find no class but count in k
    codes = [(small, "A01B")] + [(small, "Z99Z")] * 15 + [(large, "A01B")] + [(large, "Z99Z")] * 30
    ti_fields = [nr_field, ("FILED", "C", 4, 0)]
    fx.write_ti(tmp_path, [(small, "1995"), (large, "1995")], fields=ti_fields)
    fx.write_intclass(tmp_path, codes, fields=[nr_field, ("INTCLASS", "C", 8, 0)])
    small_map(tmp_path)
    assert weight_text(run(tmp_path, 1).windows[0], 3, 1) == raw


def test_counts_add_to_the_base_map(tmp_path):
    one_year(tmp_path, [("P1", "A01B"), ("P2", "A01C"), ("P2", "A01B"), ("P3", "B01D")])
    fx.write_ipc(
        tmp_path,
        [fx.ipc_class(1, "A01", count=5), fx.ipc_class(2, "A01B", count=2), fx.ipc_class(3, "B01")],
    )
    vos = run(tmp_path, 1).vos
    assert [field(vos, r, "COUNT") for r in (1, 2, 3)] == [b"     8", b"     4", b"     1"]


def test_absent_classes_and_normalisation(tmp_path):
    # A01: 2 x 1/2 = 1 -> 1; B01: 6 x 1/2 = 3 -> 2; A21: 1/2 -> 0.5850; A01B: 1 -> 1
    codes = [("P1", "A01B"), ("P2", "A01B"), ("P3", "A21C")]
    codes += [(f"Q{i}", "B01X") for i in range(6)]
    one_year(tmp_path, codes)
    small_map(tmp_path)
    r = run(tmp_path, 1)
    vos = r.vos
    weights = [field(vos, k, "WEIGHT").strip() for k in range(1, 7)]
    assert weights == [b"1.0000", b"0.5850", b"2.0000", b"1.0000", b"0.0000", b"0.0000"]
    # A01C and B01D are absent: 0.05 stored, then 0 in the vector file
    assert [field(vos, k, "LABEL").strip() for k in (4, 5, 6)] == [b"Soil working", b"", b""]
    assert [field(vos, k, "CLUSTER") for k in (4, 5, 6)] == [b"   1", b"1000", b"1000"]
    lines = r.files["vos41995.txt"].split(CRLF)
    assert lines[1] == b'5,"",0.0000,0.0000,0.0500,1000'


def test_fractions_stored_as_zero_leave_the_class_absent(tmp_path):
    fields = [f if f[0] != "WEIGHT" else ("WEIGHT", "N", 6, 1) for f in fx.IPC_FIELDS]
    one_year(tmp_path, [("P1", "A01B")] * 20 + [("P2", "B01D")])  # 1/21 stores as 0.0
    fx.write_ipc(tmp_path, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "B01")], fields=fields)
    r = run(tmp_path, 1)
    assert weight_text(r.windows[0], 3, 1) == b"0.0"
    assert field(r.vos, 1, "CLUSTER") == b"1000" and field(r.vos, 1, "COUNT") == b"    20"
    assert field(r.vos, 2, "WEIGHT") == b"   0.6"  # log2(1.5)


def test_seek_takes_first_class_in_code_order(tmp_path):
    # A three-byte INTCLASS field gives three bytes at the four-character
    # level too: a prefix, which finds A01B (code order) before A01C.
    fx.write_ti(tmp_path, [("P1", "1995"), ("P2", "1995")])
    fx.write_intclass(
        tmp_path,
        [("P1", "A01"), ("P2", "A01")],
        fields=[("NR", "C", 8, 0), ("INTCLASS", "C", 3, 0)],
    )
    fx.write_ipc(
        tmp_path,
        [
            fx.ipc_class(1, "A01C"),
            fx.ipc_class(2, "A02"),
            fx.ipc_class(3, "A01B"),
            fx.ipc_class(4, "A01"),
            fx.ipc_class(5, "A01"),  # a second A01: never found
        ],
    )
    w = run(tmp_path, 1).windows[0]
    assert weight_text(w, 3, 4) == b"1.0000"
    assert weight_text(w, 3, 5) == b"0.0000"
    assert weight_text(w, 4, 3) == b"1.0000"
    assert weight_text(w, 4, 1) == b"0.0000"

    # a field shorter than the level: 'A0' finds the first class beginning so
    fx.write_intclass(tmp_path, [("P1", "A0")], fields=[("NR", "C", 8, 0), ("INTCLASS", "C", 2, 0)])
    w = run(tmp_path, 1).windows[0]
    assert weight_text(w, 3, 4) == b"0.5000" and weight_text(w, 3, 2) == b"0.0000"
    assert weight_text(w, 4, 3) == b"0.5000"


def test_patent_numbers_match_by_type_and_width(tmp_path):
    fx.write_ti(
        tmp_path, [(7, "1995"), (8, "1996")], fields=[("NR", "N", 6, 0), ("FILED", "C", 4, 0)]
    )
    fx.write_intclass(
        tmp_path,
        [(8, "B01D"), (7, "A01B"), (0, "A01C")],
        fields=[("NR", "N", 4, 0), ("INTCLASS", "C", 4, 0)],
    )
    small_map(tmp_path)
    w1995, w1996 = run(tmp_path, 1).windows
    assert weight_text(w1995, 4, 4) == b"0.5000"  # 7, numbers of other widths still equal
    assert weight_text(w1995, 4, 5) == b"0.5000"  # 0: the blank number passes always
    assert weight_text(w1995, 4, 6) == b"0.0000"
    assert weight_text(w1996, 4, 6) == b"0.5000"
    assert weight_text(w1996, 4, 5) == b"0.5000"

    # character numbers of different widths never match, blank ones neither
    fx.write_ti(tmp_path, [("P1", "1995")], fields=[("NR", "C", 6, 0), ("FILED", "C", 4, 0)])
    fx.write_intclass(tmp_path, [("P1", "A01B"), (None, "A01C")])
    w = run(tmp_path, 1).windows[0]
    assert weight_text(w, 4, 4) == b"0.0000" and weight_text(w, 4, 5) == b"0.0000"

    fx.write_ti(tmp_path, [(1, "1995")], fields=[("NR", "N", 6, 0), ("FILED", "C", 4, 0)])
    fx.write_intclass(tmp_path, [("1", "A01B")])
    with pytest.raises(ModelError, match="1070"):
        run(tmp_path, 1)


def test_deleted_classification_records_count(tmp_path):
    one_year(tmp_path, [("P1", "A01B"), ("P1", "B01D")])
    fx.write_intclass(tmp_path, [("P1", "A01B"), ("P1", "B01D")], deleted={2})
    small_map(tmp_path)
    assert weight_text(run(tmp_path, 1).windows[0], 3, 1) == b"0.3333"


# ---------------------------------------------------------------------------
# output files


def test_export_line_of_the_export_rules():
    t = Table(
        [
            Field("ID", "N", 4, 0),
            Field("LABEL", "C", 30, 0),
            Field("X", "N", 10, 4),
            Field("Y", "N", 10, 4),
            Field("WEIGHT", "N", 10, 4),
            Field("CLUSTER", "N", 4, 0),
            Field("SHARE", "N", 4, 1),
        ]
    )
    t.records.append(
        bytearray(b" " + b"   1" + b"Example label".ljust(30) + b"   -0.5000" + b"    0.2500"
                  + b"    1.5850" + b"   3" + b"  .5")
    )
    line = outputs.export(t, [1])
    assert line == b'1,"Example label",-0.5000,0.2500,1.5850,3' + CRLF + b"\x1a"
    assert len(line) == 43 + 1
    assert outputs.export_value(t, 1, t.field("SHARE")) == b"0.5"


def test_map_file_keeps_blanks_of_the_first_chunk(tmp_path):
    one_year(tmp_path, [("P1", "A01B")])
    fx.write_ipc(tmp_path, [fx.ipc_class(12, "A01", "Tools and parts")])
    r = run(tmp_path, 1)
    export = r.windows[0].levels[3].export
    assert export[9:10] == b" "  # '12,"Tools' then the blank
    line = b'12,"Tools and parts",0.0000,0.0000,0.5850,1'
    assert r.files["vos31995.txt"] == HEADER_LF + line + CRLF


def test_level_without_classes(tmp_path):
    one_year(tmp_path, [("P1", "A01B")])
    fx.write_ipc(tmp_path, [fx.ipc_class(1, "A01")])  # no subclass at all
    r = run(tmp_path, 1)
    assert r.windows[0].levels[4].export == b""
    assert r.files["vos41995.txt"] == HEADER_LF
    assert r.files["ipc4.vec"] == CRLF + b"*Vertices 630" + CRLF + b"\x1a"
    assert r.files["ipc4.cls"] == b"\x1a"
    assert r.files["temp.txt"] == b"\x1a"
    assert r.files["ipc3.cls"] == CRLF + b"   1"
    assert r.files["labels.txt"] == CRLF + HEADER_LF[:-1] + CRLF + b"\x1a"


def test_deleted_class_is_left_out_of_the_map_only(tmp_path):
    one_year(tmp_path, [("P1", "A01B"), ("P2", "A21B")])
    small_map(tmp_path, deleted={2})
    r = run(tmp_path, 1)
    assert r.files["vos31995.txt"] == (
        HEADER_LF
        + b'1,"Agriculture",0.0000,0.0000,0.5850,1' + CRLF
        + b'3,"",0.0000,0.0000,0.0500,1000' + CRLF
    )
    assert r.files["ipc3.vec"] == CRLF.join(
        [b"", b"*Vertices 124", b"0.5850", b"0.5850", b"0.0000", b"\x1a"]
    )
    assert r.files["ipc3.cls"] == CRLF + b"   1" + CRLF + b"   2"


def test_vector_file_stores_zero_below_0051():
    t = Table([Field("ID", "N", 4, 0), Field("WEIGHT", "N", 8, 4)])
    for ident, w in ((7, b"  0.0509"), (8, b"  0.0510"), (9, b"  0.0500"), (10, b"  1.0000")):
        t.records.append(bytearray(b" " + str(ident).rjust(4).encode() + w))
    vec = outputs.vector_file(t, [1, 2, 3, 4], 3)
    lines = [b"", b"*Vertices 124", b"0.0000", b"0.0510", b"0.0000", b"1.0000", b"\x1a"]
    assert vec == CRLF.join(lines)
    assert t.raw(1, "WEIGHT") == b"  0.0000"
    assert outputs.class_source(t, [1, 2, 3, 4]) == CRLF + b"   8" + CRLF + b"  10\x1a"


@pytest.mark.parametrize(
    "source,chunk,header,result",
    [
        (b"", 10, True, HEADER_LF),
        (None, 10, True, HEADER_LF),
        (b"ab\r\ncd" + CRLF + b"\x1a", 10, True, HEADER_LF + b"abcd\x1a"),  # all read at once
        (b"ab\r\ncd" + CRLF + b"efgh" + CRLF + b"\x1a", 10, True, HEADER_LF + b"abcdefgh" + CRLF),
        (b"\x1a", 1, False, b"\x1a"),
        (CRLF + b"   7\x1a", 1, False, CRLF + b"   7"),
        # the final 26 falls into a full block: a blank
        (b"0123456789" + b"x" * 509 + CRLF + b"\x1a", 10, True,
         HEADER_LF + b"0123456789" + b"x" * 509 + CRLF + b" "),
        (CRLF + b"x" * 510 + b"\x1a", 1, False, CRLF + b"x" * 510 + b" "),
    ],
)
def test_copy_step(source, chunk, header, result):
    assert outputs.copy_step(source, chunk, header) == result


def test_map_file_of_exactly_one_block_after_the_first_chunk(tmp_path):
    # Every class hit, so every label stays; the last label's length is chosen
    # to make the export 10 + 512 bytes.
    def export_with(classes, n):
        labels = ["x" * 30] * (classes - 1) + ["y" * n]
        codes = [f"A{i:02}" for i in range(classes)]
        one_year(tmp_path, [("P1", code) for code in codes])
        classes = [fx.ipc_class(i + 1, c, lab) for i, (c, lab) in enumerate(zip(codes, labels))]
        fx.write_ipc(tmp_path, classes)
        return run(tmp_path, 1)

    r = next(
        r
        for classes in range(6, 12)
        for n in range(31)
        if len((r := export_with(classes, n)).windows[0].levels[3].export) == 522
    )
    export = r.windows[0].levels[3].export
    assert export.endswith(CRLF + b"\x1a")
    assert r.files["vos31995.txt"] == HEADER_LF + export[:-1] + b" "


# ---------------------------------------------------------------------------
# diversity


def counts_table(codes_counts):
    t = Table([Field("IPC", "C", 4, 0), Field("COUNT", "N", 6, 0)])
    for code, count in codes_counts:
        t.records.append(bytearray(b" " + code.ljust(4).encode() + str(count).rjust(6).encode()))
    return t


def similarity_table(rows):
    fields = [Field(f"C{j}", "N", 8, 4) for j in range(1, len(rows[0]) + 1)]
    t = Table(fields)
    for row in rows:
        t.records.append(bytearray(b" " + b"".join(f"{v:8.4f}".encode() for v in row)))
    return t


@pytest.mark.parametrize(
    "counts,rows,diversity",
    [
        ([1, 1], [[1, 0.25], [9, 1]], 0.375),  # lower triangle never read
        ([3, 1], [[1, 0], [0, 1]], 0.375),
        ([4, 0], [[1, 0], [0, 1]], 0),
        ([0, 0], [[1, 0], [0, 1]], 0),
        ([1, 1, 2], [[7, 0.5, 0], [7, 7, 1], [7, 7, 7]], 2 * (0.25 * 0.25 * 0.5 + 0.25 * 0.5)),
    ],
)
def test_level_diversity(counts, rows, diversity):
    vos = counts_table([(f"A{i}XY", c) for i, c in enumerate(counts)])
    assert level_diversity(vos, 4, Similarities(similarity_table(rows)), 0) == diversity


def test_rao_records_with_the_full_base_map(tmp_path):
    # 124 classes in records 1-124 and three subclasses in 125-127
    classes = [fx.ipc_class(i, f"C{i:02}") for i in range(1, 125)]
    classes[0] = fx.ipc_class(1, "A01")
    classes[1] = fx.ipc_class(2, "A21")
    classes += [fx.ipc_class(125, "A01B"), fx.ipc_class(126, "A01C"), fx.ipc_class(127, "A21B")]
    fx.write_ipc(tmp_path, classes)
    fx.write_ti(tmp_path, [("P1", "1995"), ("P2", "1995"), ("P3", "1996")])
    fx.write_intclass(tmp_path, [("P1", "A01B"), ("P2", "A21B"), ("P3", "A01C")])
    fx.write_similarity(tmp_path, "cos_ipc3.dbf", 124, lambda i, j: 0.25 if (i, j) == (1, 2) else 0)
    fx.write_similarity(tmp_path, "cos_ipc4.dbf", 3, lambda i, j: 0.5 if (i, j) == (1, 3) else 0)
    r = run(tmp_path, 1)
    assert [bytes(x) for x in r.rao.records] == [
        b" 1995  0.3750  0.2500",  # A01B and A21B: 2 x 1/4 x (1 - 0.5)
        b" 1996  0.0000  0.0000",  # one class per level
    ]


def test_no_rao_record_without_both_similarity_tables(tmp_path):
    one_year(tmp_path, [("P1", "A01B")])
    small_map(tmp_path)
    fx.write_similarity(tmp_path, "cos_ipc3.dbf", 3)
    assert run(tmp_path, 1).rao.count() == 0


# ---------------------------------------------------------------------------
# compare()


def modelled_directory(tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    fx.write_ti(inputs, [("P1", "1995"), ("P2", "1996")])
    fx.write_intclass(inputs, [("P1", "A01B"), ("P2", "B01D")])
    small_map(inputs)
    out = tmp_path / "out"
    r = run(inputs, 1)
    materialise(r, out)
    return inputs, out, r


def test_compare_finds_nothing_in_the_modelled_files(tmp_path):
    inputs, out, r = modelled_directory(tmp_path)
    assert sorted(r.files) == [
        "ipc3.cls", "ipc3.vec", "ipc4.cls", "ipc4.vec", "labels.txt", "temp.txt",
        "vos31995.txt", "vos31996.txt", "vos41995.txt", "vos41996.txt",
    ]
    assert compare(out, inputs, 1) == []
    # the date of writing is not compared
    with open(out / "rao.dbf", "r+b") as fh:
        fh.seek(1)
        fh.write(b"\x7c\x05\x11")
    assert compare(out, inputs, 1) == []


def test_compare_reports_each_kind_of_difference(tmp_path):
    inputs, out, _ = modelled_directory(tmp_path)
    data = (out / "ipc3.vec").read_bytes()
    (out / "ipc3.vec").write_bytes(data.replace(b"0.5850", b"0.5849"))
    os.remove(out / "vos41996.txt")
    (out / "vos31990.txt").write_bytes(b"")
    vos = bytearray((out / "vos.dbf").read_bytes())
    vos[vos.index(b"Processes")] = ord("p")
    (out / "vos.dbf").write_bytes(bytes(vos))
    os.remove(out / "nr.ntx")
    problems = compare(out, inputs, 1)
    assert len(problems) == 5, problems
    text = "\n".join(problems)
    assert "ipc3.vec: first difference at byte 37 (line 5)" in text
    assert "vos41996.txt: missing" in text
    assert "vos31990.txt: unexpected file" in text
    assert "vos.dbf: record 3: LABEL expected b'Processes" in text
    assert "nr.ntx: missing index file" in text
