"""The cancel keys in the middle of the work, in a real terminal (tmux):
during the preparation of a million patents and during the year-window
loop. The run ends at once with the cancel report, every table it had open
is closed whole, the input tables are as they were and so is the terminal.
A cancel in the error alert leaves the alert on the screen.
(The cancel during the start-up read is in test_restore.py.)"""

import os
import re

import pytest

from reference import fixtures as fx
from reference import run as model_run
from tavix_e2e import GENERATED, QUESTION, copy_tables, gendata_set, wait_until, whole_table

KEYS = {"ctrl-c": "C-c", "alt-c": "M-c"}
LEVEL = re.compile(r"(\S+) \((\d+)\)")

# A million patents, nearly all without codes: the preparation takes seconds.
MILLION = ("--patents", 1000000, "--codes", 1000, "--no-code-patents", "0.999", "--years", 10)


def levels(report):
    """The call levels of a cancel report, innermost first."""
    assert report.startswith("\r\nCancelled at: ") and report.endswith("\r\n"), repr(report)
    lines = report[len("\r\nCancelled at: "):-2].split("\r\n")
    found = [LEVEL.fullmatch(line) for line in lines]
    assert all(found), repr(report)
    return [(m.group(1), int(m.group(2))) for m in found]


@pytest.fixture(scope="module")
def million():
    return gendata_set(*MILLION)


@pytest.mark.parametrize("key", list(KEYS))
def test_cancel_during_the_preparation(tmux_run, scratch, million, key):
    copy_tables(million, scratch, leave_out=("cos_ipc3.dbf", "cos_ipc4.dbf"))
    run = tmux_run()
    run.wait_screen(QUESTION)
    run.send("9")
    ti2 = os.path.join(scratch, "ti2.dbf")
    wait_until(lambda: os.path.exists(ti2) and os.path.getsize(ti2) > 1 << 20,
               what="the copy of the patents under way")
    run.send(KEYS[key])
    assert run.wait_exit(30) == 130
    named = levels(run.stderr())
    assert named[0][1] == 0  # the operation that polled the keyboard
    assert named[-1][0] == "TAVIX" and 23 <= named[-1][1] <= 61, named
    assert not os.path.exists(os.path.join(scratch, "nr.ntx"))

    table, first = whole_table(ti2)
    assert table.field_names == ["NR", "FILED", "TITLE", "FYEAR"]
    assert 0 < table.header.numrecords <= 1000000 and first
    _, temp = whole_table(os.path.join(scratch, "temp.dbf"))
    assert [r["FIELD_NAME"] for r in temp] == ["year", "ipc3", "ipc4"]
    assert whole_table(os.path.join(scratch, "rao.dbf"))[1] == []
    assert run.stty_after() == run.stty_before()


@pytest.fixture(scope="module")
def generated():
    source = gendata_set(*GENERATED)
    return source, model_run(source, 1)


@pytest.mark.parametrize("key", list(KEYS))
def test_cancel_during_the_windows(tmux_run, scratch, generated, key):
    source, model = generated
    copy_tables(source, scratch)
    run = tmux_run()
    run.wait_screen(QUESTION)
    run.send("1")
    wait_until(lambda: os.path.exists(os.path.join(scratch, "vos31997.txt")), 30,
               what="the third window")
    run.send(KEYS[key])
    assert run.wait_exit(30) == 130
    named = levels(run.stderr())
    assert named[-1][0] == "TAVIX" and 62 <= named[-1][1] <= 416, named
    if len(named) > 1 and named[-2][0] == "IPC_RAO":
        assert named[-1][1] == 407 and 426 <= named[-2][1] <= 515

    # every table that was open is closed whole
    for name in ("ti2.dbf", "vos.dbf", "temp.dbf"):
        whole_table(os.path.join(scratch, name))
    rao = whole_table(os.path.join(scratch, "rao.dbf"))[0]
    with open(os.path.join(scratch, "rao.dbf"), "rb") as f:
        data = f.read()
    at = rao.header.headerlen
    records = [data[at + 21 * k: at + 21 * (k + 1)] for k in range(rao.header.numrecords)]
    # the windows done before the cancel are all there, as a whole run has them
    assert len(records) >= 2
    for record, window in zip(records, model.windows):
        assert record == window.rao
        for name in window.map_names:
            with open(os.path.join(scratch, name), "rb") as f:
                assert f.read() == window.files[name], name
    assert run.stty_after() == run.stty_before()


@pytest.mark.parametrize("key", list(KEYS))
def test_cancel_in_the_wait_prompt_and_in_the_alert(tmux_run, scratch, key):
    # no ipc.dbf: the wait prompt of the missing map
    fx.write_ti(scratch, [("P1", "1990")])
    fx.write_intclass(scratch, [("P1", "A01B")])
    run = tmux_run()
    run.wait_screen(QUESTION)
    run.send("1")
    run.wait_screen("Press any key to continue...", row=23)
    run.send(KEYS[key])
    assert run.wait_exit() == 130
    assert run.stderr() == "\r\nCancelled at: INKEY (0)\r\n__WAIT (0)\r\nTAVIX (103)\r\n"
    assert run.stty_after() == run.stty_before()

    # no ti.dbf: the error alert of its open
    empty = os.path.join(scratch, "empty")
    os.mkdir(empty)
    run = tmux_run(workdir=empty)
    run.wait_screen(QUESTION)
    run.send("1")
    run.wait_screen("Open error: ti.dbf")
    shown = run.screen()
    run.send(KEYS[key])
    assert run.wait_exit() == 130
    named = levels(run.stderr())
    assert named[-2:] == [("DBUSEAREA", 0), ("TAVIX", 24)]
    assert run.stty_after() == run.stty_before()
    assert os.listdir(empty) == []
    # A cancel is no choice: the alert stays on the screen as it was shown,
    # and the cursor stays where the read left it.
    assert run.screen() == shown
    assert shown[9][19] == "\u250c" and shown[14][59] == "\u2518"
    assert run.cursor() == (23, 0)
