"""Fixtures of the end-to-end tests: a scratch directory per test and tavix
in tmux panes, with the checks every ended run must pass."""

import os
import shutil
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))

from tavix_e2e import TAVIX_BIN, TmuxRun  # noqa: E402


def pytest_collection_modifyitems(config, items):
    if not TAVIX_BIN or not os.access(TAVIX_BIN, os.X_OK):
        skip = pytest.mark.skip(reason="TAVIX_BIN does not name the built program")
        for item in items:
            item.add_marker(skip)


@pytest.fixture
def scratch():
    d = tempfile.mkdtemp(prefix="tavix-e2e-dir-")
    yield d
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture
def tmux_run(scratch):
    """Starts tavix in a tmux pane in `scratch` (or in `workdir`). A run that
    has ended must have left its input tables and the terminal settings as
    they were, however it ended; that is checked here for every run."""
    runs = []

    def start(rows=25, cols=80, shell=False, workdir=None):
        run = TmuxRun(rows, cols, workdir or scratch, shell)
        runs.append(run)
        return run

    yield start
    try:
        for run in runs:
            if run.guard is not None and not run.running():
                run.guard.check()
                assert run.stty_after() == run.stty_before(), "terminal settings not restored"
    finally:
        for run in runs:
            run.close()
