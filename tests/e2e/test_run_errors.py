"""Run-time errors in whole runs: what the alert offers, what Quit reports
and leaves behind, where Retry and Default lead. In tmux where the alert's
box and keys are the point, without a terminal (keys from standard input,
the end of input choosing Quit) where the data are."""

import fcntl
import os

import dbfread
import pytest

from reference import compare, run as model_run
from reference import fixtures as fx
from tavix_e2e import (QUESTION, after_line_output, expected_rows, made_tables_whole, run_plain,
                       web_address_line, window_line_output)

ALERT_WAIT = 5.0
BRIGHT_WHITE, RED, BLUE = 15, 1, 4


def alert_box(lines, choices, rows=25, cols=80):
    """Where the error alert stands: {row: (first column, text)} for its
    frame, message and choices rows, for lines that need no breaking."""
    preferred, widest = max((3 * cols - 12) // 4, 1), cols - 4
    width = max(len(t) for t in lines)
    if len(lines) == 1 and width < preferred:
        width = min(width + 4, preferred)
    needed = min(sum(len(c) + 4 for c in choices), widest)
    width = max(width, needed)
    top = (rows - len(lines) - 4) // 2
    left = (cols - width - 4) // 2
    inside = width + 2
    box = {
        top: (left, "┌" + "─" * inside + "┐"),
        top + len(lines) + 1: (left, "│" + " " * inside + "│"),
        top + len(lines) + 3: (left, "└" + "─" * inside + "┘"),
    }
    for i, text in enumerate(lines, start=1):
        at = 2 + (width + 1 - len(text)) // 2
        row = " " * (at - 1) + text
        box[top + i] = (left, "│" + row.ljust(inside) + "│")
    at = (width - needed) // 2 + 3
    row = " " * (at - 1) + "".join(" %s   " % c for c in choices)
    box[top + len(lines) + 2] = (left, "│" + row[:inside].ljust(inside) + "│")
    choice_columns = []
    for c in choices:
        choice_columns.append(left + at)
        at += len(c) + 4
    return box, choice_columns


def shows_alert(run, lines, choices):
    box, columns = alert_box(lines, choices)
    run.wait_screen(lines[0], timeout=ALERT_WAIT)
    rows = run.screen()
    for row, (left, text) in box.items():
        assert rows[row][left:left + len(text)] == text, (row, rows[row])
    choice_row = max(box) - 1
    cells = run.cells(choice_row)
    assert [cells[c][2] for c in columns] == [BLUE] + [RED] * (len(columns) - 1)
    assert cells[columns[0] + 1][:2] == (choices[0][0], BRIGHT_WHITE)


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def small_inputs(directory):
    fx.write_ti(directory, [("P1", "1990"), ("P2", "1990")])
    fx.write_intclass(directory, [("P1", "A01B"), ("P2", "B01D")])
    fx.write_ipc(directory, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "B01"),
                             fx.ipc_class(3, "A01B"), fx.ipc_class(4, "B01D")])


def alerts_in(transcript):
    """The error lines of the alerts a transcript shows, in order."""
    return [line for line in transcript.decode("latin-1").split("\n")
            if line.startswith("Error ")]


OPEN_TI = ("\r\nError DBFNTX/1001  Open error: ti.dbf (DOS Error 2)"
           "\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(24)  ")


# ---------------------------------------------------------------------------
# ti.dbf missing


def test_missing_patents_quit_erases_nothing(scratch):
    earlier = {"temp.dbf": b"old temp", "ti2.dbf": b"old ti2", "rao.dbf": b"old rao",
               "vos.dbf": b"old vos", "fyear.ntx": b"old order", "temp.txt": b"old"}
    for name, data in earlier.items():
        write(scratch, name, data)
    done = run_plain(b"1q", scratch)
    assert done.returncode == 1
    assert done.stderr == OPEN_TI.encode()
    assert sorted(os.listdir(scratch)) == sorted(earlier)
    for name, data in earlier.items():
        with open(os.path.join(scratch, name), "rb") as f:
            assert f.read() == data


