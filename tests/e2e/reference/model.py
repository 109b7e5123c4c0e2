"""The whole run: what a directory holds after the program has worked on it.

Part of the reference model used by the end-to-end tests.  `run(input_dir,
nryears)` reads the input tables and returns a `Run`: the working tables, one
`Window` per year window (its start year, the per-level details and the text
files as that window leaves them) and the final state of every file the
program writes.
"""

import os
from dataclasses import dataclass, field

from . import diversity, outputs, prepare, weighting
from .dbf import ModelError, exists, read_table
from . import numtext


@dataclass
class Level:
    level: int
    weights: weighting.LevelWeights
    export: bytes  # temp.txt after the export (None: no file was made)
    map_file: bytes
    vector_file: bytes
    class_source: bytes  # temp.txt after the ID lines
    class_list: bytes


@dataclass
class Window:
    year: int
    vyear: str
    levels: dict  # 3 and 4 -> Level
    files: dict  # text files written in this window, as the window leaves them
    vos: object  # Table: vos.dbf after the window
    rao: bytes = None  # the record appended to rao.dbf, None without similarity tables
    diversity: tuple = None  # (D3, D4) as doubles, before storing

    @property
    def map_names(self):
        return f"vos3{self.vyear}.txt", f"vos4{self.vyear}.txt"


@dataclass
class Run:
    nryears: int
    years: list  # distinct filing years, ascending
    endyear: int
    ti2: object
    temp: object
    rao: object
    windows: list = field(default_factory=list)
    missing_map: bool = False  # a window began without ipc.dbf: the run stopped there
    files: dict = field(default_factory=dict)  # every text file after the run
    vos: object = None  # Table after the last window, None when never made
    index_files: tuple = ("fyear.ntx",)

    def tables(self):
        """Table files after the run: name -> Table."""
        out = {"ti2.dbf": self.ti2, "temp.dbf": self.temp, "rao.dbf": self.rao}
        if self.vos is not None:
            out["vos.dbf"] = self.vos
        return out


def window_starts(years, endyear, nryears):
    starts = []
    for y in years:
        if y + (nryears - 1) > endyear:
            break
        starts.append(y)
    return starts


def run(input_dir, nryears):
    """Model the run of the program in a directory holding the input tables."""
    if not 0 <= nryears <= 9:
        raise ValueError("NRYEARS is a single digit")
    if not exists(input_dir, "ti.dbf"):
        raise ModelError("Open error: ti.dbf")
    ti = read_table(os.path.join(input_dir, "ti.dbf"))
    ti2 = prepare.ti2_table(ti)
    fyears = [ti2.number(r, "FYEAR") for r in range(1, ti2.count() + 1)]
    years = sorted(set(fyears))
    endyear = max(fyears) if fyears else 0
    result = Run(nryears, years, endyear, ti2, prepare.temp_table(), prepare.empty_rao())

    starts = window_starts(years, endyear, nryears)
    if not starts:
        return result
    result.index_files = ("fyear.ntx", "nr.ntx", "ipcnr.ntx")
    ti2.field("NR")
    if not exists(input_dir, "intclass.dbf"):
        raise ModelError("Open error: intclass.dbf")
    intclass = read_table(os.path.join(input_dir, "intclass.dbf"))
    intclass.field("NR")
    if not exists(input_dir, "ipc.dbf"):
        result.missing_map = True
        return result
    result.index_files += ("ipc.ntx",)
    ipc = read_table(os.path.join(input_dir, "ipc.dbf"))
    cos = None
    if exists(input_dir, "cos_ipc3.dbf") and exists(input_dir, "cos_ipc4.dbf"):
        cos = (
            diversity.Similarities(read_table(os.path.join(input_dir, "cos_ipc3.dbf"))),
            diversity.Similarities(read_table(os.path.join(input_dir, "cos_ipc4.dbf"))),
        )
    groups = weighting.patent_groups(intclass)

    for year in starts:
        w = one_window(year, nryears, ti2, fyears, intclass, groups, ipc, cos)
        result.windows.append(w)
        result.files.update(w.files)
        if w.rao is not None:
            result.rao.records.append(bytearray(w.rao))
    result.vos = result.windows[-1].vos
    return result


def one_window(year, nryears, ti2, fyears, intclass, groups, ipc, cos):
    last = year + (nryears - 1)
    visible_ti2 = [r for r, fy in enumerate(fyears, start=1) if fy >= year and fy <= last]
    test = weighting.WindowTest(intclass, ti2, visible_ti2) if groups else None
    vos = ipc.copy()
    vos.version = 0x03
    for r in range(1, vos.count() + 1):
        vos.store_number(r, "WEIGHT", 0)
    vyear = numtext.ltrim(numtext.str_(year, 4, 0)).decode("latin-1")

    files = {}
    levels = {}
    for level in (3, 4):
        lw = weighting.weigh(vos, level, intclass, groups, test)
        visible = lw.visible
        if level == 3:
            files["labels.txt"] = outputs.LABELS_TXT
        exported = outputs.export(vos, visible)
        map_bytes = outputs.map_file(exported)
        vec = outputs.vector_file(vos, visible, level)
        source = outputs.class_source(vos, visible)
        cls = outputs.class_list(source)
        files[f"vos{level}{vyear}.txt"] = map_bytes
        files[f"ipc{level}.vec"] = vec
        files[f"ipc{level}.cls"] = cls
        files["temp.txt"] = source
        levels[level] = Level(level, lw, exported, map_bytes, vec, source, cls)

    window = Window(year, vyear, levels, files, vos)
    if cos is not None:
        window.rao, d3, d4 = diversity.rao_record(vos, year, *cos)
        window.diversity = (d3, d4)
    return window
