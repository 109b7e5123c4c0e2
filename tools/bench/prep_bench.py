#!/usr/bin/env python3
"""Measures tavix-prep import on PATSTAT-shaped exports of a given size.

Writes tls201_appln.csv (appln_id, appln_filing_date as ISO dates) and
tls209_appln_ipc.csv (appln_id, ipc_class_symbol), codes per patent from
1 to 6 (3.5 on average), into a scratch directory; then imports them with
the release build's tavix-prep under /usr/bin/time and prints the wall
time, the peak memory and the summary's first line, run after run.

  tools/bench/prep_bench.py --patents 1000000 --runs 5
  tools/bench/prep_bench.py --patents 30000000 --runs 1 --dir /big/scratch

The inputs are made once per size and kept in the scratch directory.
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CODES = ["A61K  31/435", "G06F  17/30", "H04L  29/06", "H01L  21/02", "A61P  35/00",
         "C07D 401/04", "B65D  81/32", "G01N  33/53", "H04W  72/04", "F16H  57/02"]


def make_inputs(d, patents, seed=30):
    a, b = os.path.join(d, "tls201_appln.csv"), os.path.join(d, "tls209_appln_ipc.csv")
    if os.path.exists(b):
        return a, b
    rng = random.Random(seed)
    codes = 0
    with open(a + ".part", "w") as fa, open(b + ".part", "w") as fb:
        fa.write("appln_id,appln_auth,appln_filing_date\n")
        fb.write("appln_id,ipc_class_symbol,ipc_position\n")
        out_a, out_b = [], []
        for i in range(patents):
            n = 100000000 + i
            out_a.append("%d,EP,%04d-%02d-%02d\n" % (n, 1990 + i % 25, 1 + i % 12, 1 + i % 28))
            for k in range(1 + rng.randrange(6)):
                out_b.append('%d,"%s",F\n' % (n, CODES[(i + k * 7) % len(CODES)]))
                codes += 1
            if len(out_b) > 100000:
                fa.write("".join(out_a))
                fb.write("".join(out_b))
                out_a, out_b = [], []
        fa.write("".join(out_a))
        fb.write("".join(out_b))
    os.rename(a + ".part", a)
    os.rename(b + ".part", b)
    return a, b


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--patents", type=int, default=1000000)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--dir", default=tempfile.gettempdir())
    p.add_argument("--prep", default=os.path.join(TOP, "build/release/src/tavix-prep"))
    args = p.parse_args()
    d = os.path.join(args.dir, "tavix-prep-bench-%d" % args.patents)
    os.makedirs(d, exist_ok=True)
    a, b = make_inputs(d, args.patents)
    out = os.path.join(d, "out")
    os.makedirs(out, exist_ok=True)
    walls, peaks = [], []
    for run in range(args.runs):
        done = subprocess.run(["/usr/bin/time", "-v", args.prep, "import", "patstat", a, b,
                               "--out", out, "--force", "--quiet"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(done.stderr)
        wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", done.stderr)
        h, m, s = wall.groups()
        seconds = int(h or 0) * 3600 + int(m) * 60 + float(s)
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
        walls.append(seconds)
        peaks.append(peak / 1024)
        print("run %d: %.2f s, peak %.0f MB; %s" % (run + 1, seconds, peak / 1024,
                                                     done.stdout.splitlines()[0]))
    print("median %.2f s, peak %.0f MB (inputs %d MB)" % (
        statistics.median(walls), max(peaks),
        (os.path.getsize(a) + os.path.getsize(b)) >> 20))


if __name__ == "__main__":
    main()
