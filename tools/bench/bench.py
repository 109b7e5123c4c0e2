#!/usr/bin/python3
"""The benchmark driver behind scripts/bench.

Runs the whole program on generated data sets in the plain back end (keys
from standard input, no terminal), timed by /usr/bin/time, and again in the
benchmark build that times every procedure line, whose table gives the time
per phase and the bytes the run read and wrote. A small program (floor)
then reads and writes as many bytes as the run did: the least the run could
cost on this machine, and once more each input byte read once and each byte
the run leaves written once (the physical floor). Last, the largest run is
repeated in a tmux terminal.

Besides the default sets: the shapes of real tables (--sets shapes: NR of
other types and widths, records in any order, deleted records), each timed
against the same data in the fast path's shape, with the loops that ran as
statements named; a set of 30M patents (--sets XXL); and XL with NR numeric
of two widths (--sets XL-n9-12), against XL.

Everything it needs comes from the command line (see scripts/bench).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import outputs_hash
import view_bench

# The data sets: patents, classification records, filing years.
SETS = {
    "S": (100_000, 300_000, 20),
    "L": (1_000_000, 3_000_000, 30),
    # L's patents over twice the years: what one more window costs.
    "L60": (1_000_000, 3_000_000, 60),
    # Ten times L: how the run grows with the data (--sets S,L,L60,XL).
    "XL": (10_000_000, 30_000_000, 30),
}

# The shapes of real tables that no set-level form may fall off a cliff for:
# 200,000 patents like the set M, each with one difference (gendata's
# options). The window filter is on in every run: it is the filter the
# walks see. Its years are one class each of the records it reads: a top
# under it goes straight to the first visible record whatever the number of
# years, while the window shows at most 64 of them (visibility.cpp,
# kSkipShownClasses); M-y65 against M-y64, one year more, holds it to that.
SHAPES = {
    "M": [],
    "M-n9": ["--nr-ti", "N9", "--nr-intclass", "N9"],  # numeric NR, one width
    "M-n9-12": ["--nr-ti", "N9", "--nr-intclass", "N12"],
    "M-frac": ["--nr-ti", "N10.1", "--nr-intclass", "N10.1", "--fractional-nr", "1"],
    "M-neg": ["--nr-ti", "N9", "--nr-intclass", "N9", "--negative-nr", "10%"],
    "M-c10-12": ["--nr-intclass", "C12"],
    "M-shuffled": ["--shuffle-blocks", "1000000"],
    "M-deleted": ["--deleted-ti", "1%", "--deleted-intclass", "1%", "--deleted-ipc", "10"],
    "M-y64": ["--years", "64"],
    "M-y65": ["--years", "65"],
}
SHAPE_SIZE = (200_000, 600_000, 20)
# The fast path each shape is compared with: the same NR type, the plain shape.
SHAPE_BASE = {"M-n9-12": "M-n9", "M-frac": "M-n9", "M-neg": "M-n9", "M-y65": "M-y64"}

# 30M patents, three codes each, over 60 years of slow growth: windows of a
# single year of 30 years would hold more patents than the base map's WEIGHT
# (N 10 4) can sum. XL-n9-12: XL with NR numeric of two widths (M-n9-12's
# shape), read by value from tables far larger than a table held whole. Not
# in the default sets; one run of each kind.
BIG = {"XXL": ([], (30_000_000, 90_000_000, 60), ["--growth", "0.01"]),
       "XL-n9-12": ([], SETS["XL"], SHAPES["M-n9-12"])}


def set_spec(name):
    """(patents, codes, years, other gendata options) of a set."""
    if name in SETS:
        return SETS[name] + ([],)
    if name in SHAPES:
        return SHAPE_SIZE + (SHAPES[name],)
    if name in BIG:
        return BIG[name][1] + (BIG[name][2],)
    sys.exit("no data set %s (sets: %s, shapes, %s)" % (name, ", ".join(SETS),
                                                         ", ".join(list(SHAPES) + list(BIG))))


def expand_sets(text):
    names = []
    for n in text.split(","):
        names += list(SHAPES) if n == "shapes" else [n]
    return names


# Windows of several years of XL hold more patents than the base map's WEIGHT
# (N 10 4) can sum: the run ends with its data width error. XL is timed with
# single years only.
SINGLE_YEARS_ONLY = {"XL", "XXL", "XL-n9-12"}

# Phases by procedure line (the procedures' own numbering).
PHASES = [
    ("dialogue", "TAVIX", [(4, 20)]),
    ("preparation", "TAVIX", [(23, 61)]),
    ("indexing", "TAVIX", [(62, 114), (261, 263), (410, 416)]),
    ("weighting 3", "TAVIX", [(116, 156)]),
    ("weighting 4", "TAVIX", [(265, 305)]),
    ("outputs", "TAVIX", [(158, 257), (307, 402)]),
    ("diversity", "TAVIX", [(406, 407)]),
    ("diversity", "IPC_RAO", [(426, 515)]),
    ("close-down", "TAVIX", [(420, 421)]),
]


def generate(gendata, data_dir, name):
    patents, codes, years, other = set_spec(name)
    target = os.path.join(data_dir, name)
    stamp = os.path.join(target, ".complete")
    args = [gendata, "--out", target, "--patents", str(patents), "--codes", str(codes),
            "--years", str(years), "--seed", "1", "--quiet"] + other
    if os.path.exists(stamp) and open(stamp).read() == " ".join(args[3:]):
        return target
    print("generating data set %s (%d patents, %d codes, %d years) ..." % (name, patents, codes,
                                                                             years), flush=True)
    os.makedirs(target, exist_ok=True)
    subprocess.run(args, check=True)
    with open(stamp, "w") as f:
        f.write(" ".join(args[3:]))
    return target


def fresh_copy(source):
    work = tempfile.mkdtemp(prefix="tavix-bench-")
    for name in os.listdir(source):
        if name.endswith(".dbf"):
            shutil.copy2(os.path.join(source, name), work)
    return work


def inputs(work):
    return sorted(n for n in os.listdir(work) if n.endswith(".dbf"))


def timed_run(binary, work, nryears, env=None):
    """Runs tavix in `work`; returns (wall, user+sys, peak KiB, user)."""
    timing = os.path.join(work, ".time")
    with open(os.path.join(work, ".transcript"), "wb") as out:
        p = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", timing, binary],
                           input=str(nryears).encode(), stdout=out, stderr=subprocess.PIPE,
                           cwd=work, env=env)
    if p.returncode != 0:
        sys.exit("tavix ended with status %d in %s:\n%s" % (p.returncode, work,
                                                          p.stderr.decode(errors="replace")))
    wall, user, system, peak = open(timing).read().split()
    os.remove(timing)
    return float(wall), float(user) + float(system), int(peak), float(user)


def profile_run(binary, work, nryears):
    """The benchmark build's line table: {(proc, line): (calls, ns)} and the I/O counters."""
    out = os.path.join(tempfile.gettempdir(), "tavix-bench-profile-%d" % os.getpid())
    env = dict(os.environ, TAVIX_LINE_PROFILE_OUT=out)
    timed_run(binary, work, nryears, env)
    lines, io = {}, {}
    for row in open(out):
        parts = row.split()
        if parts[0] == "io":
            io[parts[1].rstrip(":")] = int(parts[2])
        else:
            lines[(parts[0], int(parts[1]))] = (int(parts[2]), int(parts[3]))
    os.remove(out)
    return lines, io


