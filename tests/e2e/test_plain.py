"""Without a terminal: keys from standard input, a transcript on standard output."""

import os
import signal
import subprocess

import pytest

from reference.fixtures import write_ti
from tavix_e2e import TAVIX_BIN, run_plain, web_address_line


@pytest.fixture(autouse=True)
def patents(scratch):
    """An empty patent table: the run ends normally right after the dialogue."""
    write_ti(scratch, [])


def transcript(answer):
    web = web_address_line()
    return ("\n\n"
            "This routine builds on the routine solvek.exe at \n"
            + web + "\n"
            "are generated for consecutive years. Rao-Stirling diversity is \n"
            "stored in rao.dbf.\n"
            "\n"
            "One can stabilize the animation by using more than an single year\n"
            "in the moving interval. The default is single years.\n"
            "\n"
            "How many years included in the moving interval? " + answer + "\n")


def test_piped_digit(scratch):
    r = run_plain(b"3", scratch)
    assert r.returncode == 0
    assert r.stdout.decode() == transcript("3")
    assert r.stderr == b""


def test_no_input_at_all(scratch):
    with open(os.devnull, "rb") as null:
        r = subprocess.run([TAVIX_BIN], stdin=null, cwd=scratch, capture_output=True, timeout=10)
    assert r.returncode == 0
    assert r.stdout.decode() == transcript("1")


def test_web_address_line():
    assert web_address_line().endswith(". Input files for VOSViewer ")


def test_enter_as_cr_lf_and_escape_sequences(scratch):
    assert run_plain(b"\r\n", scratch).stdout.decode() == transcript("1")
    assert run_plain(b"\x1b[3~\n", scratch).stdout.decode() == transcript(" ")
    assert run_plain(b"\x1b[2~x", scratch).stdout.decode() == transcript("x")


def test_alt_c_in_the_input_cancels(scratch):
    r = run_plain(b"\x1bc", scratch)
    assert r.returncode == 130
    assert r.stderr == b"\r\nCancelled at: INKEY (0)\r\nREADMODAL (0)\r\nTAVIX (19)\r\n"


def test_signal_while_waiting_for_input(scratch):
    p = subprocess.Popen([TAVIX_BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=scratch)
    # The question is out once the transcript has its last line.
    out = b""
    while b"interval?" not in out:
        chunk = os.read(p.stdout.fileno(), 4096)
        assert chunk, "the program ended early"
        out += chunk
    p.send_signal(signal.SIGTERM)
    _, err = p.communicate(timeout=10)
    assert p.returncode == 130
    assert err.startswith(b"\r\nCancelled at: INKEY (0)")


def test_reader_gone_does_not_kill_the_run(scratch):
    r = subprocess.run("printf 3 | '%s' | head -c 5 >/dev/null; echo ${PIPESTATUS[1]}" % TAVIX_BIN,
                       shell=True, executable="/bin/bash", cwd=scratch, capture_output=True,
                       timeout=10)
    assert r.stdout.decode().strip() == "0"
