"""Projects that someone else made, packed by `lumo --collect`: what their
sheet references may bring in, what happens when sheets cannot be read, and
names that would overwrite each other on unpacking. Every archive is read
back by the real ZIP readers (tests/tools/zip_check.py)."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from kicad_project import schematic, write_files  # noqa: E402
from harness import runlog  # noqa: E402
from zip_check import check_archive  # noqa: E402

from harness import locations  # noqa: E402
from harness.native import NativeInstall  # noqa: E402

READ_FAULT = locations.NATIVE_BUILD / "libread_fault.so"
NOBODY = 65534


only_entry = runlog.only_entry


def summary_of(names, *notes):
    return (f"files to submit ({len(names)}, sheet hierarchy followed):\n"
            + "".join(f"  {n}\n" for n in names) + "".join(notes) + "\n")


def listed(header, items):
    return f"\n  {header}\n" + "".join(f"    {item}\n" for item in items)


def hostile_references(root):
    """References to files that are no schematics: absolute, climbing to the
    file system's root, and to a key beside the project."""
    secret = root / "home" / ".ssh" / "id_ed25519"
    climb = "../" * 12 + "etc/hostname"
    files = {"proj/top.kicad_sch": schematic(["/etc/passwd", climb, str(secret),
                                              "../home/.ssh/id_ed25519", "sub.kicad_sch"]),
             "proj/sub.kicad_sch": schematic(),
             "home/.ssh/id_ed25519": "-----BEGIN OPENSSH PRIVATE KEY-----\n"}
    skipped = ["/etc/passwd", climb, str(secret), "../home/.ssh/id_ed25519"]
    return dict(files=files, entries=["top.kicad_sch", "sub.kicad_sch"],
                notes=[listed(f"{len(skipped)} sheet reference(s) skipped (not a .kicad_sch file):",
                              skipped)],
                never_opened=["/etc/passwd", "/etc/hostname", str(secret)])


def outside_schematic(root):
    return dict(files={"proj/top.kicad_sch": schematic(["../lib/psu.KiCad_Sch"]),
                       "lib/psu.KiCad_Sch": schematic()},
                entries=[("top.kicad_sch", "proj/top.kicad_sch"),
                         ("psu.KiCad_Sch", "lib/psu.KiCad_Sch")],
                notes=[listed("1 sheet(s) live OUTSIDE the project dir:",
                              [root / "lib/psu.KiCad_Sch"])])


def duplicate_names(root):
    # Visited last-named first: both outside sheets come before the
    # project's own psu, which keeps its name all the same.
    return dict(files={"proj/top.kicad_sch": schematic(["psu.kicad_sch", "../a/psu.kicad_sch",
                                                        "../b/PSU.kicad_sch"]),
                       "proj/psu.kicad_sch": schematic(padding=1),
                       "a/psu.kicad_sch": schematic(padding=2),
                       "b/PSU.kicad_sch": schematic(padding=3),
                       "proj/top.kicad_pro": "{}\n"},
                entries=[("top.kicad_sch", "proj/top.kicad_sch"),
                         ("PSU~2.kicad_sch", "b/PSU.kicad_sch"),
                         ("psu~3.kicad_sch", "a/psu.kicad_sch"),
                         ("psu.kicad_sch", "proj/psu.kicad_sch"),
                         ("top.kicad_pro", "proj/top.kicad_pro")],
                notes=[listed("2 sheet(s) live OUTSIDE the project dir:",
                              [root / "b/PSU.kicad_sch", root / "a/psu.kicad_sch"])])


def missing_sub_sheets(root):
    gone = [f"gone{i}.kicad_sch" for i in range(1, 7)]
    files = {"proj/top.kicad_sch": schematic(gone + ["here.kicad_sch"]),
             "proj/here.kicad_sch": schematic()}
    paths = [root / "proj" / name for name in reversed(gone)]
    return dict(files=files, entries=["top.kicad_sch", "here.kicad_sch"],
                notes=[listed("6 sheet(s) could not be read:", paths[:4]) + "    ... and 2 more\n"])


CASES = {
    "references to files that are no schematics": hostile_references,
    "an outside schematic, suffix in another case": outside_schematic,
    "duplicate entry names": duplicate_names,
    "missing sub-sheets": missing_sub_sheets,
}


@pytest.mark.parametrize("make", CASES.values(), ids=CASES.keys())
def test_hostile_and_broken_projects(native, make):
    case = make(native.root)
    write_files(native.root, case["files"])
    project = native.root / "proj"
    trace = native.root / "openat.txt"
    prefix = ("strace", "-f", "-qq", "-e", "trace=openat,open,openat2", "-o", str(trace))
    # LeakSanitizer (in the sanitizer build) cannot run under a tracer.
    no_leak_check = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
    result = native.run("--collect", str(project), "top.kicad_sch", prefix=prefix, env=no_leak_check)

    assert result.returncode == 0, result.log
    entries = [e if isinstance(e, tuple) else (e, f"proj/{e}") for e in case["entries"]]
    archive = native.archive_folder / "top.zip"
    assert only_entry(result).startswith(
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
        + summary_of([name for name, _ in entries], *case["notes"])
        + f"ARCHIVE WRITTEN\n  {archive}\n  {len(entries)} files, ")
    check_archive(archive, [(name, (native.root / source).read_bytes()) for name, source in entries])

    opened = trace.read_text()
    assert str(project / "top.kicad_sch") in opened, "strace saw the sheets being opened"
    for path in case.get("never_opened", []):
        assert f'"{path}"' not in opened, f"{path} was opened"


