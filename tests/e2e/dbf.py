"""A small writer of DBF tables for the end-to-end fixtures.

Writes exactly what the tests ask for (field definitions, record texts,
deletion marks), independently of the program's own table layer, so that
the program is tested against files it did not make.
"""

import datetime
import struct


def write_dbf(path, fields, records=(), deleted=()):
    """fields: (name, type, length, decimals); records: sequences of values.

    Character values are padded with blanks, numbers are right-aligned (a
    number is rendered with the field's decimals), bytes are taken as they
    are. `deleted` holds the indexes (from 0) of records marked deleted.
    """
    today = datetime.date.today()
    header_length = 32 + 32 * len(fields) + 2
    record_length = 1 + sum(f[2] for f in fields)
    out = bytearray(struct.pack("<BBBBIHH", 3, today.year - 1900, today.month, today.day,
                                len(records), header_length, record_length))
    out += bytes(20)
    for name, ftype, length, decimals in fields:
        out += name.encode().ljust(11, b"\0") + ftype.encode() + bytes(4)
        out += bytes([length & 0xFF, decimals if ftype != "C" else length >> 8]) + bytes(14)
    out += b"\r\0"
    for i, record in enumerate(records):
        out += b"*" if i in deleted else b" "
        for (name, ftype, length, decimals), value in zip(fields, record):
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                text = ("%.*f" % (decimals, value)).encode().rjust(length)
            elif isinstance(value, bytes):
                text = value
            else:
                text = str(value).encode("latin-1")
                text = text.rjust(length) if ftype in "NF" else text.ljust(length)
            if len(text) != length:
                raise ValueError("%s: %r does not fit %d" % (name, text, length))
            out += text
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def write_patents(directory, records=(), deleted=()):
    """A ti.dbf with NR C 8 and FILED C 10 (filing dates as dd.mm.yyyy)."""
    write_dbf(directory + "/ti.dbf", [("NR", "C", 8, 0), ("FILED", "C", 10, 0)], records, deleted)
