"""Drives the real tavix binary for the end-to-end tests.

TmuxRun starts it in a tmux pane of a given size inside a scratch directory,
through a small wrapper that records the terminal settings before and after
the run (stty -a in the same pane), the exit status and standard error. The
screen is read back with capture-pane; with colours, each cell comes with its
foreground and background colour numbers (ANSI: 0 black ... 7 white).

run_plain runs it without a terminal: standard input from bytes, standard
output (the transcript) and standard error captured; start_plain does the
same without waiting, for runs that go on side by side.

Every run guards the input tables of its directory (InputGuard): they are
fingerprinted when the run starts and must be byte-identical when it has
ended, whatever way it ended. gendata_set makes (once, then from a cache in
the build directory) a generated data set for the larger runs.
"""

import contextlib
import hashlib
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import time
import uuid

import dbfread
import pytest

from reference.outputs import LABELS_TXT

TAVIX_BIN = os.environ.get("TAVIX_BIN", "")
TAVIX_BUILD = os.environ.get("TAVIX_BUILD") or (
    os.path.dirname(os.path.dirname(TAVIX_BIN)) if TAVIX_BIN else "")
GENDATA = os.path.join(TAVIX_BUILD, "tools", "gendata", "gendata")
TIMEOUT = 10.0

# The tables a run reads and must never write.
INPUT_TABLES = ("ti.dbf", "intclass.dbf", "ipc.dbf", "cos_ipc3.dbf", "cos_ipc4.dbf")

# The page viewer, and the sample data set the README's demo runs on.
VIEW_BIN = os.environ.get("TAVIX_VIEW_BIN") or os.path.join(TAVIX_BUILD, "src", "tavix-view")
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "sample")
SVG = "{http://www.w3.org/2000/svg}"


def _fingerprint(path):
    if not os.path.isfile(path):
        return None
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class InputGuard:
    """Fingerprints of the input tables of a directory, taken at the start of
    a run; check() fails when the program has written any of them."""

    def __init__(self, directory):
        self.directory = directory
        self.take()

    def take(self):
        """Fingerprint again (a test that changes an input itself calls this)."""
        self.prints = {n: _fingerprint(os.path.join(self.directory, n)) for n in INPUT_TABLES}

    def check(self):
        changed = [n for n, fp in self.prints.items()
                   if fp is not None and _fingerprint(os.path.join(self.directory, n)) != fp]
        assert not changed, "the run wrote its input tables: %s" % ", ".join(changed)

WRAPPER = r"""#!/bin/sh
D="$1"
stty -a > "$D/stty.before"
trap : INT TERM HUP QUIT
sh -c 'echo $$ > "$1/pid.tmp"; mv "$1/pid.tmp" "$1/pid"; exec "$2"' _ "$D" "$2" 2> "$D/stderr"
echo $? > "$D/status.tmp"
stty -a > "$D/stty.after"
mv "$D/status.tmp" "$D/status"
exec sleep 3600
"""