def test_retry_once_the_patents_are_there(tmux_run, scratch):
    fx.write_intclass(scratch, [("P1", "A01B"), ("P2", "B01D")])
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "A01B")])
    run = tmux_run()
    run.wait_screen(QUESTION)
    run.send("1")
    shows_alert(run, ["Error DBFNTX/1001  Open error: ti.dbf", "(DOS Error 2)"],
                ["Quit", "Retry", "Default"])
    fx.write_ti(scratch, [("P1", "1990"), ("P2", "1991")])
    run.guard.take()
    run.send("r")
    assert run.wait_exit() == 0
    assert run.stderr() == ""
    assert compare(scratch, None, 1) == []


def test_default_goes_on_to_the_next_failing_operation(tmux_run, scratch):
    run = tmux_run()
    run.wait_screen(QUESTION)
    run.send("1")
    shows_alert(run, ["Error DBFNTX/1001  Open error: ti.dbf", "(DOS Error 2)"],
                ["Quit", "Retry", "Default"])
    # without ti.dbf no structure table is written, so opening it fails next
    run.send("d")
    shows_alert(run, ["Error DBFNTX/1001  Open error: temp.dbf", "(DOS Error 2)"],
                ["Quit", "Retry", "Default"])
    # and with the work area still empty, the append after it
    run.send("d")
    shows_alert(run, ["Error DBCMD/2001  Workarea not in use: DBAPPEND"], ["Quit"])
    run.send("r", "d")  # neither is offered
    run.send("q")
    assert run.wait_exit() == 1
    assert run.stderr() == ("\r\nError DBCMD/2001  Workarea not in use: DBAPPEND"
                            "\r\nCalled from DBAPPEND(0)  \r\nCalled from TAVIX(28)  ")
    assert os.listdir(scratch) == []


# ---------------------------------------------------------------------------
# a weight that does not fit its field


@pytest.fixture
def narrow_weights(scratch):
    """WEIGHT N 4 2: the 20th half of A01's 25 patents makes 10.00."""
    fx.write_ti(scratch, [(f"P{i:02}", "1990") for i in range(25)])
    fx.write_intclass(scratch, [(f"P{i:02}", "A01B") for i in range(25)])
    fields = [f if f[0] != "WEIGHT" else ("WEIGHT", "N", 4, 2) for f in fx.IPC_FIELDS]
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01", "Agri"), fx.ipc_class(2, "A01B", "Soil")],
                 fields=fields)
    return scratch


def test_data_width_error_default_stores_asterisks_and_goes_on(narrow_weights):
    done = run_plain(b"1dd", narrow_weights)
    assert (done.returncode, done.stderr) == (0, b"")
    assert alerts_in(done.stdout) == ["Error DBFNTX/1021  Data width error: WEIGHT"] * 2
    assert b"\nQuit    Default\n" in done.stdout
    # the asterisks read back as 0, so the sum starts again: 5 x 0.5 -> log2 3.5
    for name, line in (("vos31990.txt", b'1,"Agri",0.0000,0.0000,1.81,1'),
                       ("vos41990.txt", b'2,"Soil",0.0000,0.0000,1.81,1')):
        with open(os.path.join(narrow_weights, name), "rb") as f:
            assert f.read().split(b"\n")[1] == line + b"\r"
    vos = dbfread.DBF(os.path.join(narrow_weights, "vos.dbf"), load=True)
    assert [r["COUNT"] for r in vos.records] == [25, 25]


def test_data_width_error_quit_writes_the_table(narrow_weights):
    done = run_plain(b"1q", narrow_weights)
    assert done.returncode == 1
    assert done.stderr == (b"\r\nError DBFNTX/1021  Data width error: WEIGHT"
                           b"\r\nCalled from TAVIX(137)  ")
    vos = dbfread.DBF(os.path.join(narrow_weights, "vos.dbf"), load=True, raw=True)
    assert [(r["WEIGHT"], r["COUNT"].strip()) for r in vos.records] == [
        (b"****", b"19"), (b"0.00", b"0")]
    assert dbfread.DBF(os.path.join(narrow_weights, "vos.dbf"), load=True).records[0][
        "WEIGHT"] is None
    assert made_tables_whole(narrow_weights) == ["rao.dbf", "temp.dbf", "ti2.dbf", "vos.dbf"]


# ---------------------------------------------------------------------------
# errors that offer only Quit, in the program's own statements


