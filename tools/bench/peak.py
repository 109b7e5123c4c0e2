#!/usr/bin/python3
"""What fills a run's peak memory: the blocks mapped when the most was mapped.

Runs tavix on a data set under strace, which notes every mapping the
process makes and gives back (mmap, munmap, mremap, brk) with the call
stack that asked for it. Replaying them finds the moment the most memory
was mapped; the blocks mapped then, largest first, are printed with the
program's own frames that asked for each (the first few below the
allocator). Use an optimised build with debugging information for the
names, for example
    cmake -S . -B build/prof -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" -DTAVIX_TESTS=OFF
Mapped is an upper bound of resident: a block counts from its mapping on,
touched or not.

    peak.py --tavix build/prof/src/tavix --data build/bench-data/XL --nryears 1
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

from bench import fresh_copy

CALL = re.compile(r"^(?:\d+ +)?(mmap|munmap|mremap|brk)\((.*)\) += (\S+)")
# " > /path/obj(name(args)+0x1c) [0x...]": strace gives the names demangled.
FRAME = re.compile(r"^ > ([^(]+)\((.*?)(?:\+0x[0-9a-f]+)?\) \[0x[0-9a-f]+\]$")
MiB = 1024 * 1024


def parse(trace):
    """The calls in order: (name, arguments, result, frames)."""
    calls = []
    for row in open(trace, errors="replace"):
        m = CALL.match(row)
        if m:
            calls.append([m.group(1), m.group(2), m.group(3), []])
            continue
        f = FRAME.match(row)
        if f and calls:
            calls[-1][3].append((f.group(1), f.group(2)))
    return calls


def own_frames(frames, binary, depth):
    """The first `depth` frames of the program itself (the allocator's left out)."""
    names = [f.replace("(anonymous namespace)::", "") for obj, f in frames
             if os.path.basename(obj) == binary and f]
    names = [n for n in names if not n.startswith(("operator new", "std::", "void std::",
                                                   "tavix::allocate_large", "tavix::Uninit"))]
    return [re.sub(r"\(.*", "", n) for n in names[:depth]]


def replay(calls, binary, depth):
    """The peak of mapped anonymous bytes, and the blocks live then."""
    live = {}  # start -> (bytes, frames)
    brk_base = brk_now = None
    total = peak = 0
    at_peak = {}
    for name, args, result, frames in calls:
        if result.startswith("-"):
            continue
        a = [x.strip() for x in args.split(",")]
        if name == "mmap" and "MAP_ANONYMOUS" in args:
            start, size = int(result, 16), int(a[1])
            live[start] = (size, own_frames(frames, binary, depth))
            total += size
        elif name == "munmap":
            start, size = int(a[0], 16), int(a[1])
            # A block given back whole or in part (the allocator trims the
            # ends of an aligned block).
            for s in sorted(k for k in live if k >= 0):
                b, f = live[s]
                if s + b <= start or s >= start + size:
                    continue
                del live[s]
                total -= b
                if s < start:
                    live[s] = (start - s, f)
                    total += start - s
                if s + b > start + size:
                    live[start + size] = (s + b - start - size, f)
                    total += s + b - start - size
        elif name == "mremap":
            old, old_size, new_size = int(a[0], 16), int(a[1]), int(a[2])
            if old in live:
                f = live.pop(old)[1]
                total -= old_size
                live[int(result, 16)] = (new_size, f)
                total += new_size
        elif name == "brk":
            now = int(result, 16)
            if brk_base is None:
                brk_base = brk_now = now
            if now != brk_now:
                total += now - brk_now
                brk_now = now
                live[-1] = (now - brk_base, ["(the heap: small blocks)"])
        if total > peak:
            peak = total
            at_peak = dict(live)
    return peak, at_peak


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tavix", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--nryears", type=int, default=1)
    ap.add_argument("--depth", type=int, default=3, help="frames shown for each block")
    ap.add_argument("--from-mib", type=float, default=4, help="blocks shown from this size")
    a = ap.parse_args()
    if not shutil.which("strace"):
        sys.exit("peak.py needs strace")
    binary = os.path.basename(a.tavix)
    work = fresh_copy(a.data)
    try:
        trace = os.path.join(work, ".trace")
        with open(os.path.join(work, ".transcript"), "wb") as out:
            p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, ".rss"),
                                "strace", "-k", "-e", "trace=mmap,munmap,mremap,brk", "-o", trace,
                                os.path.abspath(a.tavix)], input=str(a.nryears).encode(),
                               stdout=out, stderr=subprocess.PIPE, cwd=work)
        if p.returncode != 0:
            sys.exit("the run ended with status %d:\n%s" % (p.returncode, p.stderr.decode()))
        rss = int(open(os.path.join(work, ".rss")).read().split()[-1]) * 1024
        peak, blocks = replay(parse(trace), binary, a.depth)
        print("peak resident (time): %.0f MiB; mapped at the peak: %.0f MiB" % (rss / MiB,
                                                                              peak / MiB))
        rest = 0
        for _, (size, frames) in sorted(blocks.items(), key=lambda kv: -kv[1][0]):
            if size < a.from_mib * MiB:
                rest += size
                continue
            print("%8.1f MiB  %s" % (size / MiB, " < ".join(frames) or "(no frame of the program)"))
        print("%8.1f MiB  in blocks below %g MiB" % (rest / MiB, a.from_mib))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
