"""Class weighting of one window and level: fractional counts, then log2(1+w).

Part of the reference model used by the end-to-end tests.  Computed directly
from the tables:

- classification records are grouped by patent number (NR) and the groups
  taken in ascending NR (bytes for character NR, value for numeric NR), each
  group's records in record order;
- a group takes part when its patent lies in the window, decided as the window
  test decides it (a blank NR passes always; character NR of different widths
  never match);
- every record of a group with k records adds 1/(k+1) to the first class of
  the level whose IPC begins with the record's first L characters of INTCLASS
  (first in IPC byte order, then record number), and 1 to its COUNT; every
  addition is stored into the field, so the running sum is rounded each time;
- then each class of the level gets log2(1 + weight), or 0.05 with a blank
  label and cluster 1000 when its stored weight is not above 0.
"""

import math
from dataclasses import dataclass, field

from . import numtext
from .dbf import ModelError, Unsupported

KEY_LIMIT = 256  # longest character index key


@dataclass
class Group:
    nr: object  # bytes (character NR) or a number
    recnos: list


def patent_groups(intclass):
    """Groups of classification records in the order the walk meets them."""
    nr = intclass.field("NR")
    if nr.type == "C":
        keyed = [(intclass.raw(r, "NR")[:KEY_LIMIT], r) for r in range(1, intclass.count() + 1)]
        values = {r: intclass.raw(r, "NR") for r in range(1, intclass.count() + 1)}
    elif nr.type in ("N", "F"):
        keyed = [(intclass.number(r, "NR"), r) for r in range(1, intclass.count() + 1)]
        values = {r: k for k, r in keyed}
    else:
        raise Unsupported(f"NR of type {nr.type} in intclass.dbf")
    keyed.sort(key=lambda kr: (kr[0], kr[1]))
    groups = []
    for _, r in keyed:
        v = values[r]
        if groups and groups[-1].nr == v:
            groups[-1].recnos.append(r)
        else:
            groups.append(Group(v, [r]))
    return groups


class WindowTest:
    """Whether a classification record's patent counts in the current window:
    the value found for it in the window's patents equals its own NR."""

    def __init__(self, intclass, ti2, visible_ti2):
        self.ic_nr = intclass.field("NR")
        self.ti_nr = ti2.field("NR")
        ic_char = self.ic_nr.type == "C"
        ti_char = self.ti_nr.type == "C"
        if ic_char != ti_char:
            raise ModelError("Argument error 1070 (==): NR is character in one table only")
        if not ic_char and (self.ic_nr.type not in "NF" or self.ti_nr.type not in "NF"):
            raise Unsupported("NR of a type other than C, N, F")
        self.character = ic_char
        if ic_char:
            self.visible_nrs = {ti2.raw(r, "NR") for r in visible_ti2}
        else:
            length, dec = self.ti_nr.length, self.ti_nr.decimals
            self.key_of = lambda v: numtext.str_(v, length, dec)
            self.found = {}
            for r in visible_ti2:
                v = ti2.number(r, "NR")
                self.found.setdefault(self.key_of(v), v)

    def passes(self, nr):
        if self.character:
            if self.ic_nr.length != self.ti_nr.length:
                return False
            return nr.strip(b" ") == b"" or nr in self.visible_nrs
        seen = self.found.get(self.key_of(nr), 0)
        return seen == nr


class LevelIndex:
    """The classes of one level (LEN(TRIM(IPC)) = L) and the seek among them."""

    def __init__(self, vos, level):
        ipc = vos.field("IPC")
        if ipc.type != "C":
            raise ModelError("Argument error in TRIM: IPC is not character")
        self.vos = vos
        self.visible = [
            r for r in range(1, vos.count() + 1) if len(numtext.trim(vos.raw(r, "IPC"))) == level
        ]
        self.key_length = min(ipc.length, KEY_LIMIT)
        self.in_key_order = sorted(
            self.visible, key=lambda r: (vos.raw(r, "IPC")[: self.key_length], r)
        )
        self._first = {}  # compared length -> {prefix: record}

    def seek(self, text):
        """Record number of the first visible class whose IPC begins with text
        (cut to the key length), or None."""
        m = min(len(text), self.key_length)
        table = self._first.get(m)
        if table is None:
            table = {}
            for r in self.in_key_order:
                table.setdefault(self.vos.raw(r, "IPC")[:m], r)
            self._first[m] = table
        return table.get(text[:m])


@dataclass
class LevelWeights:
    level: int
    visible: list  # record numbers of the level's classes, record order
    hits: dict = field(default_factory=dict)  # record -> classification records that found it
    raw_weights: dict = field(default_factory=dict)  # record -> WEIGHT text before normalising


def weigh(vos, level, intclass, groups, window_test):
    """Weight one level into vos (changed in place) and normalise it."""
    ic = intclass.field("INTCLASS")
    if ic.type != "C":
        raise ModelError("Argument error in SUBSTR: INTCLASS is not character")
    index = LevelIndex(vos, level)
    result = LevelWeights(level, index.visible)
    for g in groups:
        if not window_test.passes(g.nr):
            continue
        n = len(g.recnos) + 1
        for rc in g.recnos:
            code = numtext.substr(intclass.raw(rc, "INTCLASS"), 1, level)
            r = index.seek(code)
            if r is None:
                continue
            vos.store_number(r, "WEIGHT", vos.number(r, "WEIGHT") + 1 / n)
            vos.store_number(r, "COUNT", vos.number(r, "COUNT") + 1)
            result.hits[r] = result.hits.get(r, 0) + 1
    for r in index.visible:
        result.raw_weights[r] = vos.raw(r, "WEIGHT")
    normalise(vos, index.visible)
    return result


def normalise(vos, visible):
    for r in visible:
        w = vos.number(r, "WEIGHT")
        if w > 0:
            vos.store_number(r, "WEIGHT", math.log(float(w + 1)) / math.log(2.0))
        else:
            vos.store_number(r, "WEIGHT", 0.05)
            vos.store_text(r, "LABEL", b" ")
            vos.store_number(r, "CLUSTER", 1000)
