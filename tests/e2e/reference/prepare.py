"""The working tables a run makes before its first window: ti2, temp, rao.

Part of the reference model used by the end-to-end tests.  ti2.dbf is ti.dbf
record for record with its values carried over field by field (so numbers are
re-rendered with their own width and decimals) plus FYEAR, the last four
characters of FILED read as a number and stored in N 4 0.
"""

from .dbf import (
    Field,
    ModelError,
    Table,
    Unsupported,
    number_field_text,
    read_logical,
    read_number,
)
from . import numtext

TEMP_FIELDS = [
    Field("FIELD_NAME", "C", 10, 0),
    Field("FIELD_TYPE", "C", 1, 0),
    Field("FIELD_LEN", "N", 3, 0),
    Field("FIELD_DEC", "N", 3, 0),
]

RAO_FIELDS = [Field("YEAR", "N", 4, 0), Field("IPC3", "N", 8, 4), Field("IPC4", "N", 8, 4)]

FYEAR = Field("FYEAR", "N", 4, 0)


def temp_table():
    """temp.dbf after the run: the three structure records of rao.dbf."""
    t = Table([Field(*f.definition()) for f in TEMP_FIELDS])
    for name, length, dec in ((b"year", 4, None), (b"ipc3", 8, 4), (b"ipc4", 8, 4)):
        t.records.append(bytearray(b" " * t.record_length))
        r = t.count()
        t.store_text(r, "FIELD_NAME", name)
        t.store_number(r, "FIELD_LEN", length)
        if dec is not None:
            t.store_number(r, "FIELD_DEC", dec)
        t.store_text(r, "FIELD_TYPE", b"n")
    return t


def empty_rao():
    return Table([Field(*f.definition()) for f in RAO_FIELDS])


def fyear_of(filed):
    """VAL(SUBSTR(FILED, LEN(TRIM(FILED)) - 3, 4)), stored into N 4 0."""
    start = len(numtext.trim(filed)) - 3
    value = numtext.val(numtext.substr(filed, start, 4))
    return number_field_text(FYEAR, value)


def _carried(f, text):
    """A value read from ti.dbf and assigned to the same field of ti2.dbf."""
    if f.type == "C":
        return text
    if f.type in ("N", "F"):
        return number_field_text(f, read_number(f, text))
    if f.type == "L":
        return b"T" if read_logical(text) else b"F"
    if f.type == "D" and f.length == 8:
        if text == b" " * 8:
            return text
        if text.isdigit():
            return text
        raise Unsupported(f"date text {text!r} in {f.name}")
    raise Unsupported(f"field {f.name} of type {f.type}")


def ti2_table(ti):
    """ti2.dbf: every ti.dbf record carried over, deletion mark kept, FYEAR set."""
    if ti.has("FYEAR"):
        raise Unsupported("ti.dbf already has a field FYEAR")
    if not ti.has("FILED"):
        raise ModelError("Variable does not exist: FILED")
    if ti.field("FILED").type != "C":
        raise ModelError("Argument error in TRIM: FILED is not character")
    fields = [Field(*f.definition()) for f in ti.fields] + [Field(*FYEAR.definition())]
    t2 = Table(fields)
    for recno in range(1, ti.count() + 1):
        rec = bytearray(b"*" if ti.deleted(recno) else b" ")
        for f in ti.fields:
            rec += _carried(f, ti.raw(recno, f.name))
        rec += b" " * FYEAR.length
        t2.records.append(rec)
        t2.put_raw(recno, "FYEAR", fyear_of(t2.raw(recno, "FILED")))
    return t2