def test_base_map_code_not_character(scratch):
    small_inputs(scratch)
    fields = [f if f[0] != "IPC" else ("IPC", "N", 4, 0) for f in fx.IPC_FIELDS]
    fx.write_ipc(scratch, [dict(fx.ipc_class(1, "A01"), IPC=5)], fields=fields)
    done = run_plain(b"1rd", scratch)  # neither Retry nor Default is offered
    assert done.returncode == 1
    assert done.stderr == (b"\r\nError BASE/1100  Argument error: TRIM\r\nCalled from TRIM(0)  "
                           b"\r\nCalled from (b)TAVIX(112)  \r\nCalled from DBGOTOP(0)  "
                           b"\r\nCalled from TAVIX(113)  ")
    assert alerts_in(done.stdout) == ["Error BASE/1100  Argument error: TRIM"]
    assert done.stdout.endswith(b"\nQuit\n")
    assert made_tables_whole(scratch) == ["rao.dbf", "temp.dbf", "ti2.dbf", "vos.dbf"]


def test_patent_numbers_of_different_types(scratch):
    small_inputs(scratch)
    fx.write_ti(scratch, [(1, "1990")], fields=[("NR", "N", 8, 0), ("FILED", "C", 10, 0)])
    done = run_plain(b"1", scratch)
    assert done.returncode == 1
    assert done.stderr == b"\r\nError BASE/1070  Argument error: ==\r\nCalled from TAVIX(119)  "
    assert alerts_in(done.stdout) == ["Error BASE/1070  Argument error: =="]
    assert made_tables_whole(scratch) == ["rao.dbf", "temp.dbf", "ti2.dbf", "vos.dbf"]


# ---------------------------------------------------------------------------
# tables that cannot be opened or made


def test_corrupt_similarity_table(scratch):
    small_inputs(scratch)
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "B01")])  # no subclasses
    # an unknown version byte: a name FILE() finds, a table that does not open
    fx.write_dbf(os.path.join(scratch, "cos_ipc3.dbf"), [("C1", "N", 8, 4), ("C2", "N", 8, 4)],
                 [(1, 0.5), (0.5, 1)], version=0x42)
    fx.write_similarity(scratch, "cos_ipc4.dbf", 2)
    done = run_plain(b"1rd", scratch)  # Retry opens again, Default leaves the area empty
    assert done.returncode == 1
    corrupt = "Error DBFNTX/1012  Corruption detected: cos_ipc3.dbf"
    assert alerts_in(done.stdout) == [corrupt, corrupt,
                                      "Error DBCMD/2001  Workarea not in use: DBGOTO"]
    assert b"\nQuit    Retry    Default\n" in done.stdout and done.stdout.endswith(b"\nQuit\n")
    assert done.stderr == (b"\r\nError DBCMD/2001  Workarea not in use: DBGOTO"
                           b"\r\nCalled from DBGOTO(0)  \r\nCalled from IPC_RAO(456)  "
                           b"\r\nCalled from TAVIX(407)  ")
    assert dbfread.DBF(os.path.join(scratch, "rao.dbf"), load=True).records == []
    assert os.path.isfile(os.path.join(scratch, "vos41990.txt"))
    assert made_tables_whole(scratch) == ["rao.dbf", "temp.dbf", "ti2.dbf", "vos.dbf"]


