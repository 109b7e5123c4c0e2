#!/usr/bin/python3
"""Fingerprints of every file a run left in its directory.

One line per file, "<sha256> <name>", sorted by name; the bytes 1-3 of a DBF
header (the date of the last write) are taken as zero, so two runs on
different days fingerprint the same. Files whose names begin with a dot are
the benchmark's own (the transcript of standard output is ".transcript"),
and are included only when named with --also.

  outputs_hash.py DIR [--also .transcript] [--save FILE | --check FILE]

--save writes the fingerprints to FILE; --check compares them with FILE and
exits with status 1, naming the files that differ, when they are not the
same. Without either the fingerprints go to standard output.
"""

import argparse
import hashlib
import os
import sys


def fingerprint(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if path.lower().endswith(".dbf") and len(data) >= 4:
        data[1:4] = b"\0\0\0"
    return hashlib.sha256(data).hexdigest()


def fingerprints(directory, also=()):
    names = sorted(n for n in os.listdir(directory)
                   if os.path.isfile(os.path.join(directory, n))
                   and (not n.startswith(".") or n in also))
    return {n: fingerprint(os.path.join(directory, n)) for n in names}


def read(path):
    out = {}
    with open(path) as f:
        for line in f:
            digest, name = line.rstrip("\n").split(" ", 1)
            out[name] = digest
    return out


def differences(expected, actual):
    """The names that differ, are missing or are new, with what happened to each."""
    diff = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            diff.append("%s: missing" % name)
        elif name not in expected:
            diff.append("%s: new" % name)
        elif expected[name] != actual[name]:
            diff.append("%s: differs" % name)
    return diff


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir")
    ap.add_argument("--also", action="append", default=[])
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--save")
    g.add_argument("--check")
    a = ap.parse_args()
    actual = fingerprints(a.dir, a.also)
    text = "".join("%s %s\n" % (d, n) for n, d in actual.items())
    if a.save:
        with open(a.save, "w") as f:
            f.write(text)
    elif a.check:
        diff = differences(read(a.check), actual)
        if diff:
            print("\n".join(diff))
            sys.exit(1)
        print("%d files the same as %s" % (len(actual), a.check))
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
