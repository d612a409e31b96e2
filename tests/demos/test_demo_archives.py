"""KiCad's own demo projects, collected by the current lumo and by lumo as
built at an earlier revision: for every project whose files are all small
enough for one deflate call each the two archives must be the same bytes
(entry dates are fixed, so equal inputs give equal bytes); where a file is
deflated in pieces, the same entries in the same order with the same
contents.

Three sets of projects:
  kicad6   Debian 12's kicad-demos (KiCad 6.0, sub-sheets named with the
           property "Sheet file")
  kicad9   the kicad-demos of bookworm-backports (KiCad 9)
  kicad7   the kicad6 projects with every "Sheet file" property renamed
           "Sheetfile", as KiCad 7 and later write it

A project is a *.kicad_pro with <stem>.kicad_sch beside it; the root sheet
is that file. tests/demos/run.sh fetches the packages, builds the earlier
lumo and sets the environment:
  LUMO_DEMOS_KICAD6, LUMO_DEMOS_KICAD9   the unpacked demos folders
  LUMO_BASELINE_BIN                      the earlier lumo
  LUMO_BUILD                             the current lumo is $LUMO_BUILD/lumo
  LUMO_DEMOS_RUN                         where the runs' folders go (else the
                                         system's temporary folder)
"""
import functools
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zlib

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "tools"))
from harness import runlog  # noqa: E402
from zip_check import records  # noqa: E402

OLD_FORM = b'(property "Sheet file"'
# Files larger than this are deflated in pieces (zip_blocked_above in
# collect/zip_writer.hpp), which the earlier lumo did not do.
BLOCKED_ABOVE = 48 * 1024
NEW_FORM = b'(property "Sheetfile"'


def _folder(name):
    value = os.environ.get(name)
    return pathlib.Path(value).resolve() if value else None


KICAD6 = _folder("LUMO_DEMOS_KICAD6")
KICAD9 = _folder("LUMO_DEMOS_KICAD9")
BASELINE = _folder("LUMO_BASELINE_BIN")
CURRENT = (_folder("LUMO_BUILD") or REPO / "build" / "native") / "lumo"
if not (KICAD6 and KICAD9 and BASELINE):
    pytest.skip("the demo projects and the earlier lumo come from tests/demos/run.sh",
                allow_module_level=True)
# The kicad7 set and every run's folders, once per session.
WORK = pathlib.Path(tempfile.mkdtemp(prefix="lumo-demos-", dir=os.environ.get("LUMO_DEMOS_RUN")))
KICAD7 = WORK / "kicad7"


def projects(demos):
    """(project folder, root sheet name) of every project below `demos`,
    in a stable order."""
    found = []
    for pro in sorted(demos.rglob("*.kicad_pro")):
        root = pro.with_suffix(".kicad_sch")
        if root.is_file():
            found.append((pro.parent, root.name))
    return found


def convert_to_kicad7_form(source, target):
    """Copies the demos folder `source` to `target` with the sheet file
    property spelled the KiCad 7 way. Returns how many were renamed."""
    shutil.copytree(source, target, symlinks=True)
    renamed = 0
    for sheet in target.rglob("*.kicad_sch"):
        data = sheet.read_bytes()
        if OLD_FORM in data:
            renamed += data.count(OLD_FORM)
            sheet.write_bytes(data.replace(OLD_FORM, NEW_FORM))
    return renamed


RENAMED = convert_to_kicad7_form(KICAD6, KICAD7)
SETS = {"kicad6": KICAD6, "kicad9": KICAD9, "kicad7": KICAD7}
CASES = [(name, folder, root) for name, demos in SETS.items() for folder, root in projects(demos)]


def case_id(case):
    name, folder, root = case
    return f"{name}/{folder.relative_to(SETS[name])}/{root}"


