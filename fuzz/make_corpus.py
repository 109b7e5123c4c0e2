#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small valid inputs: tables cut down to a few records from the
sample data set (examples/sample), from the generator (tools/gendata) and
from the table samples the test suite checks (tools/dbfsamples), plus
hand-made tables of the less common layouts; index files of the program's
own layout and keys to build orders from; terminal key streams; numbers and texts for the number rules; small exports
(CSV/TSV) for the reading of exports.
The committed corpus is what this script wrote; run it again only to
change the seeds, from the top of the repository after a release build:

  cmake --preset release && cmake --build --preset release --target gendata tavix_dbfsamples
  fuzz/make_corpus.py
"""

import argparse
import os
import shutil
import struct
import subprocess
import tempfile

M64 = (1 << 64) - 1


# ---- Tables ---------------------------------------------------------------

def read_dbf(path):
    with open(path, "rb") as f:
        return f.read()


def layout(b):
    hl, rl = struct.unpack_from("<HH", b, 8)
    fields = []
    i = 32
    while i + 32 <= hl and b[i] != 0x0D:
        fields.append(bytearray(b[i:i + 32]))
        i += 32
    return hl, rl, fields


def field_length(d):
    return d[16] + 256 * d[17] if chr(d[11]) == "C" else d[16]


def cut_table(b, records=None, nfields=None):
    """The table with the given records (1-based numbers) and first fields."""
    hl, rl, fields = layout(b)
    count = (len(b) - hl) // rl
    if records is None:
        records = list(range(1, count + 1))
    keep = fields if nfields is None else fields[:nfields]
    kept_len = 1 + sum(field_length(d) for d in keep)
    new_hl = 32 + 32 * len(keep) + 2
    head = bytearray(b[:32])
    struct.pack_into("<IHH", head, 4, len(records), new_hl, kept_len)
    out = bytearray(head)
    for d in keep:
        out += d
    out += b"\x0d\x00"
    for k in records:
        rec = b[hl + (k - 1) * rl: hl + k * rl]
        out += rec[:kept_len]
    out += b"\x1a"
    return bytes(out)


def find_records(b, predicate, limit):
    hl, rl, _ = layout(b)
    count = (len(b) - hl) // rl
    found = []
    for k in range(1, count + 1):
        if predicate(b[hl + (k - 1) * rl: hl + k * rl]):
            found.append(k)
            if len(found) == limit:
                break
    return found


def make_table(fields, records, version=0x03, header_count=None, terminator=b"\x0d\x00",
               extra_header=b"", byte28=0):
    """fields: (name, type, length, decimals, flags); records: bytes each."""
    rl = 1 + sum(f[2] for f in fields)
    hl = 32 + 32 * len(fields) + len(terminator) + len(extra_header)
    head = bytearray(32)
    head[0] = version
    head[1:4] = bytes([124, 1, 2])
    struct.pack_into("<IHH", head, 4,
                     len(records) if header_count is None else header_count, hl, rl)
    head[28] = byte28
    out = bytearray(head)
    for name, typ, length, dec, flags in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode()
        d[11] = ord(typ)
        if typ == "C":
            d[16], d[17] = length & 0xFF, length >> 8
        else:
            d[16], d[17] = length, dec
        d[18] = flags
        out += d
    out += terminator + extra_header
    for r in records:
        assert len(r) == rl, (fields, r)
        out += r
    out += b"\x1a"
    return bytes(out)


MEMO_MARKER = b"\0TAVIXMEMO\0"


def dbt_file(texts):
    """A memo file of 512-byte blocks; texts go to blocks 1, 2, ..."""
    out = bytearray(512)
    blocks = []
    for t in texts:
        blocks.append(len(out) // 512)
        data = t + b"\x1a\x1a"
        data += b"\0" * (-len(data) % 512)
        out += data
    struct.pack_into("<I", out, 0, len(out) // 512)
    return bytes(out), blocks


def fpt_file(texts, block=64):
    out = bytearray(512)
    blocks = []
    for t in texts:
        blocks.append(len(out) // block)
        data = struct.pack(">II", 1, len(t)) + t
        data += b"\0" * (-len(data) % block)
        out += data
    struct.pack_into(">I", out, 0, len(out) // block)
    struct.pack_into(">H", out, 6, block)
    return bytes(out), blocks


def hand_made_tables():
    seeds = {}
    # A stale header count, version 0x07.
    seeds["stale_v07.dbf"] = make_table(
        [("NR", "C", 4, 0, 0), ("FYEAR", "N", 4, 0, 0)],
        [b" A1  1998", b"*A2  1999", b" A3    -5"], version=0x07, header_count=10)
    # Binary types of the plain layout.
    recs = []
    for i, (day3, day4) in enumerate([(b"\x00\x00\x00", b"\x00\x00\x00\x00"),
                                       (b"\x7f\x8a\x25", b"\x7f\x8a\x25\x00")]):
        recs.append(b" " + day3 + day4 + struct.pack("<h", -3 + i) + struct.pack("<i", 7 * i)
                    + struct.pack("<d", 2.5 * i) + struct.pack("<q", 12345 * i)
                    + b"1.5E+03 " + (b"T" if i else b"?"))
    seeds["binary_types.dbf"] = make_table(
        [("D3", "D", 3, 0, 0), ("D4", "D", 4, 0, 0), ("I2", "I", 2, 0, 0),
         ("I4", "I", 4, 2, 0), ("B", "B", 8, 3, 0), ("Y", "Y", 8, 4, 0),
         ("F", "F", 8, 0, 0), ("L", "L", 1, 0, 0)], recs)
    # The alternate layout: one terminator byte, a backlink area, flags, a
    # system field, _NullFlags, and types of its own.
    recs = [b" abc" + b"xy" + struct.pack("<i", 41 + i) + struct.pack("<ii", 2451545 + i, 0)
            + struct.pack("<I", i + 1) + b"\x00" for i in range(3)]
    seeds["alternate_30.dbf"] = make_table(
        [("NAME", "C", 3, 0, 0), ("SECRET", "C", 2, 0, 1), ("N", "I", 4, 0, 0),
         ("STAMP", "T", 8, 0, 0), ("AUTO", "+", 4, 0, 0), ("_NullFlags", "0", 1, 0, 5)],
        recs, version=0x30, terminator=b"\x0d", extra_header=bytes(263))
    # A table without fields (one descriptor slot, ended at once).
    head = bytearray(64)
    head[0] = 0x03
    struct.pack_into("<IHH", head, 4, 3, 64, 1)
    head[32] = 0x0D
    seeds["no_fields.dbf"] = bytes(head) + b" * \x1a"
    # Memo fields with their memo files after the marker.
    dbt, blocks = dbt_file([b"first memo text", b"second"])
    recs = [b" %10da" % blocks[0], b" %10db" % blocks[1], b" " + b" " * 10 + b"c"]
    seeds["memo_dbt.dbf"] = make_table(
        [("NOTE", "M", 10, 0, 0), ("K", "C", 1, 0, 0)], recs, version=0x83) + MEMO_MARKER + dbt
    fpt, blocks = fpt_file([b"alpha", b"a longer text of the second record"])
    recs = [b" " + struct.pack("<I", blocks[0]), b" " + struct.pack("<I", blocks[1]),
            b" " + bytes(4)]
    seeds["memo_fpt.dbf"] = make_table([("NOTE", "M", 4, 0, 0)], recs, version=0xF5) \
        + MEMO_MARKER + fpt
    return seeds


def table_seeds(args, tmp):
    seeds = {}
    sample = args.sample
    ti = read_dbf(os.path.join(sample, "ti.dbf"))
    deleted = find_records(ti, lambda r: r[0:1] == b"*", 1)
    seeds["sample_ti.dbf"] = cut_table(ti, [1, 2, 3] + deleted)
    ic = read_dbf(os.path.join(sample, "intclass.dbf"))
    odd = find_records(ic, lambda r: r[0:1] == b"*" or r[11:12] == b" ", 2)
    seeds["sample_intclass.dbf"] = cut_table(ic, [1, 2] + odd)
    ipc = read_dbf(os.path.join(sample, "ipc.dbf"))
    seeds["sample_ipc.dbf"] = cut_table(ipc, [1, 2, 125, 126])
    cos = read_dbf(os.path.join(sample, "cos_ipc3.dbf"))
    seeds["sample_cos3.dbf"] = cut_table(cos, list(range(1, 25)), nfields=24)

    gen = os.path.join(tmp, "gen")
    subprocess.run([args.gendata, "--out", gen, "--patents", "6", "--years", "2",
                    "--first-year", "1998", "--seed", "3", "--numeric-nr", "--quiet",
                    "--blank-nr-ti", "1", "--blank-dates", "1", "--deleted-ti", "1",
                    "--three-char-codes", "1", "--lower-codes", "1"], check=True)
    seeds["gen_ti_numeric_nr.dbf"] = cut_table(read_dbf(os.path.join(gen, "ti.dbf")),
                                               [1, 2, 3, 4])
    seeds["gen_intclass.dbf"] = cut_table(read_dbf(os.path.join(gen, "intclass.dbf")),
                                          [1, 2, 3, 4, 5])

    smp = os.path.join(tmp, "samples")
    os.makedirs(smp)
    subprocess.run([args.dbfsamples, smp], check=True, stdout=subprocess.DEVNULL)
    for name in ["new", "one", "long", "types", "ti", "temp", "ti2", "rao", "vos"]:
        b = read_dbf(os.path.join(smp, name + ".dbf"))
        hl, rl, _ = layout(b)
        count = (len(b) - hl) // rl
        seeds["store_%s.dbf" % name] = cut_table(b, list(range(1, min(count, 4) + 1)))
    seeds["store_cos.dbf"] = cut_table(read_dbf(os.path.join(smp, "cos.dbf")), [1, 2, 3],
                                       nfields=30)
    seeds.update(hand_made_tables())
    return seeds


# ---- Index files ----------------------------------------------------------

P1 = 0x9E3779B185EBCA87
P2 = 0xC2B2AE3D27D4EB4F
P3 = 0x165667B19E3779F9


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & M64


def mix(h, w):
    return (rotl((h + w * P2) & M64, 31) * P1) & M64


def checksum(p):
    lane = [(P1 + P2) & M64, P2, 0, (0 - P1) & M64]
    i, n = 0, len(p)
    while i + 32 <= n:
        for k in range(4):
            lane[k] = mix(lane[k], struct.unpack_from("<Q", p, i + 8 * k)[0])
        i += 32
    h = (rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18)) & M64
    while i + 8 <= n:
        h = mix(h, struct.unpack_from("<Q", p, i)[0])
        i += 8
    while i < n:
        h = (rotl(h ^ ((p[i] * P3) & M64), 11) * P1) & M64
        i += 1
    h ^= n
    h ^= h >> 33
    h = (h * P2) & M64
    h ^= h >> 29
    h = (h * P3) & M64
    h ^= h >> 32
    return h


def order_file(key_type, key_len, decimals, key_text, keys, unique=False):
    """keys: (key text, record number), already in key order."""
    entries = b"".join(k.encode("latin-1").ljust(key_len)[:key_len] + struct.pack("<I", r)
                       for k, r in keys)
    head = bytearray(64)
    head[0:8] = b"TAVIXORD"
    struct.pack_into("<HHcBHHB", head, 8, 1, 64, key_type.encode(), 1 if unique else 0,
                     key_len, decimals, len(key_text))
    head[19:19 + len(key_text)] = key_text.encode()
    struct.pack_into("<I", head, 32, len(keys))
    struct.pack_into("<Q", head, 40, checksum(entries))
    struct.pack_into("<Q", head, 56, checksum(bytes(head[:56])))
    return bytes(head) + entries


def order_seeds():
    return {
        "fyear.ntx": order_file("N", 4, 0, "FYEAR",
                                [("1998", 1), ("1999", 2), ("1999", 4), ("2001", 3)]),
        # -10, -5, 0, 5: the "-" and blanks become "0", digits of negatives mirrored.
        "negative.ntx": order_file("N", 4, 0, "N",
                                   [(",,+,", 2), (",,,'", 1), ("0000", 3), ("0005", 4)]),
        "nr.ntx": order_file("C", 10, 0, "NR",
                             [("EP00000001", 1), ("EP00000002", 3), ("EP00000003", 2)]),
        "ipc.ntx": order_file("C", 4, 0, "IPC", [("A01 ", 1), ("A01B", 2), ("A02 ", 3)]),
        "weight.ntx": order_file("N", 8, 4, "WEIGHT",
                                 [("000.0000", 2), ("000.5000", 1), ("012.2500", 3)]),
        "date.ntx": order_file("D", 8, 0, "FILED", [("        ", 3), ("19980101", 1),
                                                    ("20011231", 2)]),
        "flag.ntx": order_file("L", 1, 0, "FLAG", [("F", 2), ("T", 1)]),
        "unique.ntx": order_file("C", 3, 0, "CODE", [("A01", 2), ("B65", 1)], unique=True),
        "empty.ntx": order_file("C", 10, 0, "NR", []),
    }


def order_build_seeds():
    # Key length less one, count (odd: unique), letters, then the key bytes.
    return {
        "keys3": b"\x02\x10\x0f" + b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
        "unique1": b"\x00\x41\x03" + b"ZZYYXXWWVVUUTT",
        "keys8": b"\x07\x00\x01" + bytes(range(64)),
    }


# ---- Key streams ----------------------------------------------------------

def key_stream(chunks, options=0):
    """chunks: (bytes, pause after) in the target's layout: the bytes in
    front, then read backwards from the end the options and, per chunk,
    its length less one and the pause flag."""
    front = b"".join(c for c, _ in chunks)
    back = [options]
    for c, pause in chunks:
        assert 1 <= len(c) <= 24
        back += [len(c) - 1, 1 if pause else 0]
    return front + bytes(reversed(back))


def key_seeds():
    esc = b"\x1b"
    return {
        "arrows.keys": key_stream([(esc + b"[A" + esc + b"[B", False), (esc + b"[C", False),
                                   (esc + b"OD", True)]),
        "split_sequence.keys": key_stream([(esc, False), (b"[1;5", False), (b"C", True)]),
        "esc_pause.keys": key_stream([(esc, True), (b"c", True), (esc + b"c", True)]),
        "editing.keys": key_stream([(esc + b"[2~" + esc + b"[3~" + esc + b"[5~" + esc + b"[6~",
                                     False), (esc + b"[1~" + esc + b"[4~" + esc + b"[7^", True)]),
        "function.keys": key_stream([(esc + b"OP" + esc + b"[11~" + esc + b"[[A" + esc + b"[24~",
                                      True), (esc + b"[Z", True)]),
        "enter_backspace.keys": key_stream([(b"\r", False), (b"\n7\x7f\x08\t\x01", True)]),
        "utf8.keys": key_stream([(b"\xc3\xa4\xe2\x94", False), (b"\x8c\xe2\x82\xac\x80", True)]),
        "plain_bytes.keys": key_stream([(b"\xc3\xa4\x08\x7f", True)], options=1 | 4),
        "mouse.keys": key_stream([(esc + b"[<0;12;5M" + esc + b"[<0;12;5m", False),
                                  (esc + b"[M !!", True)]),
        "csi_u.keys": key_stream([(esc + b"[99;3u" + esc + b"[97;5u", True)]),
        "overlong.keys": key_stream([(esc + b"[" + b"1" * 20, False), (b"1" * 20 + b"~x", True)]),
    }


# ---- Numbers --------------------------------------------------------------

def number_seeds():
    seeds = {}

    def text_value(name, text, w, d):
        seeds[name] = bytes([3, w - 1, d + 2]) + text.encode()

    rows = [("5", 4, 0), ("-5", 4, 0), ("5", 6, 2), ("12345", 4, 0), ("-123", 3, 0),
            ("0.25", 10, 4), ("-0.25", 10, 4), ("0.25", 3, 2), ("1.23456", 10, 4),
            ("8.995", 4, 2), ("1.005", 5, 2), ("9.996", 4, 2), ("9.996", 5, 2),
            ("-0.00001", 10, 4), ("-0.00006", 10, 4), ("-0.5", 4, 0), ("2.5", 3, 0),
            ("0.333333333333333333", 13, 2), ("123456789012345678", 30, 9),
            ("4.4999999999999999", 3, 0), ("1e300", 30, 0), ("nan", 5, 1)]
    for i, (text, w, d) in enumerate(rows):
        text_value("str_%02d" % i, text, w, d)
    for i, (v, w, d) in enumerate([(8.995, 4, 2), (-0.00006, 10, 4), (2.0 ** 60, 20, 0),
                                   (1e15 + 0.5, 18, 1), (float("inf"), 10, 0)]):
        seeds["double_%d" % i] = bytes([0, w - 1, d + 2]) + struct.pack("<d", v)
    for i, (v, w, d) in enumerate([(2003, 4, 0), (-5, 4, 0), (-(1 << 63), 20, 0),
                                   ((1 << 63) - 1, 25, 3), (0, 1, 0)]):
        seeds["int_%d" % i] = bytes([1, w - 1, d + 2]) + struct.pack("<q", v)
    for i, text in enumerate([b"  -3.5", b"12ab", b"\t\r\n+0042.", b"-.5", b"12/31/1995",
                              b"1.5E+03", b"9223372036854775807", b"9223372036854775808",
                              b"123456789012345678901234567890.123", b"0." + b"0" * 40 + b"1",
                              b"1.2.3", b"", b"."]):
        seeds["text_%02d" % i] = bytes([2]) + text
    return seeds


# ---- Exports (CSV/TSV) ----------------------------------------------------

def csv_seeds():
    """Byte 0 of each seed: the separator and the feeding (csv_fuzz.cpp)."""
    comma, tab, semicolon = 0, 1, 2
    texts = [
        (comma, b"appln_id,appln_filing_date\r\n1,2005-03-17\r\n2,17.03.2004\r\n"),
        (comma, b'\xef\xbb\xbfappln_id,ipc_class_symbol\n1,"A61K  31/435"\n1,"a ""b"", c"\n,\n'),
        (tab, b"patent_id\tsection\tipc_class\n7\tA\t61\n8\t\t\n"),
        (comma, b'#,Lens ID,IPCR Classifications\n1,001-2,"A61K31/435;;G06F17/30"\n2,"x\ny",\n'),
        (semicolon, b'nr;filed\r\n"1;2";2005\r\n3;"open'),
    ]
    # The upper bits vary the feeding from seed to seed.
    return {"export_%d" % i: bytes([sep | i << 2]) + t for i, (sep, t) in enumerate(texts)}


def write_all(directory, seeds):
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    os.makedirs(directory)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sample", default=os.path.join(top, "examples", "sample"))
    p.add_argument("--gendata", default=os.path.join(top, "build/release/tools/gendata/gendata"))
    p.add_argument("--dbfsamples",
                   default=os.path.join(top, "build/release/tools/dbfsamples/tavix_dbfsamples"))
    p.add_argument("--out", default=os.path.join(top, "fuzz", "corpus"))
    args = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        write_all(os.path.join(args.out, "table"), table_seeds(args, tmp))
    write_all(os.path.join(args.out, "order"), order_seeds())
    write_all(os.path.join(args.out, "order_build"), order_build_seeds())
    write_all(os.path.join(args.out, "keydecode"), key_seeds())
    write_all(os.path.join(args.out, "numtext"), number_seeds())
    write_all(os.path.join(args.out, "csv"), csv_seeds())


if __name__ == "__main__":
    main()
