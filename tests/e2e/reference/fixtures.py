"""Small input tables for tests: a DBF writer with exact control of the bytes.

Part of the reference model's test support.  Values are written as given:
bytes go in as they are (left-aligned and blank-padded in C fields,
right-aligned in numeric fields), str is encoded as Latin-1, numbers are
formatted with Python's own fixed-point formatting, None leaves the field
blank.  The header can be made to lie about the record count, and the
end-of-file mark can be left out, to test readers that trust the file size.
"""

import os

from .dbf import Field, descriptor


def _cell(f, value):
    if value is None:
        return b" " * f.length
    if isinstance(value, str):
        value = value.encode("latin-1")
    if f.type == "L" and isinstance(value, bool):
        value = b"T" if value else b"F"
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        value = (f"{value:.{f.decimals}f}" if f.decimals else f"{value:.0f}").encode()
        if len(value) > f.length:
            raise ValueError(f"{value!r} does not fit {f.name}")
        return value.rjust(f.length, b" ")
    if len(value) > f.length:
        raise ValueError(f"{value!r} does not fit {f.name}")
    if f.type in ("N", "F"):
        return value.rjust(f.length, b" ")
    return value.ljust(f.length, b" ")


def write_dbf(path, fields, rows, deleted=(), header_count=None, eof_mark=True, version=0x03):
    """Write a table.

    fields: (name, type, length, decimals) tuples.
    rows:   one sequence of values per record, in field order, or dicts by name.
    deleted: 1-based record numbers to mark with "*".
    """
    fs = [Field(n, t, ln, d) for n, t, ln, d in fields]
    header_length = 32 + 32 * len(fs) + 2
    record_length = 1 + sum(f.length for f in fs)
    count = len(rows) if header_count is None else header_count
    out = bytearray(32)
    out[0] = version
    out[1:4] = bytes([124, 1, 1])
    out[4:8] = count.to_bytes(4, "little")
    out[8:10] = header_length.to_bytes(2, "little")
    out[10:12] = record_length.to_bytes(2, "little")
    for f in fs:
        out += descriptor(f)
    out += b"\x0d\x00"
    for k, row in enumerate(rows, start=1):
        if isinstance(row, dict):
            row = [row.get(f.name) for f in fs]
        if len(row) != len(fs):
            raise ValueError(f"row {k} has {len(row)} values for {len(fs)} fields")
        out += b"*" if k in deleted else b" "
        for f, v in zip(fs, row):
            out += _cell(f, v)
    if eof_mark:
        out += b"\x1a"
    with open(path, "wb") as fh:
        fh.write(out)
    return path


# ---------------------------------------------------------------------------
# the analysis' input tables

TI_FIELDS = [("NR", "C", 8, 0), ("FILED", "C", 10, 0)]
INTCLASS_FIELDS = [("NR", "C", 8, 0), ("INTCLASS", "C", 15, 0)]
IPC_FIELDS = [
    ("ID", "N", 4, 0),
    ("LABEL", "C", 30, 0),
    ("X", "N", 10, 4),
    ("Y", "N", 10, 4),
    ("WEIGHT", "N", 10, 4),
    ("CLUSTER", "N", 4, 0),
    ("IPC", "C", 4, 0),
    ("COUNT", "N", 6, 0),
]


def write_ti(directory, patents, fields=TI_FIELDS, **kw):
    """patents: (NR, FILED) pairs."""
    return write_dbf(os.path.join(directory, "ti.dbf"), fields, patents, **kw)


def write_intclass(directory, codes, fields=INTCLASS_FIELDS, **kw):
    """codes: (NR, INTCLASS) pairs."""
    return write_dbf(os.path.join(directory, "intclass.dbf"), fields, codes, **kw)


def write_ipc(directory, classes, fields=IPC_FIELDS, **kw):
    """classes: dicts by field name (missing names stay blank) or full rows."""
    return write_dbf(os.path.join(directory, "ipc.dbf"), fields, classes, **kw)


def ipc_class(ident, code, label=None, x=0.0, y=0.0, weight=0.0, cluster=1, count=0):
    return {
        "ID": ident,
        "LABEL": label if label is not None else f"Class {code}",
        "X": x,
        "Y": y,
        "WEIGHT": weight,
        "CLUSTER": cluster,
        "IPC": code,
        "COUNT": count,
    }


def write_similarity(directory, name, size, value=lambda i, j: 0.0, length=8, decimals=4):
    """A size x size similarity table; value(i, j) gives row i, column j (1-based)."""
    fields = [(f"C{j}", "N", length, decimals) for j in range(1, size + 1)]
    rows = [[value(i, j) for j in range(1, size + 1)] for i in range(1, size + 1)]
    return write_dbf(os.path.join(directory, name), fields, rows)
