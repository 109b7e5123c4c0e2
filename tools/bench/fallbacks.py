#!/usr/bin/python3
"""Which set-level form gave way to its statements in a run, and on which precondition.

Runs a build with debugging information (the debug preset) under gdb on a
data set, with a breakpoint on every line of the set-level forms and their
operators that says "cannot apply" (return false, return nullptr, return 0
in the functions listed below), and prints each line that was reached with
its count and its text. Nothing in the program changes for it: the product
and the benchmark builds carry no counters and write no word of it.

    fallbacks.py --tavix build/debug/src/tavix --data DIR --nryears 3

The data set is copied into a scratch directory first (the run writes its
working tables beside the inputs). A debug build is slow: use a small set
of the shape (gendata --patents 20000 and the shape's options); the
preconditions do not depend on the size, except the limits in the sources
(a table held whole up to 256 MiB, at most 65536 classes of a filter's bytes).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

from bench import fresh_copy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# The files of the forms and their operators, and in each the functions whose
# "cannot apply" lines count (None: every function of the file). Lines that
# only take a longer way to the same result (the running sums' short way)
# are not listed.
WATCHED = [
    ("src/analysis/weighting.cpp", None),
    ("src/analysis/ipc_rao.cpp", None),
    ("src/analysis/tavix.cpp", None),
    ("src/table/join.cpp", None),
    ("src/table/landings.cpp", None),
    ("src/table/runs.cpp", None),
    ("src/table/derived.cpp", {"value_classes", "field_prefixes"}),
    ("src/table/visibility.cpp", {"visible_records"}),
]
CANNOT = re.compile(r"\breturn (false|nullptr|0);")
FUNCTION = re.compile(r"^[A-Za-z].*\b([A-Za-z_][A-Za-z0-9_]*)\(.*\)( const)? \{$")


def watched_lines():
    """(file, line, text) of every 'cannot apply' line of the watched functions."""
    out = []
    for rel, functions in WATCHED:
        path = os.path.join(ROOT, rel)
        if not os.path.exists(path):
            continue
        current = None
        for n, text in enumerate(open(path), 1):
            m = FUNCTION.match(text.rstrip())
            if m:
                current = m.group(1)
            if CANNOT.search(text) and (functions is None or current in functions):
                out.append((rel, n, text.strip()))
    return out


# Drives gdb. A watched line reached in a function notes itself as that
# call's last watched line; the call's return is caught (a finish
# breakpoint), and when it returns "cannot apply" (false, a null pointer, 0)
# the last watched line reached in it is the one that returned: every
# "cannot apply" line is watched. A line reached more than LIMIT times is in
# a loop; it is counted, no longer followed.
GDB_DRIVER = r"""
import gdb
LIMIT = 500
watched = [%(watched)s]
reached = {}
taken = {}
last_in = {}      # frame -> the last watched line reached in it
pending = []      # frames whose return is to be caught

def cannot(value):
    if value is None:
        return False
    t = str(value)
    return t in ("false", "0") or "0x0" in t or "empty" in t or "nullptr" in t

class Return(gdb.FinishBreakpoint):
    def __init__(self, frame):
        super().__init__(frame, internal=True)
        self.frame_key = str(frame)
    def stop(self):
        line = last_in.pop(self.frame_key, None)
        if line is not None and cannot(self.return_value):
            taken[line] = taken.get(line, 0) + 1
        return False
    def out_of_scope(self):
        last_in.pop(self.frame_key, None)

class Watch(gdb.Breakpoint):
    def __init__(self, key):
        super().__init__("%%s:%%d" %% key, internal=True)
        self.key = key
    def stop(self):
        reached[self.key] = reached.get(self.key, 0) + 1
        if reached[self.key] > LIMIT:
            self.enabled = False
            return False
        frame = str(gdb.selected_frame())
        fresh = frame not in last_in
        last_in[frame] = self.key
        if fresh:
            pending.append(gdb.selected_frame())
            return True  # the return is caught from the main loop
        return False

gdb.execute("set pagination off")
gdb.execute("set breakpoint pending on")
for key in watched:
    Watch(key)
gdb.execute("run < %(answer)s > /dev/null", to_string=True)
while True:
    try:
        gdb.selected_frame()
    except gdb.error:
        break
    while pending:
        f = pending.pop()
        try:
            Return(f)
        except (gdb.error, ValueError):
            pass
    try:
        gdb.execute("continue", to_string=True)
    except gdb.error:
        break
for key in sorted(taken):
    print("TAKEN %%s:%%d %%d" %% (key[0], key[1], taken[key]))
for key in sorted(reached):
    if reached[key] > LIMIT:
        print("MANY %%s:%%d %%d" %% (key[0], key[1], reached[key]))
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tavix", required=True, help="a build with debugging information")
    ap.add_argument("--data", required=True, help="the data set's directory")
    ap.add_argument("--nryears", type=int, default=1)
    a = ap.parse_args()
    if not shutil.which("gdb"):
        sys.exit("fallbacks.py needs gdb")
    lines = watched_lines()
    work = fresh_copy(a.data)
    try:
        answer = os.path.join(work, ".answer")
        with open(answer, "w") as f:
            f.write(str(a.nryears))
        script = os.path.join(work, ".gdb.py")
        with open(script, "w") as f:
            f.write(GDB_DRIVER % dict(
                watched=", ".join("(%r, %d)" % (os.path.basename(r), n) for r, n, _ in lines),
                answer=answer))
        p = subprocess.run(["gdb", "-q", "-batch", "-x", script, os.path.abspath(a.tavix)],
                           cwd=work, capture_output=True, text=True)
        results = {}
        for row in p.stdout.splitlines():
            parts = row.split()
            if len(parts) == 3 and parts[0] in ("TAKEN", "MANY"):
                results[parts[1]] = (parts[0], int(parts[2]))
        if p.returncode != 0:
            sys.stderr.write(p.stdout[-3000:] + p.stderr[-3000:])
        if not any(kind == "TAKEN" for kind, _ in results.values()):
            print("no set-level form gave way: every form ran set-level")
        for rel, n, text in lines:
            key = "%s:%d" % (os.path.basename(rel), n)
            if key in results:
                kind, count = results[key]
                what = "gave way" if kind == "TAKEN" else "reached (in a loop, not followed)"
                print("%6d x %s  %s:%d  %s" % (count, what, rel, n, text))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
