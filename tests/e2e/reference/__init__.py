"""Reference model of a tavix run, the oracle of the end-to-end tests.

Given a directory with the input tables and the number of years per window,
it computes, independently of the program, every file the run leaves behind:

    from reference import run, compare
    r = run(input_dir, nryears)       # the modelled run
    r.files["ipc3.vec"]               # final bytes of a text file
    r.windows[0].files["vos31995.txt"]  # a window's files as it left them
    r.tables()["vos.dbf"]             # tables: fields and record bytes
    problems = compare(run_dir, input_dir, nryears)   # [] when all agree

Modules, one concern each: numtext (number/text rules), dbf (table files),
prepare (ti2/temp/rao), weighting (class weighting), outputs (text files),
diversity (rao.dbf), model (the run), compare (run directory vs model),
fixtures (writing small input tables for tests).
"""

from .compare import compare, materialise
from .dbf import ModelError, Unsupported, read_table
from .model import Run, Window, run

__all__ = [
    "compare",
    "materialise",
    "run",
    "read_table",
    "Run",
    "Window",
    "ModelError",
    "Unsupported",
]
