"""Whole runs (without a terminal) in set-ups a real user may have:

- input tables that the user may not write (mode 444, run as a user other
  than root) or that lie on a read-only mount: the run reads them as ever
  and writes every output byte as with writable inputs.

The set-ups that need root (mounts, another user) skip without it.
"""

import concurrent.futures
import contextlib
import os
import re
import shutil
import stat
import struct
import subprocess
import tempfile

import dbfread
import pytest

from tavix_e2e import INPUT_TABLES, TAVIX_BIN, InputGuard, copy_tables, gendata_set

# Three years, with the similarity tables: every kind of output in a run
# of well under a second.
DATA = ("--patents", 300, "--years", 3, "--seed", 7)
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def run(cwd, prefix=()):
    guard = InputGuard(cwd)
    done = subprocess.run([*prefix, TAVIX_BIN], input=b"1", cwd=cwd, capture_output=True,
                          timeout=60)
    guard.check()
    return done


def outputs(directory):
    """Every file the run left, by name; the date a table header carries
    (bytes 1-3) is blanked, it is the day's."""
    out = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if name in INPUT_TABLES or not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            b = f.read()
        if name.endswith(".dbf") and len(b) >= 4:
            b = b[:1] + b"\0\0\0" + b[4:]
        out[name] = b
    return out


@pytest.fixture(scope="module")
def data():
    return gendata_set(*DATA)


@pytest.fixture(scope="module")
def reference(data, tmp_path_factory):
    d = str(tmp_path_factory.mktemp("reference"))
    copy_tables(data, d)
    r = run(d)
    assert (r.returncode, r.stderr) == (0, b"")
    return outputs(d)


# ---- Inputs the run may not write --------------------------------------------

def other_user():
    """How to run tavix as a user the files' permissions hold for."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        pytest.skip("running as root without setpriv to run as another user")
    return NOBODY


def test_write_protected_inputs(data, reference, scratch):
    prefix = other_user()
    os.chmod(scratch, 0o777)
    copy_tables(data, scratch)
    for name in INPUT_TABLES:
        os.chmod(os.path.join(scratch, name), 0o444)
    probe = subprocess.run([*prefix, "sh", "-c", "test -w ti.dbf"], cwd=scratch)
    if probe.returncode == 0:
        pytest.skip("this user may write a file of mode 444")
    r = run(scratch, prefix)
    assert (r.returncode, r.stderr) == (0, b"")
    assert outputs(scratch) == reference
    for name in INPUT_TABLES:
        assert stat.S_IMODE(os.stat(os.path.join(scratch, name)).st_mode) == 0o444


@contextlib.contextmanager
def read_only_mounts(paths):
    """Each file bind-mounted read-only over itself."""
    done = []
    try:
        for p in paths:
            if subprocess.run(["mount", "--bind", p, p], capture_output=True).returncode != 0:
                pytest.skip("cannot bind-mount (needs root)")
            done.append(p)
            if subprocess.run(["mount", "-o", "remount,ro,bind", p],
                              capture_output=True).returncode != 0:
                pytest.skip("cannot remount read-only")
        yield
    finally:
        for p in reversed(done):
            subprocess.run(["umount", p], capture_output=True)


def test_inputs_on_a_read_only_mount(data, reference, scratch):
    copy_tables(data, scratch)
    paths = [os.path.join(scratch, n) for n in INPUT_TABLES]
    with read_only_mounts(paths):
        with pytest.raises(OSError) as refused:
            os.open(paths[0], os.O_RDWR)
        assert refused.value.errno == 30  # EROFS
        r = run(scratch)
        assert (r.returncode, r.stderr) == (0, b"")
        assert outputs(scratch) == reference
