"""Two runs in one directory, the second started at a range of offsets into
the first (from at once to most of a run), and once after it has ended.

Whatever the timing, each run ends either with status 0 and the files a
lone run leaves, or with a non-zero status and a report on standard error;
the other run's inputs and outputs are left as they were. (A run finds its
directory held by the other and then every file in it held: it writes
nothing there.)
"""

import os
import shutil
import time

import pytest

from tavix_e2e import INPUT_TABLES, copy_tables, gendata_set, made_tables_whole, run_plain, \
    start_plain

# Enough patents that a run takes a while, with the diversity computed.
DATA = ("--patents", 20000, "--years", 6, "--seed", 5)


def outputs(directory):
    """Every file a run leaves, but the inputs, by name."""
    out = {}
    for name in sorted(os.listdir(directory)):
        if name not in INPUT_TABLES:
            with open(os.path.join(directory, name), "rb") as f:
                out[name] = f.read()
    return out


@pytest.fixture(scope="module")
def lone(tmp_path_factory):
    """The data set, and what a lone run leaves and how long it takes."""
    data = gendata_set(*DATA)
    d = str(tmp_path_factory.mktemp("lone"))
    copy_tables(data, d)
    started = time.monotonic()
    r = run_plain(b"2", d, timeout=120)
    took = time.monotonic() - started
    assert r.returncode == 0, r.stderr
    return data, outputs(d), took


def check_pair(scratch, data, expected, offset):
    d = os.path.join(scratch, "pair")
    shutil.rmtree(d, ignore_errors=True)
    copy_tables(data, d)
    first = start_plain(b"2", d)
    time.sleep(offset)
    second = start_plain(b"2", d)
    ended = [first.finish(timeout=120), second.finish(timeout=120)]  # inputs checked here
    for status, _, err in ended:
        assert status == 0 or err, "a run failed without a report"
    assert any(status == 0 for status, _, _ in ended), "neither run did its job"
    # Whichever ended with 0 left what a lone run leaves: the other run
    # changed nothing of it.
    assert outputs(d) == expected
    made_tables_whole(d)


@pytest.mark.parametrize("share", [0.0, 0.02, 0.1, 0.25, 0.5, 0.75, 0.9])
def test_second_run_started_during_the_first(lone, scratch, share):
    data, expected, took = lone
    check_pair(scratch, data, expected, share * took)


def test_second_run_after_the_first_ended(lone, scratch):
    data, expected, _ = lone
    copy_tables(data, scratch)
    assert run_plain(b"2", scratch, timeout=120).returncode == 0
    assert run_plain(b"2", scratch, timeout=120).returncode == 0
    assert outputs(scratch) == expected
