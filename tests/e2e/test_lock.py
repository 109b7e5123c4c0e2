"""A table that another process holds while tavix opens it.

This test process takes the lock (fcntl.flock on a descriptor of its own),
so for tavix it is another process. The open is answered with Default
without an alert; the run goes on to the next error, about what the failed
open left missing, which is shown and, the input having ended, quit. A
held file that the run would make anew is not emptied.
"""

import fcntl
import os

import pytest

from tavix_e2e import run_plain
from whole_tables import copy_inputs, generate, input_bytes, tables_left


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    d = str(tmp_path_factory.mktemp("lockdata"))
    generate(d, patents=200, years=2, seed=11)
    return d


def run_holding(scratch, table, how):
    with open(os.path.join(scratch, table), "rb") as held:
        fcntl.flock(held, how | fcntl.LOCK_NB)
        return run_plain(b"1", scratch)


@pytest.mark.parametrize("how", [fcntl.LOCK_EX, fcntl.LOCK_SH], ids=["exclusive", "shared"])
def test_held_patent_table(data, scratch, how):
    copy_inputs(data, scratch)
    before = input_bytes(scratch)
    r = run_holding(scratch, "ti.dbf", how)
    out = r.stdout.decode("latin-1")
    # No alert for ti.dbf: the first one shown is about temp.dbf, which the
    # structure copy of the empty work area never wrote.
    assert "ti.dbf" not in out.split("interval? 1\n", 1)[1]
    assert "Error DBFNTX/1001  Open error: temp.dbf\n(DOS Error 2)\n" in out
    assert r.stderr == (b"\r\nError DBFNTX/1001  Open error: temp.dbf (DOS Error 2)"
                        b"\r\nCalled from DBUSEAREA(0)  \r\nCalled from TAVIX(27)  ")
    assert r.returncode == 1
    assert input_bytes(scratch) == before


def test_held_classification_table(data, scratch):
    copy_inputs(data, scratch)
    before = input_bytes(scratch)
    r = run_holding(scratch, "intclass.dbf", fcntl.LOCK_EX)
    out = r.stdout.decode("latin-1")
    assert "intclass" not in out
    assert "Error DBCMD/2001  Workarea not in use: ORDCREATE\n" in out
    assert r.stderr == (b"\r\nError DBCMD/2001  Workarea not in use: ORDCREATE"
                        b"\r\nCalled from ORDCREATE(0)  \r\nCalled from TAVIX(77)  ")
    assert r.returncode == 1
    # The preparation's tables were written and closed at the end of the run.
    left = tables_left(scratch)
    assert set(left) == {"temp.dbf", "ti2.dbf", "rao.dbf"}
    assert all(state == "whole" for state in left.values()), left
    assert input_bytes(scratch) == before


def test_held_index_file_is_not_emptied(data, scratch):
    # An index left by an earlier run, held while this run makes it anew:
    # creating it fails (shown: only opens are answered silently) and the
    # file the other process holds keeps its bytes.
    copy_inputs(data, scratch)
    assert run_plain(b"1", scratch).returncode == 0
    with open(os.path.join(scratch, "fyear.ntx"), "rb") as f:
        index = f.read()
    before = input_bytes(scratch)
    r = run_holding(scratch, "fyear.ntx", fcntl.LOCK_EX)
    out = r.stdout.decode("latin-1")
    assert "Error DBFNTX/1006  Create error: fyear.ntx\n(DOS Error 32)\n" in out
    assert r.stderr.startswith(b"\r\nError DBFNTX/1006  Create error: fyear.ntx (DOS Error 32)"
                               b"\r\nCalled from ORDCREATE(0)  \r\nCalled from TAVIX(58)  ")
    assert r.returncode == 1
    with open(os.path.join(scratch, "fyear.ntx"), "rb") as f:
        assert f.read() == index
    left = tables_left(scratch)
    assert all(state == "whole" for state in left.values()), left
    assert input_bytes(scratch) == before