def phase_times(lines):
    totals = {}
    for phase, proc, ranges in PHASES:
        ns = sum(v[1] for (p, l), v in lines.items()
                 if p == proc and any(a <= l <= b for a, b in ranges))
        totals[phase] = totals.get(phase, 0) + ns / 1e9
    windows = lines.get(("TAVIX", 63), (0, 0))[0]
    return totals, windows


def floor_time(floor, work, io):
    files = [os.path.join(work, n) for n in inputs(work)]
    start = time.monotonic()
    args = [floor, "--dir", work, "--read-bytes", str(io.get("rchar", 0)),
            "--write", str(io.get("wchar", 0))]
    for f in files:
        args += ["--read", f]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


# ---- The physical floor -------------------------------------------------

def left_files(source, work):
    """The files a run left in `work` (not its inputs, not the bench's own): names."""
    given = set(inputs(source))
    return [n for n in os.listdir(work) if n not in given and not n.startswith(".")]


def physical_floor_time(floor, source, work, runs):
    """Each input byte read once, each byte the run left written once, to the
    system's cache as the run writes: the median of `runs` timings, and the
    bytes (read, written)."""
    reads = [os.path.join(source, n) for n in inputs(source)]
    left = left_files(source, work)
    written = sum(os.path.getsize(os.path.join(work, n)) for n in left)
    read = sum(os.path.getsize(f) for f in reads)
    scratch = tempfile.mkdtemp(prefix="tavix-bench-floor-")
    args = [floor, "--dir", scratch, "--write", str(written), "--files", str(max(len(left), 1)),
            "--no-sync"]
    for f in reads:
        args += ["--read", f]
    times = []
    for _ in range(max(runs, 1)):
        start = time.monotonic()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        times.append(time.monotonic() - start)
    shutil.rmtree(scratch, ignore_errors=True)
    times.sort()
    return times[len(times) // 2], read, written


# ---- Which loops ran as statements -----------------------------------------

# A loop that ran as statements reaches these lines of the benchmark build's
# table once per step; its set-level form reaches them never, or once a
# window (the year skip: the skip's test, line 415).
STATEMENT_MARKS = [
    ("weighting 3", "TAVIX", 118, 0),
    ("weighting 4", "TAVIX", 267, 0),
    ("year skip", "TAVIX", 415, 1),
    ("diversity 3", "IPC_RAO", 440, 1),
    ("diversity 4", "IPC_RAO", 476, 1),
]


def statement_loops(lines, windows):
    """The loops of a run that ran as statements, by name."""
    out = []
    for name, proc, line, per_window in STATEMENT_MARKS:
        calls = lines.get((proc, line), (0, 0))[0]
        if calls > per_window * windows:
            out.append(name)
    return out


def print_shapes(rows):
    """Each shape's time against its fast path, and the loops that ran as statements."""
    by = {(r["set"], r["n"]): r for r in rows}
    shaped = [r for r in rows if r["set"] in SHAPES]
    if not shaped:
        return
    print()
    print("shapes (%d patents): wall s, against the fast path of the same NR type, and the "
          "loops that ran as statements" % SHAPE_SIZE[0])
    for r in shaped:
        base = by.get((SHAPE_BASE.get(r["set"], "M"), r["n"]))
        against = "%6.2fx %-6s" % (r["wall"] / base["wall"], base["set"]) if base else "%14s" % ""
        print("%-11s NRYEARS %d %7.2f %s %s" % (r["set"], r["n"], r["wall"], against,
                                              ", ".join(r["statements"]) or "none"))


def tmux_run(binary, work, nryears):
    """The same run in a tmux terminal of 80 x 25: (wall seconds, user
    seconds, bytes sent to the terminal).

    The time runs from the moment the answer is typed (the program waits for
    it at the question) to the program's end. The user time is the
    program's own: on this machine a run's wall and system time move most
    with how dear its fresh memory comes (the same binary, the same way,
    0.55 or 0.8 s on L), which has nothing to do with the terminal."""
    session = "tavix-bench-%d" % os.getpid()
    done = os.path.join(work, ".done")
    sent = os.path.join(work, ".sent")
    script = os.path.join(work, ".run.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\ncd '%s'\nstart=$(date +%%s.%%N)\n"
                "/usr/bin/time -f '%%U %%S' -o .cpu '%s'\nend=$(date +%%s.%%N)\n"
                "echo \"$start $end\" > '%s'\nexec sleep 3600\n" % (work, binary, done))
    os.chmod(script, 0o755)
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                    "sh -c 'sleep 0.3; exec %s'" % script], check=True)
    try:
        subprocess.run(["tmux", "pipe-pane", "-t", session, "-O", "cat > '%s'" % sent],
                       check=True)
        time.sleep(1.0)
        typed = time.time()
        subprocess.run(["tmux", "send-keys", "-t", session, str(nryears)], check=True)
        while not os.path.exists(done):
            time.sleep(0.05)
        _, end = map(float, open(done).read().split())
        user = float(open(os.path.join(work, ".cpu")).read().split()[-2])
        time.sleep(0.3)
        return end - typed, user, os.path.getsize(sent)
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], stderr=subprocess.DEVNULL)


