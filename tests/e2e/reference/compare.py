"""Compare a directory the program left against the model of its run.

Part of the reference model used by the end-to-end tests.  Every difference
comes back as one readable line: a missing or unexpected file, the first
differing byte of a text file with the bytes around it, or the record and
field of a table where the two disagree.  An empty list means the directory
holds exactly what the model expects.
"""

import fnmatch
import os

from . import model as model_mod
from .dbf import table_image

CONTEXT = 24
MAX_TABLE_DIFFERENCES = 12

# Files the program writes; anything of these names the model does not expect
# to exist is reported.
OUTPUT_PATTERNS = ("vos3*.txt", "vos4*.txt", "ipc3.vec", "ipc4.vec", "ipc3.cls", "ipc4.cls",
                   "labels.txt", "temp.txt", "vos.dbf")
INPUT_NAMES = ("ti.dbf", "intclass.dbf", "ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf")


def compare(run_dir, input_dir=None, nryears=1, run=None):
    """Differences between run_dir and the modelled run over input_dir
    (default: run_dir itself).  Pass `run` to reuse a model already made."""
    input_dir = input_dir or run_dir
    if run is None:
        run = model_mod.run(input_dir, nryears)
    problems = []
    for name, expected in sorted(run.files.items()):
        problems += compare_bytes(name, expected, _read(run_dir, name))
    for name, table in sorted(run.tables().items()):
        problems += compare_table(name, table, _read(run_dir, name))
    present = sorted(os.listdir(run_dir))
    expected_names = set(run.files) | set(run.tables())
    for name in present:
        if name in expected_names:
            continue
        if any(fnmatch.fnmatchcase(name, p) for p in OUTPUT_PATTERNS):
            problems.append(f"{name}: unexpected file ({_size(run_dir, name)} bytes)")
    for name in run.index_files:
        if not os.path.isfile(os.path.join(run_dir, name)):
            problems.append(f"{name}: missing index file")
    if os.path.abspath(input_dir) != os.path.abspath(run_dir):
        for name in INPUT_NAMES:
            original = _read(input_dir, name)
            if original is None:
                continue
            now = _read(run_dir, name)
            if now is not None and now != original:
                problems += [f"(input changed) {p}" for p in compare_bytes(name, original, now)]
    return problems


def _read(directory, name):
    path = os.path.join(directory, name)
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as fh:
        return fh.read()


def _size(directory, name):
    return os.path.getsize(os.path.join(directory, name))


def _around(data, offset):
    lo = max(offset - CONTEXT, 0)
    return f"{data[lo:offset]!r} | {data[offset:offset + CONTEXT]!r}"


def _first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def compare_bytes(name, expected, actual):
    """At most one line: where the two byte strings first differ."""
    if actual is None:
        return [f"{name}: missing (expected {len(expected)} bytes)"]
    if actual == expected:
        return []
    offset = _first_difference(expected, actual)
    line = expected[:offset].count(b"\n") + 1
    return [
        f"{name}: first difference at byte {offset} (line {line}); "
        f"expected {len(expected)} bytes, got {len(actual)}\n"
        f"    expected: {_around(expected, offset)}\n"
        f"    actual:   {_around(actual, offset)}"
    ]


def _mask_date(data):
    return data[:1] + b"\0\0\0" + data[4:] if len(data) >= 4 else data


HEADER_PARTS = ((0, 1, "version byte"), (4, 8, "record count"), (8, 10, "header length"),
                (10, 12, "record length"), (12, 32, "reserved bytes"))


def _header_difference(name, expected, actual):
    offset = _first_difference(expected, actual)
    where = f"byte {offset}"
    for lo, hi, part in HEADER_PARTS:
        if lo <= offset < hi:
            where = f"{part} (bytes {lo}-{hi - 1})"
            return f"{name} header: {where}: expected {expected[lo:hi]!r}, got {actual[lo:hi]!r}"
    if offset < len(expected) - 2:
        k, at = divmod(offset - 32, 32)
        lo = 32 + 32 * k
        return (f"{name} header: field descriptor {k + 1}, byte {at}: "
                f"expected {expected[lo:lo + 32]!r}, got {actual[lo:lo + 32]!r}")
    return (f"{name} header: from byte {offset}: expected {expected[offset:]!r}, "
            f"got {actual[offset:offset + 34]!r}")


def compare_table(name, table, actual):
    """Header (date masked), fields, records field by field, end mark."""
    expected = table_image(table.fields, table.records)
    if actual is None:
        return [f"{name}: missing (expected {table.count()} records)"]
    if _mask_date(actual) == _mask_date(expected):
        return []
    header_length = 32 + 32 * len(table.fields) + 2
    head_exp, head_act = _mask_date(expected[:header_length]), _mask_date(actual[:header_length])
    problems = []
    if head_exp != head_act:
        problems.append(_header_difference(name, head_exp, head_act))
    rl = table.record_length
    body_act = actual[header_length:]
    count_act = len(body_act) // rl
    if count_act != table.count():
        problems.append(f"{name}: {count_act} whole records in the file, expected {table.count()}")
    shown = 0
    for k in range(min(count_act, table.count())):
        got = body_act[k * rl : (k + 1) * rl]
        want = bytes(table.records[k])
        if got == want:
            continue
        where = []
        if got[:1] != want[:1]:
            where.append(f"deletion flag expected {want[:1]!r} got {got[:1]!r}")
        for f in table.fields:
            a, b = want[f.offset : f.offset + f.length], got[f.offset : f.offset + f.length]
            if a != b:
                where.append(f"{f.name} expected {a!r} got {b!r}")
        problems.append(f"{name}: record {k + 1}: " + "; ".join(where))
        shown += 1
        if shown == MAX_TABLE_DIFFERENCES:
            problems.append(f"{name}: (further record differences not shown)")
            break
    tail_exp = expected[header_length + table.count() * rl :]
    tail_act = body_act[count_act * rl :] if count_act == table.count() else None
    if tail_act is not None and tail_act != tail_exp:
        problems.append(
            f"{name}: after the records expected {tail_exp!r}, got {tail_act[:CONTEXT]!r}"
        )
    if not problems:
        problems += compare_bytes(name, _mask_date(expected), _mask_date(actual))
    return problems


def materialise(run, directory):
    """Write the files the model expects into `directory` (table dates zero,
    index files empty): a directory compare() finds no fault with."""
    os.makedirs(directory, exist_ok=True)
    for name, data in run.files.items():
        with open(os.path.join(directory, name), "wb") as fh:
            fh.write(data)
    for name, table in run.tables().items():
        with open(os.path.join(directory, name), "wb") as fh:
            fh.write(table_image(table.fields, table.records))
    for name in run.index_files:
        open(os.path.join(directory, name), "wb").close()
