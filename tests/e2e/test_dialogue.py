"""The start-up dialogue in a real terminal (tmux)."""

import pytest

from reference.fixtures import write_ti
from tavix_e2e import QUESTION, expected_rows, web_address_line

BLACK, WHITE = 0, 7


@pytest.fixture(autouse=True)
def patents(scratch):
    """An empty patent table: the run ends normally right after the dialogue."""
    write_ti(scratch, [])


@pytest.fixture(scope="module")
def web_line():
    return web_address_line()


def start_dialogue(tmux_run, rows=25, cols=80):
    run = tmux_run(rows, cols)
    run.wait_screen(QUESTION)
    run.wait_screen("1", row=15)
    return run


def field(run):
    return run.cells(15)[49]


def test_banner_question_and_field(tmux_run, web_line):
    run = start_dialogue(tmux_run)
    rows = run.screen()
    assert rows[:16] == expected_rows(25, 80, web_line)[:16]
    assert rows[2] == "This routine builds on the routine solvek.exe at"
    assert rows[8] == "in the moving interval. The default is single years."
    assert rows[15] == " " + QUESTION + " 1"
    assert field(run) == ("1", BLACK, WHITE)
    assert run.cells(15)[1][0] == "H"
    assert run.cursor() == (15, 49)
    assert run.running()


@pytest.mark.parametrize(
    "keys, shown",
    [
        (["3"], "3"),
        (["Enter"], "1"),
        (["Escape"], "1"),
        (["x"], "x"),
        (["DC", "Enter"], " "),
        (["PageDown"], "1"),
    ],
    ids=["digit", "enter", "esc", "letter", "del-enter", "pgdn"],
)
def test_read_ends_with_the_answer(tmux_run, keys, shown):
    run = start_dialogue(tmux_run)
    for k in keys[:-1]:
        run.send(k)
    run.send(keys[-1])
    assert run.wait_exit() == 0
    assert field(run) == (shown, BLACK, WHITE)
    assert run.cursor() == (23, 0)
    assert run.stderr() == ""


def test_a_digit_needs_no_enter(tmux_run):
    run = start_dialogue(tmux_run)
    run.send("3")
    assert run.wait_exit() == 0
    assert run.screen()[15].endswith("? 3")


def test_insert_indicator(tmux_run):
    run = start_dialogue(tmux_run)
    run.send("Insert")
    run.wait_screen("Ins", row=0)
    assert run.screen()[0] == " " * 60 + "Ins"
    run.send("7")
    assert run.wait_exit() == 0
    assert field(run) == ("7", BLACK, WHITE)


def test_narrow_screen_wraps_the_long_banner_line(tmux_run, web_line):
    run = start_dialogue(tmux_run, rows=20, cols=60)
    rows = run.screen()
    want = expected_rows(20, 60, web_line)
    assert rows[:16] == want[:16]
    # The 65-character line takes two rows; the line after it moves down.
    long_line = "One can stabilize the animation by using more than an single year"
    at = rows.index(long_line[:60])
    assert rows[at + 1] == long_line[60:]
    assert rows[at + 2] == "in the moving interval. The default is single years."
    run.send("Enter")
    assert run.wait_exit() == 0
    assert run.cursor() == (18, 0)


def test_question_below_a_short_screen_is_not_shown(tmux_run):
    run = tmux_run(12, 80)
    run.wait_screen("single years.")
    assert not any(QUESTION in r for r in run.screen())
    run.send("5")
    assert run.wait_exit() == 0
    assert run.cursor() == (10, 0)
