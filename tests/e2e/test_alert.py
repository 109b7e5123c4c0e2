"""The error alert of the real binary in a terminal (tmux): the open error of
ti.dbf, which a run in a directory without the table meets right after the
dialogue."""

from tavix_e2e import QUESTION, wait_until

ALERT_WAIT = 5.0

REPORT = ("\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)"
          "\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ")

BRIGHT_WHITE, RED, BLUE = 15, 1, 4  # ANSI colour numbers as the pane reports them

# The box over rows 9-14, columns 19-59 of a 25 x 80 screen.
BOX = [
    "┌" + "─" * 39 + "┐",
    "│ Error DBFNTX/1001  Open error: ti.dbf │",
    "│" + " " * 13 + "(DOS Error 2)" + " " * 13 + "│",
    "│" + " " * 39 + "│",
    "│       Quit    Retry    Default        │",
    "└" + "─" * 39 + "┘",
]


def wait_alert(run, text="Open error: ti.dbf"):
    run.wait_screen(text, timeout=ALERT_WAIT)


def start(tmux_run):
    run = tmux_run(25, 80)
    run.wait_screen(QUESTION)
    before = run.screen()
    run.send("Enter")
    wait_alert(run)
    return run, before


def flag(run, name):
    return run._tmux("display", "-p", "-t", "main", "#{%s}" % name).strip()


def mouse_press(run, row, col):
    """A left button press at (row, col) in the SGR form the alert asks for."""
    seq = "\x1b[<0;%d;%dM" % (col + 1, row + 1)
    run.send("-H", *["%02x" % ord(ch) for ch in seq])


def current(run):
    """Which choice stands in W+/B on the choices' row."""
    cells = run.cells(13)
    return [name for name, col in (("Quit", 27), ("Retry", 35), ("Default", 44))
            if cells[col][2] == BLUE]


def test_box_colours_and_quit(tmux_run):
    run, before = start(tmux_run)
    rows = run.screen()
    assert [r[19:60] for r in rows[9:15]] == BOX
    assert rows[:9] == before[:9]
    assert rows[15:23] == before[15:23]
    assert run.cells(10)[21] == ("E", BRIGHT_WHITE, RED)
    assert run.cells(9)[19] == ("┌", BRIGHT_WHITE, RED)
    assert run.cells(13)[26] == (" ", BRIGHT_WHITE, BLUE)
    assert run.cells(13)[27] == ("Q", BRIGHT_WHITE, BLUE)
    assert run.cells(13)[32] == (" ", BRIGHT_WHITE, RED)
    assert run.cells(13)[35] == ("R", BRIGHT_WHITE, RED)
    assert run.cells(13)[44] == ("D", BRIGHT_WHITE, RED)
    assert flag(run, "cursor_flag") == "0"
    assert flag(run, "mouse_sgr_flag") == "1"
    assert flag(run, "mouse_standard_flag") == "1"

    run.send("q")
    assert run.wait_exit() == 1
    assert run.stderr() == REPORT
    after = run.screen()
    assert after[9:15] == before[9:15]  # the screen under the box is back
    assert run.cursor() == (23, 0)
    assert flag(run, "mouse_sgr_flag") == "0"
    assert flag(run, "mouse_standard_flag") == "0"
    assert run.stty_after() == run.stty_before()


def test_keys_move_the_current_choice_and_retry_shows_it_again(tmux_run):
    run, _ = start(tmux_run)
    assert current(run) == ["Quit"]
    run.send("Escape")  # shown again: only a choice ends it
    run.send("Right")
    wait_until(lambda: current(run) == ["Retry"], what="Retry current")
    run.send("Tab")
    wait_until(lambda: current(run) == ["Default"], what="Default current")
    run.send("BTab")
    wait_until(lambda: current(run) == ["Retry"], what="Retry current again")
    run.send("Enter")  # retry: the open fails again, a new alert starts on Quit
    wait_until(lambda: current(run) == ["Quit"], what="the alert again")
    assert run.running()
    assert [r[19:60] for r in run.screen()[9:15]] == BOX
    run.send("x")  # no choice begins with it
    run.send("Q")
    assert run.wait_exit() == 1
    assert run.stderr() == REPORT


def test_mouse_press_on_a_choice(tmux_run):
    run, _ = start(tmux_run)
    assert flag(run, "mouse_sgr_flag") == "1"
    mouse_press(run, 13, 26)  # Quit's blank, not its text
    mouse_press(run, 12, 28)  # above it
    mouse_press(run, 13, 30)  # the t of Quit
    assert run.wait_exit() == 1
    assert run.stderr() == REPORT


def test_no_mouse_reports_before_the_alert(tmux_run):
    run = tmux_run()
    run.wait_screen(QUESTION)
    assert flag(run, "mouse_sgr_flag") == "0"
    run.send("Enter")
    wait_alert(run)
    assert flag(run, "mouse_sgr_flag") == "1"
    run.send("q")
    assert run.wait_exit() == 1


def test_small_screen_writes_the_alert_as_text(tmux_run):
    run = tmux_run(4, 80)
    run.wait_screen("single years")
    run.send("Enter")
    wait_alert(run, "(Quit, Retry, Default)")
    rows = run.screen()
    # Through screen text output from the cursor (row 2, column 0 after the read).
    assert rows[2].startswith("Error DBFNTX/1001  Open error: ti.dbf")
    assert rows[3] == "(DOS Error 2) (Quit, Retry, Default)"
    assert flag(run, "mouse_sgr_flag") == "0"
    run.send("q")
    assert run.wait_exit() == 1
    assert run.screen()[3] == "(DOS Error 2) (Quit, Retry, Default) q"
    assert run.stderr() == REPORT
