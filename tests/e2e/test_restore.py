"""Every way out hands the terminal back as it was; cancels end with 130."""

import os
import signal

import pytest

from reference.fixtures import write_ti
from tavix_e2e import QUESTION, TAVIX_BIN, wait_until

CANCEL_REPORT = "\r\nCancelled at: INKEY (0)\r\nREADMODAL (0)\r\nTAVIX (19)\r\n"


def ended_by(run, how):
    if how == "enter":
        run.send("Enter")
    elif how == "ctrl-c":
        run.send("C-c")
    elif how == "ctrl-backslash":
        run.send("C-\\")
    elif how == "alt-c":
        run.send("M-c")
    elif how == "sigterm":
        os.kill(run.pid, signal.SIGTERM)
    elif how == "sighup":
        os.kill(run.pid, signal.SIGHUP)


@pytest.mark.parametrize(
    "how, status",
    [("enter", 0), ("ctrl-c", 130), ("ctrl-backslash", 130), ("alt-c", 130),
     ("sigterm", 130), ("sighup", 130)],
)
def test_terminal_restored(tmux_run, scratch, how, status):
    write_ti(scratch, [])
    run = tmux_run()
    run.wait_screen(QUESTION)
    ended_by(run, how)
    assert run.wait_exit() == status
    assert run.stty_after() == run.stty_before()
    if status == 130:
        assert run.stderr() == CANCEL_REPORT
    else:
        assert run.stderr() == ""


def test_suspend_restores_and_resume_redraws(tmux_run, scratch):
    # A shell with job control, as a user has it: Ctrl+Z stops the program.
    write_ti(scratch, [])
    run = tmux_run(shell=True)
    run.wait_screen("$")
    run.send("stty -a > %s; %s 2> %s" % (run.path("before"), TAVIX_BIN, run.path("err")),
             "Enter")
    run.wait_screen(QUESTION)
    run.send("C-z")
    run.wait_screen("Stopped")
    run.send("stty -a > %s; fg; echo $? > %s; stty -a > %s"
             % (run.path("during"), run.path("status"), run.path("after")), "Enter")
    wait_until(lambda: run.read("during"), what="stty while stopped")
    assert run.read("during") == run.read("before")
    # Back in the foreground, everything is drawn again over the shell's lines.
    wait_until(lambda: "Stopped" not in "".join(run.screen()), what="the redraw")
    run.wait_screen(QUESTION, row=15)
    run.send("4")
    assert int(wait_until(lambda: run.read("status"), what="the end")) == 0
    wait_until(lambda: run.read("after"), what="stty after the run")
    assert run.read("after") == run.read("before")
    assert run.read("err") == ""


def test_stopped_from_outside_redraws_on_continue(tmux_run, scratch):
    write_ti(scratch, [])
    run = tmux_run()
    run.wait_screen(QUESTION)
    os.kill(run.pid, signal.SIGSTOP)
    with open(run.pane_tty(), "w") as tty:
        tty.write("\x1b[2J\x1b[Hscribble")
    run.wait_screen("scribble")
    os.kill(run.pid, signal.SIGCONT)
    wait_until(lambda: "scribble" not in "".join(run.screen()), what="the redraw")
    run.wait_screen(QUESTION, row=15)
    run.send("2")
    assert run.wait_exit() == 0
    assert run.screen()[15].endswith("? 2")
    assert run.stty_after() == run.stty_before()
