"""What a whole run leaves on the screen (tmux): the dialogue, scrolled up by
the lines the windows wrote through line output, which start on the
second-last row where the read left the cursor; on narrow screens long
lines wrap. Worked out from the reference model's files of the last window."""

import pytest

from reference import fixtures as fx
from reference import run as model_run
from tavix_e2e import after_line_output, expected_rows, web_address_line, window_line_output


def inputs(directory):
    fx.write_ti(directory, [("P1", "1990"), ("P2", "1990"), ("P3", "1991")])
    fx.write_intclass(directory, [("P1", "A01B"), ("P2", "B01D"), ("P2", "A01C"), ("P3", "A01B")])
    fx.write_ipc(directory, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "B01"),
                             fx.ipc_class(3, "A01B"), fx.ipc_class(4, "A01C"),
                             fx.ipc_class(5, "B01D")])


@pytest.mark.parametrize("rows, cols", [(25, 80), (20, 30), (12, 80), (40, 100)])
def test_screen_after_the_run(tmux_run, scratch, rows, cols):
    inputs(scratch)
    windows = model_run(scratch, 1).windows
    run = tmux_run(rows, cols)
    run.wait_screen("stored in rao.dbf.")
    run.send("1")
    assert run.wait_exit() == 0
    screen, cursor = expected_rows(rows, cols, web_address_line()), (rows - 2, 0)
    for window in windows:
        screen, cursor = after_line_output(screen, cursor, window_line_output(window), cols)
    assert run.screen() == screen
    assert run.cursor() == cursor