def test_table_held_by_another_process(scratch):
    small_inputs(scratch)
    with open(os.path.join(scratch, "intclass.dbf"), "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        done = run_plain(b"1", scratch)
    # the refused open is answered with Default silently; the index on the
    # empty work area fails next
    assert done.returncode == 1
    assert alerts_in(done.stdout) == ["Error DBCMD/2001  Workarea not in use: ORDCREATE"]
    assert done.stderr == (b"\r\nError DBCMD/2001  Workarea not in use: ORDCREATE"
                           b"\r\nCalled from ORDCREATE(0)  \r\nCalled from TAVIX(77)  ")
    assert made_tables_whole(scratch) == ["rao.dbf", "temp.dbf", "ti2.dbf"]


def test_alternate_file_that_cannot_be_made(scratch):
    small_inputs(scratch)
    os.mkdir(os.path.join(scratch, "labels.txt"))
    done = run_plain(b"1d", scratch)
    assert (done.returncode, done.stderr) == (0, b"")
    assert alerts_in(done.stdout) == ["Error TERM/2013  Create error: labels.txt"]
    assert b"\n(DOS Error 5)\n\nQuit    Retry    Default\n" in done.stdout
    # the header line went to the screen only; every other file is made
    assert b"\nid,label,x,y,normalized weight,cluster\n" in done.stdout
    assert compare(scratch, None, 1) == ["labels.txt: missing (expected 43 bytes)"]


def test_division_by_zero_gives_zero_silently(scratch):
    # the counts -1 and 1 sum to 0: every share divides by zero
    fx.write_ti(scratch, [("P1", "1990")])
    fx.write_intclass(scratch, [("P1", "B01D")])
    fx.write_ipc(scratch, [fx.ipc_class(1, "A01", count=-1), fx.ipc_class(2, "B01")])
    fx.write_similarity(scratch, "cos_ipc3.dbf", 2, lambda i, j: 0.5)
    fx.write_similarity(scratch, "cos_ipc4.dbf", 2)
    done = run_plain(b"1", scratch)
    assert (done.returncode, done.stderr) == (0, b"")
    assert alerts_in(done.stdout) == []
    assert compare(scratch, None, 1) == []
    rao = dbfread.DBF(os.path.join(scratch, "rao.dbf"), load=True)
    assert [tuple(r.values()) for r in rao.records] == [(1990, 0, 0)]


def similarity_case(directory, cos3):
    fx.write_ti(directory, [("P1", "1990"), ("P2", "1990")])
    fx.write_intclass(directory, [("P1", "A01B"), ("P2", "B01D")])
    fx.write_ipc(directory, [fx.ipc_class(1, "A01"), fx.ipc_class(2, "B01")])
    cos3(directory)
    fx.write_similarity(directory, "cos_ipc4.dbf", 2)


@pytest.mark.parametrize("cos3, error", [
    (lambda d: fx.write_dbf(os.path.join(d, "cos_ipc3.dbf"), [("C1", "C", 4, 0), ("C2", "C", 4, 0)],
                            [("1", "0.5"), ("0.5", "1")]),
     "Error BASE/1081  Argument error: +"),
    (lambda d: fx.write_similarity(d, "cos_ipc3.dbf", 1),  # no column 2
     "Error BASE/1449  Syntax error: &"),
])
def test_similarity_table_of_the_wrong_shape(scratch, cos3, error):
    similarity_case(scratch, cos3)
    done = run_plain(b"1", scratch)
    assert done.returncode == 1
    assert alerts_in(done.stdout) == [error] and done.stdout.endswith(b"\nQuit\n")
    assert done.stderr == ("\r\n" + error + "\r\nCalled from IPC_RAO(459)  "
                           "\r\nCalled from TAVIX(407)  ").encode()
    assert made_tables_whole(scratch) == ["rao.dbf", "temp.dbf", "ti2.dbf", "vos.dbf"]


def test_diversity_that_does_not_fit(scratch):
    # a similarity of -9999 makes the diversity 5000: too wide for N 8 4
    similarity_case(scratch, lambda d: fx.write_similarity(d, "cos_ipc3.dbf", 2,
                                                           lambda i, j: -9999, decimals=0))
    done = run_plain(b"1d", scratch)
    assert (done.returncode, done.stderr) == (0, b"")
    assert alerts_in(done.stdout) == ["Error DBFNTX/1021  Data width error: IPC3"]
    rao = dbfread.DBF(os.path.join(scratch, "rao.dbf"), load=True, raw=True)
    assert [tuple(r.values()) for r in rao.records] == [(b"1990", b"********", b"  0.0000")]


def test_alert_in_the_middle_of_the_run_leaves_no_trace(tmux_run, scratch):
    small_inputs(scratch)
    os.mkdir(os.path.join(scratch, "labels.txt"))
    model = model_run(scratch, 1)
    run = tmux_run()
    run.wait_screen(QUESTION)
    run.send("1")
    shows_alert(run, ["Error TERM/2013  Create error: labels.txt", "(DOS Error 5)"],
                ["Quit", "Retry", "Default"])
    run.send("d")
    assert run.wait_exit() == 0
    # the screen is the dialogue's, scrolled by the lines written after it,
    # without a cell of the box left
    dialogue = expected_rows(25, 80, web_address_line())
    want, cursor = after_line_output(dialogue, (23, 0), window_line_output(model.windows[0]), 80)
    assert run.screen() == want
    assert run.cursor() == cursor
