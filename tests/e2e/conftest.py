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
    runs = []

    def start(rows=25, cols=80, shell=False):
        run = TmuxRun(rows, cols, scratch, shell)
        runs.append(run)
        return run

    yield start
    for run in runs:
        run.close()
