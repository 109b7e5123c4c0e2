"""Helpers for the tests that stop or hinder a whole run: a generated data
set, the bytes of the input tables, and what the tables left behind say.

A table that claims to be complete (header length + count x record length
+ 1 bytes, the last one the end-of-file mark 0x1A) must hold whole records
and open in an independent reader (dbfread) with that many records.
"""

import os
import shutil
import struct
import subprocess

from dbfread import DBF

BUILD = os.environ.get("TAVIX_BUILD", os.path.join(os.path.dirname(__file__), "../../build/debug"))
GENDATA = os.path.join(BUILD, "tools", "gendata", "gendata")
INPUTS = ("ti.dbf", "intclass.dbf", "ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf")


def generate(directory, patents, years, seed, similarities=False):
    """Writes a data set with gendata; without the similarity tables the
    run skips IPC_RAO."""
    subprocess.run([GENDATA, "--out", directory, "--patents", str(patents), "--years",
                    str(years), "--seed", str(seed), "--quiet"], check=True, timeout=120)
    if not similarities:
        for name in ("cos_ipc3.dbf", "cos_ipc4.dbf"):
            os.remove(os.path.join(directory, name))


def copy_inputs(source, target):
    for name in INPUTS:
        if os.path.exists(os.path.join(source, name)):
            shutil.copyfile(os.path.join(source, name), os.path.join(target, name))


def input_bytes(directory):
    out = {}
    for name in INPUTS:
        path = os.path.join(directory, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def table_state(path):
    """'whole', 'unclaimed' or a text saying how the table is broken."""
    with open(path, "rb") as f:
        b = f.read()
    if len(b) < 34:
        return "unclaimed"
    count, hl, rl_header = struct.unpack_from("<IHH", b, 4)
    rl, at = 1, 32
    while at + 32 <= hl and b[at] != 0x0D:
        rl += b[at + 16] + (256 * b[at + 17] if b[at + 11:at + 12] == b"C" else 0)
        at += 32
    if rl != rl_header or len(b) != hl + count * rl + 1 or b[-1] != 0x1A:
        return "unclaimed"
    for k in range(count):
        if b[hl + k * rl] not in b" *":
            return "record %d has deletion byte %d" % (k + 1, b[hl + k * rl])
    dbf = DBF(path, encoding="latin-1", load=True)
    if len(dbf.records) + len(dbf.deleted) != count:
        return "dbfread reads %d records of %d" % (len(dbf.records) + len(dbf.deleted), count)
    return "whole"


def tables_left(directory):
    """The state of every table in the directory but the inputs."""
    return {name: table_state(os.path.join(directory, name))
            for name in sorted(os.listdir(directory))
            if name.endswith(".dbf") and name not in INPUTS}