def wait_until(predicate, timeout=TIMEOUT, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class TmuxRun:
    """tavix in a pane of its own; `shell` instead starts an interactive bash
    with job control there, to which the test types command lines."""

    def __init__(self, rows=25, cols=80, workdir=None, shell=False):
        self.rows, self.cols = rows, cols
        self.dir = workdir or tempfile.mkdtemp(prefix="tavix-e2e-")
        self.meta = tempfile.mkdtemp(prefix="tavix-e2e-meta-")
        self.socket = "tavix-e2e-" + uuid.uuid4().hex[:12]
        if shell:
            command = "env PS1='$ ' bash --norc --noprofile -i"
        else:
            wrapper = os.path.join(self.meta, "run.sh")
            with open(wrapper, "w") as f:
                f.write(WRAPPER)
            command = "sh " + wrapper + " " + self.meta + " " + TAVIX_BIN
        self._tmux("new-session", "-d", "-s", "main", "-x", str(cols), "-y", str(rows),
                   "-c", self.dir, command)
        self.pid = None
        self.guard = None
        if not shell:
            self.guard = InputGuard(self.dir)
            self.pid = int(wait_until(lambda: self._read("pid"), what="the program to start"))

    def path(self, name):
        return os.path.join(self.meta, name)

    def read(self, name):
        return self._read(name)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=check, capture_output=True, text=True).stdout

    def _read(self, name):
        try:
            with open(os.path.join(self.meta, name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return None

    def send(self, *keys):
        self._tmux("send-keys", "-t", "main", *keys)

    def screen(self):
        """The pane's rows as text (trailing blanks cut by tmux)."""
        out = self._tmux("capture-pane", "-p", "-t", "main")
        rows = out.split("\n")[: self.rows]
        return rows + [""] * (self.rows - len(rows))

    def cells(self, row):
        """Row `row` as a list of (char, fg, bg); None for default colours."""
        out = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "main", "-S", str(row), "-E",
                         str(row))
        line = out.split("\n")[0]
        cells, fg, bg = [], None, None
        for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
            if m.group(2) is not None:
                cells.append((m.group(2), fg, bg))
                continue
            params = [int(p) if p else 0 for p in m.group(1).split(";")]
            for p in params:
                if p == 0:
                    fg = bg = None
                elif 30 <= p <= 37:
                    fg = p - 30
                elif 90 <= p <= 97:
                    fg = p - 90 + 8
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47:
                    bg = p - 40
                elif 100 <= p <= 107:
                    bg = p - 100 + 8
                elif p == 49:
                    bg = None
        return cells

    def cursor(self):
        x, y = self._tmux("display", "-p", "-t", "main", "#{cursor_x} #{cursor_y}").split()
        return int(y), int(x)

    def pane_tty(self):
        return self._tmux("display", "-p", "-t", "main", "#{pane_tty}").strip()

    def wait_screen(self, text, row=None, timeout=TIMEOUT):
        def found():
            rows = self.screen()
            return (text in rows[row]) if row is not None else any(text in r for r in rows)
        return wait_until(found, timeout, "%r on the screen" % text)

    def wait_exit(self, timeout=TIMEOUT):
        status = int(wait_until(lambda: self._read("status"), timeout, "the program to end"))
        self.guard.check()
        return status

    def running(self):
        return self._read("status") is None

    def stderr(self):
        return self._read("stderr") or ""

    def stty_before(self):
        return self._read("stty.before")

    def stty_after(self):
        return self._read("stty.after")

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.meta, ignore_errors=True)


def run_plain(stdin_bytes, cwd, timeout=TIMEOUT):
    """Runs tavix without a terminal; returns the CompletedProcess (bytes)."""
    guard = InputGuard(cwd)
    done = subprocess.run([TAVIX_BIN], input=stdin_bytes, cwd=cwd, capture_output=True,
                          timeout=timeout)
    guard.check()
    return done


