"""A run whose directory lacks the base map ipc.dbf, in a real terminal
(tmux): the working tables are made, then the first window finds no map,
clears the screen, shows the message and waits for a key. The files of an
earlier run's windows stay as they were."""

import os

import pytest

from reference import compare
from reference import fixtures as fx
from tavix_e2e import QUESTION

MESSAGE = "The file ipc.dbf is missing."
PROMPT = "Press any key to continue..."

# left by an earlier run: none of them may change
STALE = {
    "vos.dbf": b"\x03stale table",
    "vos31990.txt": b"id,label,x,y,normalized weight,cluster\nstale",
    "ipc3.vec": b"\r\n*Vertices 124\r\nstale\x1a",
    "ipc4.cls": b"\r\n   9",
    "labels.txt": b"stale",
    "temp.txt": b"stale\x1a",
}


@pytest.mark.parametrize("key, echo", [("x", "x"), ("Right", ""), ("F1", "")])
def test_message_wait_and_end(tmux_run, scratch, key, echo):
    fx.write_ti(scratch, [("P1", "1990"), ("P2", "1991")])
    fx.write_intclass(scratch, [("P1", "A01B"), ("P2", "B01D")])
    for name, data in STALE.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)

    run = tmux_run(25, 80)
    run.wait_screen(QUESTION)
    run.send("1")
    run.wait_screen(PROMPT, row=23)
    rows = run.screen()
    assert rows[12] == "   " + MESSAGE
    assert rows[23] == PROMPT
    assert all(r == "" for i, r in enumerate(rows) if i not in (12, 23))
    assert run.cursor() == (23, 28)
    assert run.running()

    run.send(key)
    assert run.wait_exit() == 1  # the run could not do its job
    assert run.screen()[23] == PROMPT + echo
    assert run.stderr() == ""
    assert run.stty_after() == run.stty_before()

    # the working tables and the orders of the window are made ...
    for name in ("ti2.dbf", "rao.dbf", "temp.dbf", "fyear.ntx", "nr.ntx", "ipcnr.ntx"):
        assert os.path.isfile(os.path.join(scratch, name)), name
    problems = compare(scratch, None, 1)
    assert sorted(problems) == sorted(
        f"{n}: unexpected file ({len(d)} bytes)" for n, d in STALE.items())
    # ... and nothing of the windows' files is touched
    for name, data in STALE.items():
        with open(os.path.join(scratch, name), "rb") as f:
            assert f.read() == data, name
    assert not os.path.exists(os.path.join(scratch, "ipc.ntx"))
