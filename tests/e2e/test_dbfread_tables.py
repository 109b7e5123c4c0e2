"""Every table the table store writes opens in an independent DBF reader.

The helper tavix_dbfsamples writes a set of tables with the store (new and
appended tables, 630 numeric fields, a long character field, every created
type, the preparation's structure table, create-from-structure, append-from,
pack and copy-to) and a manifest of what the store reads back. dbfread must
see the same field names, types, lengths, decimals, deletion flags and values.
"""
import datetime
import json
import math
import os
import subprocess

import pytest
from dbfread import DBF

BUILD = os.environ.get("TAVIX_BUILD", os.path.join(os.path.dirname(__file__), "../../build/debug"))
HELPER = os.path.join(BUILD, "tools", "dbfsamples", "tavix_dbfsamples")


@pytest.fixture(scope="module")
def samples(tmp_path_factory):
    out = tmp_path_factory.mktemp("dbfsamples")
    subprocess.run([HELPER, str(out)], check=True, timeout=60)
    with open(out / "manifest.json", encoding="ascii") as f:
        return out, json.load(f)


def same_value(field_type, ours, theirs):
    if field_type == "C":
        # dbfread drops trailing blanks of character fields.
        return ours.rstrip(" ") == (theirs or "")
    if field_type in "NF":
        # A blank (or all-asterisk) numeric field is None there, 0 here.
        return math.isclose(ours, theirs or 0, rel_tol=1e-12, abs_tol=1e-12)
    if field_type == "L":
        return ours == bool(theirs)
    if field_type == "D":
        if ours is None:
            return theirs is None
        return theirs == datetime.date(int(ours[:4]), int(ours[4:6]), int(ours[6:]))
    return ours == theirs


def test_the_helper_wrote_every_table(samples):
    out, manifest = samples
    names = {t["file"] for t in manifest}
    assert {"new.dbf", "one.dbf", "cos.dbf", "types.dbf", "long.dbf", "ti2.dbf", "vos.dbf"} <= names
    assert os.path.getsize(out / "new.dbf") == 99
    assert os.path.getsize(out / "one.dbf") == 114


@pytest.mark.parametrize("index", range(10))
def test_dbfread_sees_what_the_store_wrote(samples, index):
    out, manifest = samples
    table = manifest[index]
    dbf = DBF(str(out / table["file"]), encoding="latin-1", load=True)

    theirs = [[f.name, f.type, f.length, f.decimal_count] for f in dbf.fields]
    assert theirs == table["fields"]

    live = [r for r in table["records"] if not r["deleted"]]
    deleted = [r for r in table["records"] if r["deleted"]]
    assert len(dbf.records) == len(live)
    assert len(dbf.deleted) == len(deleted)
    for mine, record in list(zip(live, dbf.records)) + list(zip(deleted, dbf.deleted)):
        for (name, ftype, _, _), value in zip(table["fields"], mine["values"]):
            assert same_value(ftype, value, record[name]), (table["file"], name, value, record[name])
