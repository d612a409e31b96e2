"""Entry names over generated hierarchies: whatever the Sheetfile values say
(parent steps, dots, backslashes, absolute paths, names a Linux file may
have), no archive entry starts with a separator or holds a ".." segment,
so no extractor can be led to write outside the folder it unpacks into.
Each hierarchy is made on disk, packed by `lumo --collect` and read back
with Python's zipfile."""
import os
import posixpath
import random
import re
import zipfile

from harness.native import working_folder

# Pieces of sheet values. A backslash is an ordinary byte of a Linux file
# name, and readers take it for a separator.
SEGMENTS = ["sub", "..", ".", "", "deep", "x\\..", "..\\..", "\\", "a b", "é", "...", "C:"]
NAMES = ["s.kicad_sch", "..", "x\\..", "..\\up.kicad_sch", "\\lead.kicad_sch", "t.kicad_sch"]
PROJECT_NAMES = ["amp.kicad_pro", "..\\..\\evil.kicad_pro", "x\\..", "\\r.kicad_dru"]


def sheet_value(rng, sandbox):
    parts = [rng.choice(SEGMENTS) for _ in range(rng.randint(0, 4))] + [rng.choice(NAMES)]
    value = "/".join(parts)
    if rng.random() < 0.15:
        value = str(sandbox) + "/" + value  # absolute, into the generated tree
    return value


def quoted(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def schematic(values):
    blocks = "".join(f'  (sheet (property "Sheetname" "s{i}") (property "Sheetfile" {quoted(v)}))\n'
                     for i, v in enumerate(values))
    return f"(kicad_sch (version 20231120)\n{blocks})\n"


def make_hierarchy(rng, sandbox):
    """Writes a tree of sheets naming each other; returns the project folder."""
    project = sandbox / "p"
    project.mkdir(parents=True)
    pending = [project / "root.kicad_sch"]
    made = 0
    while pending and made < 12:
        path = pending.pop()
        values = [sheet_value(rng, sandbox) for _ in range(rng.randint(0, 3))]
        try:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(schematic(values), encoding="utf-8")
        except OSError:
            continue  # the path runs through a file made earlier
        made += 1
        for value in values:
            # Where the walk will look: joined to the sheet's folder, the
            # dots resolved by text.
            target = posixpath.normpath(posixpath.join(str(path.parent), value))
            if target.startswith(str(sandbox) + "/") and not os.path.exists(target):
                pending.append(type(path)(target))
    for name in rng.sample(PROJECT_NAMES, rng.randint(0, len(PROJECT_NAMES))):
        if not (project / name).exists():
            (project / name).write_text("{}\n")
    return project


def unsafe(name):
    return name.startswith(("/", "\\")) or ".." in re.split(r"[\\/]", name)


def test_no_entry_name_leaves_the_folder(native, tmp_path):
    rng = random.Random(20261222)
    findings = []
    for n in range(200):
        sandbox = tmp_path / f"h{n}"
        project = make_hierarchy(rng, sandbox)
        result = native.run("--collect", str(project), "root.kicad_sch",
                            env={"TMPDIR": str(sandbox)})
        assert result.returncode == 0, result.log
        with zipfile.ZipFile(working_folder(sandbox) / "root.zip") as z:
            assert z.testzip() is None
            findings += [name for name in z.namelist() if unsafe(name)]
    assert findings == [], f"unsafe entry names: {sorted(set(findings))}"
