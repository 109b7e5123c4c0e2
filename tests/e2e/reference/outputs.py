"""The text files of one window and level: map file, vector file, class list.

Part of the reference model used by the end-to-end tests.  Builds the bytes
directly: the delimited export lines of the level's live classes, the copy of
that export behind a header (its first chunk freed of line ends, later blocks
with byte 26 blanked and the last block right-trimmed), the "*Vertices" file
written by line output (each line preceded by CR LF, closed by 26), and the
class list copied from the file of listed IDs.
"""

from . import numtext
from .dbf import ModelError, read_logical

CRLF = b"\r\n"
EOF_MARK = b"\x1a"
HEADER = b"id,label,x,y,normalized weight,cluster"
LABELS_TXT = CRLF + HEADER + CRLF + EOF_MARK
EXPORT_FIELDS = ("id", "label", "x", "y", "weight", "cluster")
VERTICES = {3: b"*Vertices 124", 4: b"*Vertices 630"}
MAP_FIRST_CHUNK = 10
LIST_FIRST_CHUNK = 1
BLOCK = 512


def alternate_file(lines):
    """A file written by QOUT per line (CR LF first) and closed with 26."""
    return b"".join(CRLF + line for line in lines) + EOF_MARK


# --------------------------------------------------------------------------
# delimited export


def export_fields(table):
    found = []
    for name in EXPORT_FIELDS:
        key = name.lstrip(" ").upper()
        if table.has(key):
            found.append(table.field(key))
    return found


def export_value(table, recno, f):
    """The text of one field in an export line; None for types that give no
    column at all."""
    raw = table.raw(recno, f.name)
    if f.type == "C":
        return b'"' + numtext.trim(raw) + b'"'
    if f.type in ("N", "F"):
        text = numtext.str_(table.number(recno, f.name), f.length, f.decimals)
        if text == numtext.stars(f.length):
            raise ModelError(f"DELIM data width error: {f.name} of record {recno}")
        return text.lstrip(b" ")
    if f.type == "L":
        return b"T" if read_logical(raw) else b"F"
    if f.type == "D":
        return b"" if raw.strip(b" ") == b"" else raw
    return None


def export(table, visible):
    """temp.txt after the export of the visible records; None when no listed
    field exists (then no file is made)."""
    fields = export_fields(table)
    if not fields:
        return None
    lines = []
    for r in visible:
        if table.deleted(r):
            continue
        line = b""
        for f in fields:
            text = export_value(table, r, f)
            if text is None:
                continue
            if line:
                line += b","
            line += text
        lines.append(line + CRLF)
    if not lines:
        return b""
    return b"".join(lines) + EOF_MARK


# --------------------------------------------------------------------------
# the copy step from temp.txt


def copy_step(source, first_chunk, header):
    """The output file made from `source` (None: temp.txt could not be opened).

    The first chunk is written as read, minus its CR LF pairs and then its
    remaining LF bytes; its blanks are kept.  Then 512-byte blocks: byte 26
    becomes a blank; a full block is written whole, the last (short) block
    without its trailing blanks.
    """
    out = bytearray()
    if header:
        out += HEADER + b"\n"
    data = source or b""
    chunk = data[:first_chunk]
    chunk = numtext.strtran(chunk, CRLF, b"")
    chunk = numtext.strtran(chunk, b"\n", b"")
    out += chunk
    pos = first_chunk
    while True:
        block = data[pos : pos + BLOCK]
        pos += BLOCK
        buffer = block.ljust(BLOCK, b" ").replace(EOF_MARK, b" ")
        if len(block) < BLOCK:
            out += numtext.trim(buffer)
            break
        out += buffer
    return bytes(out)


# --------------------------------------------------------------------------
# vector file and class list


def vector_file(table, visible, level):
    """ipc3.vec / ipc4.vec.  Stores 0 into every weight below 0.051 first, as
    the program does, so `table` is changed."""
    lines = [VERTICES[level]]
    for r in visible:
        if table.number(r, "WEIGHT") < 0.051:
            table.store_number(r, "WEIGHT", 0)
        f = table.field("WEIGHT")
        text = numtext.str_(table.number(r, "WEIGHT"), f.length, f.decimals)
        lines.append(numtext.ltrim(numtext.trim(text)))
    lines.append(b"")
    return alternate_file(lines)


def class_source(table, visible):
    """temp.txt behind the class list: the ID of every class above 0.05."""
    f = table.field("ID")
    lines = []
    for r in visible:
        if table.number(r, "WEIGHT") > 0.05:
            lines.append(numtext.trim(numtext.str_(table.number(r, "ID"), f.length, f.decimals)))
    return alternate_file(lines)


def map_file(export_bytes):
    return copy_step(export_bytes, MAP_FIRST_CHUNK, header=True)


def class_list(source):
    return copy_step(source, LIST_FIRST_CHUNK, header=False)
