"""A terminal that goes away under a running program (tmux): the server is
killed, so the program's reads of the terminal give end of file or EIO,
and no hang-up signal reaches it (the wrapper that started it keeps
SIGHUP to itself). That is a hang-up: the run ends with status 130 and
the cancel report, every table it had open closed whole, the inputs as
they were. It must not run on as if the default answers had been typed.
"""

import os

import pytest

from tavix_e2e import GENERATED, QUESTION, TmuxRun, copy_tables, gendata_set, wait_until, whole_table


@pytest.fixture
def lost(scratch):
    """A tavix in tmux whose terminal the test takes away; closed at the end
    (not through the tmux_run fixture, whose checks ask the terminal)."""
    runs = []

    def start():
        run = TmuxRun(workdir=scratch)
        runs.append(run)
        return run

    yield start
    for run in runs:
        run.close()


def take_terminal_away(run):
    run._tmux("kill-server", check=False)


def test_terminal_gone_at_the_question(lost, scratch):
    run = lost()
    run.wait_screen(QUESTION)
    take_terminal_away(run)
    assert run.wait_exit() == 130
    assert run.stderr().startswith("\r\nCancelled at: ")
    assert run.stderr().endswith("READMODAL (0)\r\nTAVIX (19)\r\n")
    assert os.listdir(scratch) == []  # nothing was made: no answer was taken


def test_terminal_gone_during_the_windows(lost, scratch):
    copy_tables(gendata_set(*GENERATED), scratch)
    run = lost()
    run.wait_screen(QUESTION)
    run.send("1")
    wait_until(lambda: os.path.exists(os.path.join(scratch, "vos31997.txt")), 30,
               what="the third window")
    take_terminal_away(run)
    assert run.wait_exit(30) == 130
    assert "Cancelled at: " in run.stderr()
    assert not os.path.exists(os.path.join(scratch, "vos32004.txt"))  # the last window's
    for name in ("ti2.dbf", "vos.dbf", "temp.dbf", "rao.dbf"):
        whole_table(os.path.join(scratch, name))
