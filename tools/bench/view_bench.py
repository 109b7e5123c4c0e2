#!/usr/bin/python3
"""The time tavix-view takes to draw a large run.

The run: 1,000,000 patents over 60 filing years on a base map of 20
clusters, 3-year windows, so 58 windows of two map files each. tavix runs
once on a fresh copy of the data set; tavix-view then draws its results
again and again into a fresh folder, timed by /usr/bin/time, and the median
is set against the goal of one second. Called by bench.py (scripts/bench)
with its own arguments, or on its own:

  tools/bench/view_bench.py --view build/release/src/tavix-view \\
    --tavix build/release/src/tavix --gendata build/release/tools/gendata/gendata \\
    --data build/bench-data [--runs 5]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

NAME = "L60C20"
GENDATA_ARGS = ["--patents", "1000000", "--codes", "3000000", "--years", "60", "--seed", "1",
                "--clusters", "20"]
NRYEARS = 3
GOAL_SECONDS = 1.0


def data_set(gendata, data_dir):
    target = os.path.join(data_dir, NAME)
    stamp = os.path.join(target, ".complete")
    if os.path.exists(stamp) and open(stamp).read() == " ".join(GENDATA_ARGS):
        return target
    print("generating data set %s (%s) ..." % (NAME, " ".join(GENDATA_ARGS)), flush=True)
    os.makedirs(target, exist_ok=True)
    subprocess.run([gendata, "--out", target, "--quiet"] + GENDATA_ARGS, check=True)
    with open(stamp, "w") as f:
        f.write(" ".join(GENDATA_ARGS))
    return target


def timed(args):
    """Wall seconds and peak KiB of one run of `args`, by /usr/bin/time."""
    with tempfile.NamedTemporaryFile(prefix="tavix-view-time-") as timing:
        p = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing.name] + args,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if p.returncode != 0:
            sys.exit("%s ended with status %d:\n%s" % (args[0], p.returncode,
                                                       p.stderr.decode(errors="replace")))
        wall, peak = open(timing.name).read().split()
    return float(wall), int(peak)


def measure(view, tavix, gendata, data_dir, runs):
    source = data_set(gendata, data_dir)
    work = tempfile.mkdtemp(prefix="tavix-view-bench-")
    try:
        for name in os.listdir(source):
            if name.endswith(".dbf"):
                shutil.copy2(os.path.join(source, name), work)
        p = subprocess.run([tavix], input=str(NRYEARS).encode(), cwd=work,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if p.returncode != 0:
            sys.exit("tavix ended with status %d in %s" % (p.returncode, work))
        windows = sum(1 for n in os.listdir(work) if n.startswith("vos3") and n.endswith(".txt"))
        out = os.path.join(work, "view")
        timings = []
        for _ in range(runs):
            shutil.rmtree(out, ignore_errors=True)
            timings.append(timed([view, work, "--out", out]))
        timings.sort()
        return windows, timings
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(view, tavix, gendata, data_dir, runs):
    windows, timings = measure(view, tavix, gendata, data_dir, runs)
    wall, peak = timings[len(timings) // 2]
    print()
    print("tavix-view on %s (1,000,000 patents, 60 years, 20 clusters), NRYEARS %d, %d windows: "
          "%.2f s, the median of %d (%.2f to %.2f s), peak %.0f MB; %s the goal of %.0f s"
          % (NAME, NRYEARS, windows, wall, len(timings), timings[0][0], timings[-1][0],
             peak / 1024, "within" if wall <= GOAL_SECONDS else "OVER", GOAL_SECONDS))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--view", required=True)
    ap.add_argument("--tavix", required=True)
    ap.add_argument("--gendata", required=True)
    ap.add_argument("--data", required=True, help="where the data sets are kept")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    report(os.path.abspath(a.view), os.path.abspath(a.tavix), os.path.abspath(a.gendata),
           os.path.abspath(a.data), a.runs)


if __name__ == "__main__":
    main()