@functools.lru_cache(maxsize=None)
def collect(program, folder, root):
    """Runs `program --collect folder root` in an empty current folder with
    a TMPDIR of its own. Returns (exit code, the run log's entries, the
    archive's path as the log reports it, or None)."""
    run = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=WORK))
    cwd, tmp = run / "cwd", run / "tmp"
    cwd.mkdir()
    tmp.mkdir()
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "LUMO_ZIP_WORKERS")}
    env["TMPDIR"] = str(tmp)
    proc = subprocess.run([str(program), "--collect", str(folder), root], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    log = runlog.read(cwd)
    archive = None
    for text in log:
        if "ARCHIVE WRITTEN\n  " in text:
            archive = pathlib.Path(text.split("ARCHIVE WRITTEN\n  ", 1)[1].split("\n", 1)[0])
    if archive is not None:
        assert archive.is_relative_to(tmp), f"{program}: archive {archive} outside its TMPDIR {tmp}"
    return proc.returncode, log, archive


def checked_archive(program, folder, root):
    """The archive `program` writes for the project, after the checks every
    archive must pass: unzip -t, sound records, at least one entry, and the
    root sheet and project file among the entries with their bytes."""
    code, log, archive = collect(program, folder, root)
    assert code == 0 and archive is not None, f"{program}: exit {code}, log {log}"
    rc = subprocess.run(["unzip", "-t", str(archive)], capture_output=True,
                        stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8"))
    assert rc.returncode == 0 and b"No errors detected" in rc.stdout, \
        f"unzip -t {archive}: rc {rc.returncode}\n{rc.stdout!r}{rc.stderr!r}"
    data = archive.read_bytes()
    entries = records(data)
    assert len(entries) > 0, f"{archive}: no entries"
    contents = {name.decode(): (method, payload) for name, method, _, _, _, _, payload in entries}
    for name in (root, pathlib.Path(root).with_suffix(".kicad_pro").name):
        assert name in contents, f"{archive}: no entry {name} among {sorted(contents)}"
        method, payload = contents[name]
        stored = payload if method == 0 else zlib.decompress(payload, -15)
        assert stored == (folder / name).read_bytes(), f"{archive}: {name} differs from the file"
    return archive, data, entries


def differences(old, new):
    """What differs between two archives' entries, named for a report."""
    old_by_name = {e[0].decode(): e[1:] for e in old}
    new_by_name = {e[0].decode(): e[1:] for e in new}
    lines = [f"only in the baseline's archive: {name}" for name in old_by_name
             if name not in new_by_name]
    lines += [f"only in the current archive: {name}" for name in new_by_name
              if name not in old_by_name]
    lines += [f"entry differs: {name}" for name in old_by_name
              if name in new_by_name and old_by_name[name] != new_by_name[name]]
    if not lines and [e[0] for e in old] != [e[0] for e in new]:
        lines.append("same entries in another order")
    if not lines:
        lines.append("every entry the same; headers, dates or directory differ")
    return lines


def unpacked(entries):
    """(name, flags, CRC, size, contents) of each entry, in order."""
    return [(name, flags, crc, size, payload if method == 0 else zlib.decompress(payload, -15))
            for name, method, crc, _, size, flags, payload in entries]


def test_every_set_holds_projects_and_the_kicad7_form_renamed_sheets():
    counts = {name: sum(1 for case in CASES if case[0] == name) for name in SETS}
    print(f"projects: {counts}; {RENAMED} sheet file properties renamed for kicad7")
    assert all(counts.values()), counts
    assert counts["kicad7"] == counts["kicad6"]
    # Without a renamed property the kicad7 set would repeat the kicad6 set.
    assert RENAMED > 0
    assert not any(OLD_FORM in sheet.read_bytes() for sheet in KICAD7.rglob("*.kicad_sch"))


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_archive_is_the_baselines_bytes(case):
    name, folder, root = case
    old_archive, old_data, old_entries = checked_archive(BASELINE, folder, root)
    new_archive, new_data, new_entries = checked_archive(CURRENT, folder, root)
    if any(size > BLOCKED_ABOVE for _, _, _, _, size, _, _ in new_entries):
        assert unpacked(new_entries) == unpacked(old_entries), \
            f"{case_id(case)}: entries differ ({old_archive} and {new_archive})"
        return
    if old_data != new_data:
        report = "\n  ".join(differences(old_entries, new_entries))
        pytest.fail(f"{case_id(case)}: the archives differ ({old_archive} and {new_archive}):\n"
                    f"  {report}")


KICAD6_CASES = [case for case in CASES if case[0] == "kicad6"]


@pytest.mark.parametrize("case", KICAD6_CASES, ids=case_id)
def test_both_spellings_of_the_sheet_file_follow_the_same_sheets(case):
    _, folder, root = case
    converted = KICAD7 / folder.relative_to(KICAD6)
    for program in (BASELINE, CURRENT):
        _, _, old_form = checked_archive(program, folder, root)
        _, _, new_form = checked_archive(program, converted, root)
        assert [e[0] for e in new_form] == [e[0] for e in old_form], program
