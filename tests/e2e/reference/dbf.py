"""Table files as the reference model sees them: raw records and field texts.

Part of the reference model used by the end-to-end tests.  Tables are read
byte for byte (deleted records included, the record count taken from the file
size) and held as a list of record byte strings; values are decoded from and
encoded into field texts by the number/text rules, so a stored number reads
back exactly as the program would read it.  `table_image` builds the complete
bytes of a table that the program itself creates, for byte comparison.
"""

import os
from dataclasses import dataclass, field as dc_field

from . import numtext


class ModelError(Exception):
    """The run would not get through: an error alert would stop it here."""


class Unsupported(Exception):
    """Input the model does not cover (field types the analysis never needs)."""


NUMERIC_TYPES = b"NF"
KNOWN_VERSIONS = {0x03, 0x07, 0x83, 0x87, 0xE5, 0xF5, 0x30, 0x31, 0x32, 0x06, 0x86, 0xE6, 0xF6}


@dataclass
class Field:
    name: str
    type: str  # one upper-case letter
    length: int
    decimals: int
    offset: int = 0  # in the record; byte 0 is the deletion flag

    def definition(self):
        return (self.name, self.type, self.length, self.decimals)


@dataclass
class Table:
    """Fields plus records; every record is a bytearray of record length."""

    fields: list
    records: list = dc_field(default_factory=list)
    version: int = 0x03

    def __post_init__(self):
        offset = 1
        for f in self.fields:
            f.offset = offset
            offset += f.length
        self.record_length = offset
        self.by_name = {}
        for f in self.fields:  # a name finds the first field that carries it
            self.by_name.setdefault(f.name, f)

    # -- access by record number (1-based, as the program counts)

    def count(self):
        return len(self.records)

    def field(self, name):
        f = self.by_name.get(name.upper())
        if f is None:
            raise ModelError(f"Variable does not exist: {name}")
        return f

    def has(self, name):
        return name.upper() in self.by_name

    def raw(self, recno, name):
        f = self.field(name)
        return bytes(self.records[recno - 1][f.offset : f.offset + f.length])

    def deleted(self, recno):
        return self.records[recno - 1][0] == ord("*")

    def put_raw(self, recno, name, text):
        f = self.field(name)
        assert len(text) == f.length
        self.records[recno - 1][f.offset : f.offset + f.length] = text

    def number(self, recno, name):
        f = self.field(name)
        return read_number(f, self.raw(recno, name))

    def store_number(self, recno, name, value):
        f = self.field(name)
        self.put_raw(recno, name, number_field_text(f, value))

    def store_text(self, recno, name, text):
        f = self.field(name)
        if f.type != "C":
            raise ModelError(f"Data type error: {name}")
        self.put_raw(recno, name, text[: f.length].ljust(f.length, b" "))

    def copy(self):
        t = Table([Field(*f.definition()) for f in self.fields], version=self.version)
        t.records = [bytearray(r) for r in self.records]
        return t

    def field_texts(self, recno):
        return {f.name: self.raw(recno, f.name) for f in self.fields}


# --------------------------------------------------------------------------
# field values


def read_number(f, text):
    """A numeric field's value: int for 0 decimals (unless the text has a
    point or leaves 64 bits), float otherwise."""
    if f.type not in ("N", "F"):
        raise Unsupported(f"numeric read of a {f.type} field {f.name}")
    value = numtext.text_to_number(text)
    if f.type == "F":
        value = _exponent(text, value)
    if f.decimals > 0:
        value = float(value)
    return value


def _exponent(text, value):
    """F fields: a text ending in E/e, a sign and digits scales the number.
    The power of ten is applied as one multiplication (or division for a
    negative exponent)."""
    body = text.rstrip(b" ")
    i = len(body)
    while i > 0 and 0x30 <= body[i - 1] <= 0x39:
        i -= 1
    if i == len(body) or i < 2 or body[i - 1] not in b"+-" or body[i - 2] not in b"Ee":
        return value
    power = int(body[i:])
    if body[i - 1] == ord("-"):
        return float(value) / float(10**power)
    return float(value) * float(10**power)


def number_field_text(f, value):
    if f.type not in ("N", "F"):
        raise ModelError(f"Data type error: {f.name}")
    text = numtext.field_text(value, f.length, f.decimals)
    if text == numtext.stars(f.length):
        raise ModelError(f"Data width error: {f.name} cannot hold {value!r}")
    return text


def read_logical(text):
    return text[:1] in (b"T", b"t", b"Y", b"y")


# --------------------------------------------------------------------------
# reading a file


def read_table(path):
    """Read a table file as the program opens it."""
    with open(path, "rb") as fh:
        data = fh.read()
    if len(data) < 32:
        raise ModelError(f"{path}: shorter than a header")
    version = data[0]
    if version not in KNOWN_VERSIONS:
        raise ModelError(f"{path}: Corruption detected (version byte {version:#x})")
    header_length = data[8] | data[9] << 8
    slots = (header_length - 32) // 32
    fields = []
    for i in range(slots):
        d = data[32 + 32 * i : 64 + 32 * i]
        if len(d) < 32:
            raise ModelError(f"{path}: Corruption detected (short descriptors)")
        if d[0] == 0x0D:
            break
        raw_name = d[:10].split(b"\x00", 1)[0]
        name = raw_name.lstrip(b" \t\r\n").rstrip(b" ").upper().decode("latin-1")
        if not name:
            raise ModelError(f"{path}: Corruption detected (empty field name)")
        ftype = chr(d[11]).upper()
        length, decimals = d[16], d[17]
        if ftype == "C":
            length, decimals = length + 256 * decimals, 0
        elif ftype == "D" and length not in (3, 4):
            length = 8
        elif ftype == "L":
            length = 1
        if ftype not in "CNFLD":
            raise Unsupported(f"{path}: field {name} of type {ftype}")
        fields.append(Field(name, ftype, length, decimals))
    table = Table(fields, version=version)
    rl = table.record_length
    count = max(len(data) - header_length, 0) // rl
    table.records = [
        bytearray(data[header_length + k * rl : header_length + (k + 1) * rl]) for k in range(count)
    ]
    return table


def exists(directory, name):
    return os.path.isfile(os.path.join(directory, name))


# --------------------------------------------------------------------------
# the bytes of a table the program creates


def descriptor(f):
    name = f.name.encode("latin-1")[:10].ljust(11, b"\x00")
    if f.type == "C":
        length, decimals = f.length & 0xFF, f.length >> 8
    else:
        length, decimals = f.length, f.decimals
    return name + f.type.encode() + bytes(4) + bytes([length, decimals]) + bytes(14)


def table_image(fields, records):
    """Complete file bytes of a table created by the program (date bytes 1-3
    zero: they hold the day of writing and are masked when compared)."""
    header_length = 32 + 32 * len(fields) + 2
    record_length = 1 + sum(f.length for f in fields)
    header = bytearray(32)
    header[0] = 0x03
    header[4:8] = len(records).to_bytes(4, "little")
    header[8:10] = header_length.to_bytes(2, "little")
    header[10:12] = record_length.to_bytes(2, "little")
    out = bytearray(header)
    for f in fields:
        out += descriptor(f)
    out += b"\x0d\x00"
    for r in records:
        assert len(r) == record_length
        out += r
    out += b"\x1a"
    return bytes(out)
