"""The error alert without a terminal: the open error of ti.dbf in a directory
without the table. The alert's lines and choices go to the transcript, its
keys come from standard input, and the end of the input chooses Quit."""

import subprocess

from tavix_e2e import TAVIX_BIN, run_plain

ALERT = ("How many years included in the moving interval? 1\n"
         "\n"
         "Error DBFNTX/1001  Open error: ti.dbf\n"
         "(DOS Error 2)\n"
         "\n"
         "Quit    Retry    Default\n")

REPORT = (b"\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)"
          b"\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ")


def test_end_of_input_quits(scratch):
    r = run_plain(b"\n", scratch)
    assert r.stdout.decode().endswith(ALERT)
    assert r.stderr == REPORT
    assert r.returncode == 1


def test_no_input_at_all_never_hangs(scratch):
    with open("/dev/null", "rb") as null:
        r = subprocess.run([TAVIX_BIN], stdin=null, cwd=scratch, capture_output=True, timeout=10)
    assert r.stdout.decode().endswith(ALERT)
    assert r.stderr == REPORT
    assert r.returncode == 1


def test_keys_from_standard_input(scratch):
    # Esc shows the alert again; Right and Left move the current choice and
    # back; r retries (the open fails again); q quits. (Esc directly before a
    # letter would read as Alt with that letter.)
    r = run_plain(b"\r" + b"\x1b" + b"\x1b[C\x1b[D" + b"r" + b"q", scratch)
    out = r.stdout.decode()
    assert out.count("Quit    Retry    Default\n") == 3
    assert r.stderr == REPORT
    assert r.returncode == 1