class PlainRun:
    """tavix without a terminal, started and left running; finish() waits."""

    def __init__(self, stdin_bytes, cwd):
        self.cwd = cwd
        self.guard = InputGuard(cwd)
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([TAVIX_BIN], stdin=subprocess.PIPE, stdout=self._out,
                                     stderr=self._err, cwd=cwd)
        self.proc.stdin.write(stdin_bytes)
        self.proc.stdin.close()

    def finish(self, timeout=TIMEOUT):
        """Waits for the end; returns (status, stdout bytes, stderr bytes)."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("tavix in %s did not end within %ss" % (self.cwd, timeout))
        self.guard.check()
        self._out.seek(0)
        self._err.seek(0)
        return self.proc.returncode, self._out.read(), self._err.read()


def start_plain(stdin_bytes, cwd):
    return PlainRun(stdin_bytes, cwd)


def copy_tables(source, target, leave_out=()):
    """Copies the input tables that `source` holds into `target`."""
    os.makedirs(target, exist_ok=True)
    for name in INPUT_TABLES:
        if name not in leave_out and os.path.isfile(os.path.join(source, name)):
            shutil.copyfile(os.path.join(source, name), os.path.join(target, name))
    return target


@contextlib.contextmanager
def sample_copy(prefix):
    """A scratch directory holding the sample data set's input tables, removed
    afterwards; the test is skipped when the sample is not all there."""
    if not all(os.path.exists(os.path.join(SAMPLE, t)) for t in INPUT_TABLES):
        pytest.skip("the sample data set is not in examples/sample")
    d = tempfile.mkdtemp(prefix=prefix)
    try:
        copy_tables(SAMPLE, d)
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


def whole_table(path, peek=50):
    """Asserts that a table file is whole: its header counts the records the
    file holds, the end-of-file mark follows them, and dbfread reads it.
    Returns the dbfread table and its first `peek` records."""
    with open(path, "rb") as f:
        head = f.read(32)
        size = os.fstat(f.fileno()).st_size
        f.seek(size - 1)
        last = f.read(1)
    count = int.from_bytes(head[4:8], "little")
    header, record = int.from_bytes(head[8:10], "little"), int.from_bytes(head[10:12], "little")
    assert size == header + count * record + 1 and last == b"\x1a", path
    table = dbfread.DBF(path)
    assert table.header.numrecords == count
    return table, list(itertools.islice(iter(table), peek))


def made_tables_whole(directory):
    """Asserts that every table the program made in `directory` is whole;
    returns their names."""
    made = sorted(n for n in os.listdir(directory)
                  if n.endswith(".dbf") and n not in INPUT_TABLES
                  and os.path.isfile(os.path.join(directory, n)))
    for name in made:
        whole_table(os.path.join(directory, name))
    return made


# A realistic data set of a few thousand patents over ten years.
GENERATED = ("--patents", 2000, "--years", 10, "--first-year", 1995, "--seed", 7)


def gendata_set(*args):
    """A directory with the tables gendata makes for these arguments, made
    once and kept in the build directory (the generator is deterministic, so
    the same arguments and the same generator give the same tables). Copy
    the tables out before running tavix on them."""
    st = os.stat(GENDATA)
    made_by = hashlib.sha256(repr(args).encode()).hexdigest()[:12]
    generator = hashlib.sha256(repr((st.st_size, st.st_mtime_ns)).encode()).hexdigest()[:8]
    cache = os.path.join(TAVIX_BUILD, "e2e-data")
    done = os.path.join(cache, made_by + "-" + generator)
    if os.path.isdir(done):
        return done
    os.makedirs(cache, exist_ok=True)
    for old in os.listdir(cache):  # made by an earlier build of the generator
        if old.startswith(made_by + "-") and old != os.path.basename(done):
            shutil.rmtree(os.path.join(cache, old), ignore_errors=True)
    work = tempfile.mkdtemp(prefix="making-", dir=cache)
    subprocess.run([GENDATA, "--out", work, "--quiet", *map(str, args)], check=True, timeout=120)
    try:
        os.rename(work, done)
    except OSError:  # made meanwhile by a run beside this one
        shutil.rmtree(work, ignore_errors=True)
    return done


# The banner as TAVIX writes it (the web address is a build setting: taken
# from the plain transcript's third line where a test needs it).
BANNER_LINES = [
    "This routine builds on the routine solvek.exe at ",
    None,  # web address + ". Input files for VOSViewer "
    "are generated for consecutive years. Rao-Stirling diversity is ",
    "stored in rao.dbf.",
    "",
    "One can stabilize the animation by using more than an single year",
    "in the moving interval. The default is single years.",
    "",
]
QUESTION = "How many years included in the moving interval?"


def web_address_line():
    out = run_plain(b"\r", tempfile.gettempdir()).stdout.decode()
    return out.split("\n")[3]


def expected_rows(rows, cols, web_line):
    """The screen after the banner and the question, by the line-output rules."""
    screen = [[" "] * cols for _ in range(rows)]
    r, c = 0, 0
    lines = [""] + [web_line if t is None else t for t in BANNER_LINES]

    def newline():
        nonlocal r, c
        c = 0
        r += 1
        if r > rows - 1:
            screen.pop(0)
            screen.append([" "] * cols)
            r = rows - 1

    for text in lines:
        newline()
        for ch in text:
            screen[r][c] = ch
            c += 1
            if c > cols - 1:
                newline()
    if rows > 15:
        for i, ch in enumerate(QUESTION):
            if 1 + i < cols:
                screen[15][1 + i] = ch
        if cols > 49:
            screen[15][49] = "1"
    return ["".join(row).rstrip() for row in screen]


def after_line_output(rows_text, cursor, data, cols):
    """The screen after `data` went through line output from `cursor`: CR
    goes to column 0, LF one row down, any other byte is written and moves
    on, wrapping after the last column; past the last row the screen
    scrolls up. Returns the rows (trailing blanks cut) and the cursor."""
    screen = [list(r.ljust(cols)[:cols]) for r in rows_text]
    row, col = cursor
    for byte in data:
        if byte == 13:
            col = 0
        elif byte == 10:
            row += 1
        else:
            screen[row][col] = chr(byte)
            col += 1
            if col > cols - 1:
                row, col = row + 1, 0
        if row > len(screen) - 1:
            screen = screen[1:] + [[" "] * cols]
            row = len(screen) - 1
    return ["".join(r).rstrip() for r in screen], (row, col)


def window_line_output(window):
    """The bytes a window writes through line output, in order: the header
    of labels.txt, the vector file and the listed IDs of each level (each
    file without the byte 26 that closes it)."""
    files = [LABELS_TXT]
    for level in (3, 4):
        files += [window.levels[level].vector_file, window.levels[level].class_source]
    return b"".join(f[:-1] for f in files)
