"""Rao-Stirling diversity of one window, the record appended to rao.dbf.

Part of the reference model used by the end-to-end tests.  For the classes
of a level with a count other than 0, in record order, with S the sum of all
the level's counts:  D = sum over i < j of (n_i/S)(n_j/S)(1 - s_ij), added
term by term in that order in double precision, and the level's diversity is
2 D.  s_ij is row i, column j of the similarity table (for the four-character
level both shifted down by the 124 three-character classes).
"""

from . import numtext
from .dbf import ModelError, number_field_text
from .prepare import RAO_FIELDS

THREE_CHARACTER_CLASSES = 124


def _share(count, total):
    if total == 0:
        return 0  # the zero-divisor handler's substitute quotient
    return float(count) / float(total)


class Similarities:
    """A similarity table read as IPC_RAO reads it; the tables do not change
    during a run, so each entry is decoded once."""

    def __init__(self, table):
        self.table = table
        self._seen = {}

    def value(self, row, column):
        """0 + field number `column` of record `row`; 0 for a row past the table."""
        key = (row, column)
        if key not in self._seen:
            self._seen[key] = self._read(row, column)
        return self._seen[key]

    def _read(self, row, column):
        table = self.table
        if column < 1 or column > len(table.fields):
            raise ModelError(f"Syntax error: no field number {column} in the similarity table")
        f = table.field(table.fields[column - 1].name)  # read by name, as FIELDNAME gives it
        if f.type not in ("N", "F"):
            raise ModelError(f"Argument error (+): similarity field {f.name} is not numeric")
        if row < 1 or row > table.count():
            value = 0.0 if f.decimals > 0 else 0
        else:
            value = table.number(row, f.name)
        return 0 + value


def level_diversity(vos, level, similarities, shift):
    visible = [
        r for r in range(1, vos.count() + 1) if len(numtext.trim(vos.raw(r, "IPC"))) == level
    ]
    total = 0
    for r in visible:
        total = total + vos.number(r, "COUNT")
    counted = [(r, vos.number(r, "COUNT")) for r in visible]
    counted = [(r, c) for r, c in counted if c != 0]
    d = 0
    for a, (ri, ci) in enumerate(counted):
        for rj, cj in counted[a + 1 :]:
            vcos = similarities.value(ri - shift, rj - shift)
            d = d + ((_share(ci, total)) * (_share(cj, total))) * (1 - vcos)
    return 2 * d


def rao_record(vos, year, cos3, cos4):
    """(record bytes, D3, D4) of the diversity record for the window;
    cos3 and cos4 are Similarities."""
    d3 = level_diversity(vos, 3, cos3, 0)
    d4 = level_diversity(vos, 4, cos4, THREE_CHARACTER_CLASSES)
    year_f, ipc3_f, ipc4_f = RAO_FIELDS
    record = (
        b" "
        + number_field_text(year_f, year)
        + number_field_text(ipc3_f, d3)
        + number_field_text(ipc4_f, d4)
    )
    return record, d3, d4