def test_a_missing_root_sheet_writes_nothing(native):
    # The folder's project file alone would be the wrong project (or none).
    write_files(native.root, {"proj/amp.kicad_pro": "{}\n", "proj/other.kicad_sch": schematic()})
    project = native.root / "proj"
    result = native.run("--collect", str(project), "amp.kicad_sch")
    assert result.returncode == 1
    assert only_entry(result) == (
        f"COLLECT FAILED\r\n--collect {project}  root=amp.kicad_sch\n\n"
        "files to submit (0, sheet hierarchy followed):\n\n"
        f"zip failed: the root sheet could not be read:\n  {project / 'amp.kicad_sch'}\r\n----")
    assert not native.archive_folder.exists()


def test_a_sub_sheet_without_read_permission(tmp_path):
    """Run as nobody, for whom the mode bits count (root reads anything)."""
    # A tree nobody can walk into; pytest's own folders are root's alone.
    root = pathlib.Path(tempfile.mkdtemp(dir="/tmp", prefix="lumo-nobody-"))
    try:
        root.chmod(0o755)
        native = NativeInstall(root / "lumo")
        for folder in (native.root, native.tmp, native.work):
            os.chown(folder, NOBODY, NOBODY)
        native.root.chmod(0o755)
        project = native.root / "proj"
        write_files(native.root, {"proj/top.kicad_sch": schematic(["locked.kicad_sch", "ok.kicad_sch"]),
                                  "proj/locked.kicad_sch": schematic(),
                                  "proj/ok.kicad_sch": schematic()})
        (project / "locked.kicad_sch").chmod(0o000)
        prefix = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups")
        result = native.run("--collect", str(project), "top.kicad_sch", prefix=prefix)

        assert result.returncode == 0, result.log
        archive = native.tmp / f"brivanel-{NOBODY}" / "top.zip"
        assert only_entry(result).startswith(
            f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
            + summary_of(["top.kicad_sch", "ok.kicad_sch"],
                         listed("1 sheet(s) could not be read:", [project / "locked.kicad_sch"]))
            + f"ARCHIVE WRITTEN\n  {archive}\n")
        check_archive(archive, [(n, (project / n).read_bytes()) for n in ("top.kicad_sch", "ok.kicad_sch")])
        assert archive.stat().st_uid == NOBODY
    finally:
        shutil.rmtree(root, ignore_errors=True)


def fault_env(name):
    """The read-fault seam for one file name. It stands in for a disk error,
    which cannot be provoked here: the preloaded library makes every read of
    that file fail with EIO after its first 100 bytes."""
    assert READ_FAULT.exists(), f"no {READ_FAULT}"
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": str(READ_FAULT), "LUMO_READ_FAULT": name,
            # The sanitizer build wants its runtime first; the seam comes first here.
            "ASAN_OPTIONS": f"{asan}:verify_asan_link_order=0".lstrip(":")}


def test_a_read_that_fails_part_way_is_never_taken_for_the_end(native):
    project = native.root / "proj"
    write_files(native.root, {"proj/top.kicad_sch": schematic(["flaky.kicad_sch"]),
                              "proj/flaky.kicad_sch": schematic(padding=20),
                              "proj/top.kicad_pro": "{" + " " * 300 + "}\n"})
    archive = native.archive_folder / "top.zip"
    assert native.run("--collect", str(project), "top.kicad_sch").returncode == 0
    whole = ["top.kicad_sch", "flaky.kicad_sch", "top.kicad_pro"]
    check_archive(archive, [(n, (project / n).read_bytes()) for n in whole])
    earlier = archive.read_bytes()

    # A sheet the walk cannot read whole is one that could not be read.
    (native.work / "lumo_log.txt").unlink()
    result = native.run("--collect", str(project), "top.kicad_sch", env=fault_env("flaky.kicad_sch"))
    assert result.returncode == 0, result.log
    assert listed("1 sheet(s) could not be read:", [project / "flaky.kicad_sch"]) in only_entry(result)
    check_archive(archive, [(n, (project / n).read_bytes()) for n in ("top.kicad_sch", "top.kicad_pro")])

    # A file the writer cannot read whole fails the archive; the last one stays.
    shutil.copy(archive, native.root / "second.zip")
    second = archive.read_bytes()
    (native.work / "lumo_log.txt").unlink()
    result = native.run("--collect", str(project), "top.kicad_sch", env=fault_env("top.kicad_pro"))
    assert result.returncode == 1
    assert only_entry(result).endswith("zip failed: could not read top.kicad_pro\r\n----")
    assert archive.read_bytes() == second != earlier
    assert sorted(p.name for p in native.archive_folder.iterdir()) == ["top.zip"]
