"""SIGINT, SIGTERM and SIGHUP at random moments of a whole run.

The real binary runs on a generated data set of a few thousand patents;
each run gets one of the three signals after a delay drawn (from a fixed
seed) over the length of an uninterrupted run. Whatever the moment: the run
ends with status 130 and the "Cancelled at: " report (or, when the signal
came after its end, normally; or, when it came before the program could
take signals over, by the signal with nothing touched), every table it
wrote opens in dbfread with
all its records and says so in its header, and the input tables are byte
for byte as they were. A few runs go in tmux, where the terminal must be
handed back as it was.
"""

import os
import random
import signal
import subprocess
import time

import pytest

from tavix_e2e import QUESTION, TAVIX_BIN, TmuxRun, wait_until
from whole_tables import copy_inputs, generate, input_bytes, tables_left

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
PLAIN_RUNS = 30
TMUX_RUNS = 4


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    d = str(tmp_path_factory.mktemp("interruptdata"))
    generate(d, patents=3000, years=5, seed=5)
    return d


@pytest.fixture(scope="module")
def run_length(data, tmp_path_factory):
    """Seconds an uninterrupted run takes, and the tables it leaves."""
    d = str(tmp_path_factory.mktemp("whole"))
    copy_inputs(data, d)
    start = time.monotonic()
    r = subprocess.run([TAVIX_BIN], input=b"1", cwd=d, capture_output=True, timeout=120)
    length = time.monotonic() - start
    assert r.returncode == 0 and r.stderr == b""
    left = tables_left(d)
    assert all(state == "whole" for state in left.values()), left
    return length


def check_aftermath(scratch, before, status, err, sig=None):
    if sig is not None and status == -sig:
        # The signal came before the program could take it over, while it
        # was being loaded: it had touched nothing yet.
        assert sorted(os.listdir(scratch)) == sorted(before), os.listdir(scratch)
    elif status == 130:
        assert err.startswith(b"\r\nCancelled at: "), err
        assert err.endswith(b"\r\n"), err
    else:
        assert status == 0 and err == b"", (status, err)
    left = tables_left(scratch)
    assert all(state == "whole" for state in left.values()), left
    assert input_bytes(scratch) == before


def delays(seed, n, length):
    rng = random.Random(seed)
    return [(rng.uniform(0.0, length * 1.05), SIGNALS[i % 3]) for i in range(n)]


@pytest.mark.parametrize("i", range(PLAIN_RUNS))
def test_signal_without_terminal(data, scratch, run_length, i):
    delay, sig = delays(1234, PLAIN_RUNS, run_length)[i]
    copy_inputs(data, scratch)
    before = input_bytes(scratch)
    start = time.monotonic()
    p = subprocess.Popen([TAVIX_BIN], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, cwd=scratch)
    p.stdin.write(b"1")
    p.stdin.close()
    time.sleep(delay)
    sent_at = None
    if p.poll() is None:
        p.send_signal(sig)
        sent_at = time.monotonic() - start
    err = p.stderr.read()
    status = p.wait(timeout=60)
    ended_at = time.monotonic() - start
    check_aftermath(scratch, before, status, err, sig)
    # A run that went on to its normal end although the signal reached it in
    # the first half of that very run did not take the signal. (The length
    # of the reference run is no measure here: the machine's load changes
    # from one run to the next.)
    if sent_at is not None and status == 0:
        assert sent_at > ended_at * 0.5, "a signal well inside the run must cancel it"


@pytest.mark.parametrize("i", range(TMUX_RUNS))
def test_signal_in_a_terminal(data, scratch, run_length, i):
    delay, sig = delays(99, TMUX_RUNS, run_length * 0.8)[i]
    copy_inputs(data, scratch)
    before = input_bytes(scratch)
    run = TmuxRun(25, 80, scratch)
    try:
        run.wait_screen(QUESTION)
        run.send("1")
        time.sleep(delay)
        if run.running():
            os.kill(run.pid, sig)
        status = run.wait_exit(timeout=60)
        assert run.stty_after() == run.stty_before()
        wait_until(lambda: run.read("stderr") is not None, what="standard error")
        check_aftermath(scratch, before, status, run.stderr().encode("latin-1"))
    finally:
        run.close()
