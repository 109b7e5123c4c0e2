"""Whole runs (without a terminal) in set-ups a real user may have:

- input tables that the user may not write (mode 444, run as a user other
  than root) or that lie on a read-only mount: the run reads them as ever
  and writes every output byte as with writable inputs;
- a disk that fills up (a small tmpfs, filled to a range of levels): a run
  that could not write all its outputs never ends with status 0, names the
  file it could not write, changes no input and leaves every table either
  readable or absent;
- output names that are links (symbolic and hard) to an input table: no
  input changes; the run ends with status 1 and "Create error" naming the
  file, or, for the names the run erases before it makes them, as usual.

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
# The names the run erases before it makes them: a link there is removed,
# not followed.
ERASED_FIRST = {"temp.dbf", "ti2.dbf", "vos.dbf", "temp.txt"}
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
NAMED = re.compile(rb"(?:Create|Write) error: (\S+?)(?: \(DOS Error \d+\))?(?:\r\n|$)")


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


def readable_or_absent(directory):
    """Every table the run made opens in dbfread with the records its header
    counts, all of them in the file: whole, or, after a write that failed,
    the header it last wrote, which claims only records that reached the
    file. A stub without a whole header and field list fails."""
    for name in os.listdir(directory):
        if not name.endswith(".dbf") or name in INPUT_TABLES:
            continue
        path = os.path.join(directory, name)
        with open(path, "rb") as f:
            b = f.read()
        assert len(b) >= 32, "%s: %d bytes, no header" % (name, len(b))
        count, hl, rl = struct.unpack_from("<IHH", b, 4)
        assert hl <= len(b) and b[hl - 2] == 0x0D, "%s: the field list is not all there" % name
        assert hl + count * rl <= len(b), "%s: counts records it does not hold" % name
        table = dbfread.DBF(path, encoding="latin-1", load=True)
        assert len(table.records) + len(table.deleted) == count, name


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


# ---- A disk that fills up ------------------------------------------------------

@contextlib.contextmanager
def small_disk(size):
    d = tempfile.mkdtemp(prefix="tavix-e2e-tmpfs-")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", d],
                      capture_output=True).returncode != 0:
        os.rmdir(d)
        pytest.skip("cannot mount a tmpfs (needs root)")
    try:
        yield d
    finally:
        subprocess.run(["umount", d], capture_output=True)
        os.rmdir(d)


def fill_leaving(directory, free):
    st = os.statvfs(directory)
    with open(os.path.join(directory, "filler"), "wb") as f:
        f.write(b"\0" * max(0, st.f_bavail * st.f_frsize - free))


def available(directory):
    st = os.statvfs(directory)
    return st.f_bavail * st.f_frsize


def full_disk_run(data, free=None):
    """A run with `free` bytes of room (all the disk has when None); what it
    ended with, the files it left and the room it took."""
    inputs = sum(os.path.getsize(os.path.join(data, n)) for n in INPUT_TABLES)
    with small_disk(inputs + (8 << 20)) as d:
        copy_tables(data, d)
        if free is not None:
            fill_leaving(d, free)
        before = available(d)
        r = run(d)
        used = before - available(d)
        left = outputs(d)
        left.pop("filler", None)
        readable_or_absent(d)
        return r, left, used


# Free room as parts of what a whole run takes: nothing at all up to nearly all.
ROOM = (0, 0.005, 0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.98, 0.995,
        1.5)


def test_a_full_disk_never_ends_as_a_success(data, reference):
    r, left, used = full_disk_run(data)
    assert (r.returncode, left) == (0, reference)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        ends = list(pool.map(lambda part: full_disk_run(data, int(used * part)), ROOM))
    statuses = []
    for part, (r, left, _) in zip(ROOM, ends):
        statuses.append(r.returncode)
        if r.returncode == 0:
            assert r.stderr == b""
            assert left == reference, "room for %s of the outputs, status 0" % part
            continue
        assert r.returncode == 1, (part, r.stderr)
        named = [n.decode() for n in NAMED.findall(r.stderr)]
        assert named and set(named) <= set(reference), (part, r.stderr)
    # The levels reach from the first file to the last.
    assert statuses[0] == 1 and statuses[-1] == 0, statuses


# ---- Output names that are links to inputs ------------------------------------

def linked_run(data, name, target, hard):
    d = tempfile.mkdtemp(prefix="tavix-e2e-link-")
    try:
        copy_tables(data, d)
        if hard:
            os.link(os.path.join(d, target), os.path.join(d, name))
        else:
            os.symlink(target, os.path.join(d, name))
        r = run(d)
        return r, outputs(d), os.path.islink(os.path.join(d, name))
    finally:
        shutil.rmtree(d, ignore_errors=True)


@pytest.mark.parametrize("hard", [False, True], ids=["symbolic", "hard"])
def test_output_names_linked_to_inputs(data, reference, hard):
    names = sorted(reference)
    targets = [INPUT_TABLES[i % len(INPUT_TABLES)] for i in range(len(names))]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        ends = list(pool.map(lambda nt: linked_run(data, nt[0], nt[1], hard), zip(names, targets)))
    for name, target, (r, left, still_link) in zip(names, targets, ends):
        what = "%s -> %s" % (name, target)
        if name in ERASED_FIRST:
            assert (r.returncode, r.stderr) == (0, b""), what
            assert left == reference and not still_link, what
            continue
        assert r.returncode == 1, (what, r.stderr)
        assert b"Create error: " + name.encode() in r.stderr, (what, r.stderr)