def check_outputs(a, work, name, nryears):
    """Fingerprints every file of a plain run (and its transcript) against the reference."""
    if not a.hashes:
        return None
    ref = os.path.join(a.hashes, "%s-%d.ref" % (name, nryears))
    actual = outputs_hash.fingerprints(work, also=(".transcript",))
    if a.save_hashes or not os.path.exists(ref):
        with open(ref, "w") as f:
            f.write("".join("%s %s\n" % (d, n) for n, d in actual.items()))
        return "saved as the reference (%d files)" % len(actual)
    diff = outputs_hash.differences(outputs_hash.read(ref), actual)
    if diff:
        return "DIFFERENT from the reference: " + ", ".join(diff)
    return "the same as the reference (%d files)" % len(actual)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tavix", required=True)
    ap.add_argument("--profiled", required=True, help="the benchmark build of tavix")
    ap.add_argument("--gendata", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--data", required=True, help="where the data sets are kept")
    ap.add_argument("--sets", default="S,L,L60")
    ap.add_argument("--nryears", default="1,3")
    ap.add_argument("--no-terminal", action="store_true")
    ap.add_argument("--runs", type=int, default=3,
                    help="plain runs of each set and NRYEARS; the median is shown")
    ap.add_argument("--hashes", help="where the fingerprints of the runs' files are kept: each "
                    "plain run is checked against <set>-<nryears>.ref there, when it exists")
    ap.add_argument("--save-hashes", action="store_true",
                    help="write the fingerprints of this build's runs as the references")
    ap.add_argument("--view", help="tavix-view: also time it on a large run (view_bench.py)")
    a = ap.parse_args()
    for k in ("tavix", "profiled", "gendata", "floor", "data"):
        setattr(a, k, os.path.abspath(getattr(a, k)))
    if a.hashes:
        os.makedirs(a.hashes, exist_ok=True)

    rows = []
    for name in expand_sets(a.sets):
        source = generate(a.gendata, a.data, name)
        for n in [int(x) for x in a.nryears.split(",")]:
            if n != 1 and name in SINGLE_YEARS_ONLY:
                continue
            # The median of several runs, each in a fresh copy: the machine is shared.
            timings = []
            for run in range(1 if name in BIG else a.runs):
                if run > 0:
                    shutil.rmtree(work, ignore_errors=True)
                work = fresh_copy(source)
                timings.append(timed_run(a.tavix, work, n))
            timings.sort()
            wall, cpu, peak, user = timings[len(timings) // 2]
            transcript = os.path.join(work, ".transcript")
            out_lines = open(transcript, "rb").read().count(b"\n")
            same = check_outputs(a, work, name, n)
            physical = physical_floor_time(a.floor, source, work, a.runs)
            work2 = fresh_copy(source)
            lines, io = profile_run(a.profiled, work2, n)
            phases, windows = phase_times(lines)
            floor = floor_time(a.floor, work2, io)
            rows.append(dict(set=name, n=n, wall=wall, cpu=cpu, user=user, peak=peak, io=io,
                             floor=floor,
                             phases=phases, windows=windows, lines=out_lines, work=work,
                             same=same, physical=physical,
                             statements=statement_loops(lines, windows)))
            shutil.rmtree(work2, ignore_errors=True)
            print("  %s, NRYEARS %d: %.2f s" % (name, n, wall), flush=True)

    print()
    print("plain runs: the median of %d" % a.runs)
    print("%-4s %-7s %8s %9s %8s %9s %9s %8s %7s %9s %8s" % (
        "set", "NRYEARS", "wall s", "user+sys", "peak MB", "read MB", "write MB", "floor s",
        "/floor", "phys. s", "/phys."))
    for r in rows:
        print("%-4s %-7d %8.2f %9.2f %8.0f %9.0f %9.0f %8.2f %7.1f %9.3f %8.1f" % (
            r["set"], r["n"], r["wall"], r["cpu"], r["peak"] / 1024, r["io"].get("rchar", 0) / 1e6,
            r["io"].get("wchar", 0) / 1e6, r["floor"], r["wall"] / max(r["floor"], 1e-9),
            r["physical"][0], r["wall"] / max(r["physical"][0], 1e-9)))
    print("floor: the bytes the run read and wrote (wchar, rchar), written to the disk; phys.: "
          "each input byte read once and each byte the run leaves written once, to the cache")
    for r in rows:
        if r["statements"] and r["set"] not in SHAPES:
            print("%s, NRYEARS %d: ran as statements: %s" % (r["set"], r["n"],
                                                            ", ".join(r["statements"])))
    print()
    names = [p for p, _, _ in PHASES if p != "dialogue"]
    names = list(dict.fromkeys(names))
    print("time per phase, seconds (benchmark build; per window: the mean over the windows)")
    print("%-4s %-7s %7s " % ("set", "NRYEARS", "windows") + " ".join("%12s" % p for p in names))
    for r in rows:
        w = max(r["windows"], 1)
        cells = []
        for p in names:
            t = r["phases"].get(p, 0.0)
            cells.append("%12.3f" % (t if p in ("preparation", "close-down") else t / w))
        print("%-4s %-7d %7d " % (r["set"], r["n"], r["windows"]) + " ".join(cells))

    if a.hashes:
        print()
        for r in rows:
            print("outputs of %s, NRYEARS %d: %s" % (r["set"], r["n"], r["same"]))

    print_shapes(rows)

    by = {(r["set"], r["n"]): r for r in rows}
    if ("S", 1) in by and ("L", 1) in by:
        print()
        print("growth S -> L (10x data), NRYEARS 1: %.1fx time" % (by[("L", 1)]["wall"] /
                                                                 by[("S", 1)]["wall"]))
    for name in ("S", "L", "L60"):
        if (name, 1) in by and (name, 3) in by:
            print("%s, NRYEARS 3 against NRYEARS 1: %.2fx time" % (
                name, by[(name, 3)]["wall"] / by[(name, 1)]["wall"]))
    for other, what in (("L60", "twice the years"), ("XL", "10x data"),
                        ("XXL", "30x data over 60 years"),
                        ("XL-n9-12", "10x data, NR N 9 0 and N 12 0")):
        for n in sorted({n for (s, n) in by if s == other}):
            if ("L", n) in by:
                print("L -> %s (%s), NRYEARS %d: %.2fx time, peak %.0f MB" % (
                    other, what, n, by[(other, n)]["wall"] / by[("L", n)]["wall"],
                    by[(other, n)]["peak"] / 1024))
    if ("XL", 1) in by and ("XL-n9-12", 1) in by:
        print("XL -> XL-n9-12 (NR N 9 0 and N 12 0, read by value), NRYEARS 1: %.2fx time, "
              "peak %.0f MB against %.0f MB" % (
                  by[("XL-n9-12", 1)]["wall"] / by[("XL", 1)]["wall"],
                  by[("XL-n9-12", 1)]["peak"] / 1024, by[("XL", 1)]["peak"] / 1024))

    if not a.no_terminal and shutil.which("tmux"):
        big = rows[-1] if not by.get(("L", 1)) else by[("L", 1)]
        runs = []
        for _ in range(max(a.runs, 5)):
            work = fresh_copy(generate(a.gendata, a.data, big["set"]))
            runs.append(tmux_run(a.tavix, work, big["n"]))
            shutil.rmtree(work, ignore_errors=True)
        runs.sort()
        wall, _, sent = runs[len(runs) // 2]
        user = sorted(r[1] for r in runs)[len(runs) // 2]
        print()
        print("terminal (tmux 80x25, median of %d), %s NRYEARS %d: %.2f s, %.2fx the plain run; "
              "user %.2f s, %.2fx; %.1f bytes sent to the terminal per line of output" % (
                  len(runs), big["set"], big["n"], wall, wall / big["wall"], user,
                  user / max(big["user"], 1e-9),
                  sent / max(big["lines"], 1)))
    for r in rows:
        shutil.rmtree(r["work"], ignore_errors=True)
    if a.view:
        view_bench.report(os.path.abspath(a.view), a.tavix, a.gendata, a.data, a.runs)


if __name__ == "__main__":
    main()
