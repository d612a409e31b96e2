"""Collect mode of the Linux program: lumo --collect <project_dir> <root_sheet>
writes TMPDIR/brivanel-<uid>/<stem>.zip and one run-log entry."""
import os
import pathlib
import shutil
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness import runlog  # noqa: E402
from kicad_project import DEMO_ORDER, demo_project, many_sheet_project, schematic, write_files  # noqa: E402
from zip_check import check_archive, records  # noqa: E402

from harness.native import working_folder  # noqa: E402

EXAMPLE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "amp"
USAGE = "--collect needs <project_dir> <root_sheet_filename>"

# Starts the program with a file size limit of argv[1] bytes.
LIMITED = ("/usr/bin/python3", "-c",
           "import os, resource, sys; n = int(sys.argv[1]); "
           "resource.setrlimit(resource.RLIMIT_FSIZE, (n, n)); os.execv(sys.argv[2], sys.argv[2:])")


only_entry = runlog.only_entry


def summary_of(names):
    return (f"files to submit ({len(names)}, sheet hierarchy followed):\n"
            + "".join(f"  {n}\n" for n in names) + "\n")


def test_missing_arguments_write_the_usage_entry(native):
    for args in (["--collect"], ["--collect", str(native.work)]):
        (native.work / "lumo_log.txt").unlink(missing_ok=True)
        result = native.run(*args)
        assert result.returncode == 1
        assert result.log == [USAGE]
        assert not native.archive_folder.exists()


def test_an_empty_folder_fails_without_an_archive(native):
    empty = native.root / "empty"
    empty.mkdir()
    assert_fails_without_an_archive(
        native, empty, "top.kicad_sch",
        f"zip failed: the root sheet could not be read:\n  {empty / 'top.kicad_sch'}")


def assert_fails_without_an_archive(native, project, root, failure):
    """--collect of `project` from `root` ends with `failure` alone, and
    writes no archive."""
    result = native.run("--collect", str(project), root)
    assert result.returncode == 1
    assert only_entry(result) == (
        f"COLLECT FAILED\r\n--collect {project}  root={root}\n\n"
        "files to submit (0, sheet hierarchy followed):\n\n"
        f"{failure}\r\n----")
    assert not native.archive_folder.exists()


KICAD5 = ("zip failed: the project is in the KiCad 5 format. Open it in KiCad 6 or later and save it, "
          "then press the button again:")


@pytest.mark.parametrize("root", ["top.kicad_sch", "top.sch"],
                         ids=["only-the-old-sheet-beside-it", "root-in-the-old-form"])
def test_a_kicad5_project_fails_with_its_own_message(native, root):
    project = native.root / "five"
    write_files(project, {"top.sch": "EESchema Schematic File Version 4\nEELAYER 30 0\nEELAYER END\n",
                          "top.pro": "update=22/05/2015 07:44:53\n"})
    assert_fails_without_an_archive(native, project, root, f"{KICAD5}\n  {project / root}")


def test_unsaved_changes_in_kicads_local_history_are_listed(native):
    """The layout KiCad 10 keeps: .history/<sheet> holds the editor's state."""
    project = native.root / "video"
    write_files(project, {"video.kicad_sch": schematic(["sub/a.kicad_sch"]),
                          "sub/a.kicad_sch": schematic(),
                          ".history/video.kicad_sch": schematic(),
                          ".history/sub/a.kicad_sch": schematic(),
                          ".history/.gitignore": "*\n", ".history/README.txt": "local history\n"})
    old = os.stat(project / "video.kicad_sch").st_mtime - 60
    for sheet in ("video.kicad_sch", "sub/a.kicad_sch"):
        os.utime(project / sheet, (old, old))
    result = native.run("--collect", str(project), "video.kicad_sch")
    assert result.returncode == 0, result.log
    entry = only_entry(result)
    # Only the root sheet differs from what KiCad keeps of it.
    assert ("\n  1 sheet(s) have changes that are not saved in KiCad:\n    video.kicad_sch\n\n"
            "ARCHIVE WRITTEN\n") in entry, entry
    check_archive(native.archive_folder / "video.zip",
                  [(n, (project / n).read_bytes()) for n in ("video.kicad_sch", "sub/a.kicad_sch")])


def test_a_project_is_archived_and_logged(native):
    project = native.root / "demo"
    expected = demo_project(project)
    result = native.run("--collect", str(project), "top.kicad_sch")
    assert result.returncode == 0, result.log
    archive = native.archive_folder / "top.zip"
    size_in = sum(len(data) for _, data in expected)
    assert only_entry(result) == (
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n" + summary_of(DEMO_ORDER)
        + f"ARCHIVE WRITTEN\n  {archive}\n"
        f"  4 files, {size_in // 1024} KB in, {archive.stat().st_size // 1024} KB archive\n\r\n----")
    check_archive(archive, expected)
    # The big root sheet went through the loaded zlib.
    methods = {name.decode(): method for name, method, *_ in records(archive.read_bytes())}
    assert methods["top.kicad_sch"] == 8, methods
    assert result.stderr == ""

    # With --verbose still one entry: how the run went in detail follows the
    # report, before its closing line.
    (native.work / "lumo_log.txt").unlink()
    verbose = native.run("--collect", str(project), "top.kicad_sch", "--verbose")
    assert verbose.returncode == 0, verbose.log
    entry = only_entry(verbose)
    assert entry.startswith(result.log[0][:-len("----")] + "diagnostics:\r\n"), entry
    assert entry.endswith("\r\n----") and runlog.without_diagnostics(entry) == result.log[0]
    [library] = runlog.libraries(verbose.log)
    assert library.startswith("libz.so.1 loaded from /") and library.count("/") > 1, library


def test_a_relative_folder_and_trailing_separators(native):
    expected = demo_project(native.work / "demo")
    for folder in ("demo", "./demo/", "demo//"):
        (native.work / "lumo_log.txt").unlink(missing_ok=True)
        result = native.run("--collect", folder, "top.kicad_sch")
        assert result.returncode == 0, result.log
        assert only_entry(result).startswith(
            f"COLLECT OK\r\n--collect {folder}  root=top.kicad_sch\n\n" + summary_of(DEMO_ORDER)
            + f"ARCHIVE WRITTEN\n  {native.archive_folder / 'top.zip'}\n")
        check_archive(native.archive_folder / "top.zip", expected)


def test_the_archive_is_named_after_the_root_sheet_and_sheets_outside_are_listed(native):
    write_files(native.root, {
        "proj/main.v2.kicad_sch": schematic(["../shared/psu.kicad_sch"]),
        "shared/psu.kicad_sch": schematic(),
    })
    result = native.run("--collect", str(native.root / "proj"), "main.v2.kicad_sch")
    assert result.returncode == 0
    assert (f"\n  1 sheet(s) live OUTSIDE the project dir:\n    {native.root / 'shared' / 'psu.kicad_sch'}\n\n"
            in only_entry(result))
    check_archive(native.archive_folder / "main.v2.zip",
                  [("main.v2.kicad_sch", (native.root / "proj/main.v2.kicad_sch").read_bytes()),
                   ("psu.kicad_sch", (native.root / "shared/psu.kicad_sch").read_bytes())])


def test_a_non_ascii_temporary_folder(native):
    temp = native.root / "Jürgen Müller 山田"
    temp.mkdir()
    expected = demo_project(native.root / "demo")
    result = native.run("--collect", str(native.root / "demo"), "top.kicad_sch", env={"TMPDIR": str(temp)})
    assert result.returncode == 0, result.log
    assert f"ARCHIVE WRITTEN\n  {working_folder(temp) / 'top.zip'}\n" in only_entry(result)
    check_archive(working_folder(temp) / "top.zip", expected)


@pytest.mark.parametrize("workers", ["1", "8"])
def test_a_short_write_keeps_the_earlier_archive(native, workers):
    pool = {"LUMO_ZIP_WORKERS": workers}
    project = native.root / "demo"
    demo_project(project)
    assert native.run("--collect", str(project), "top.kicad_sch", env=pool).returncode == 0
    archive = native.archive_folder / "top.zip"
    earlier = archive.read_bytes()

    # Grown past the limit: the new archive cannot be written whole.
    (project / "noise.kicad_sch").write_bytes(b"(kicad_sch)\n" + bytes(range(256)) * 4
                                              + os.urandom(60000))
    (project / "top.kicad_sch").write_text(schematic(["noise.kicad_sch"]), encoding="utf-8")
    (native.work / "lumo_log.txt").unlink()
    result = native.run("--collect", str(project), "top.kicad_sch", env=pool,
                        prefix=(*LIMITED, "20000"))

    assert result.returncode == 1
    assert only_entry(result).endswith("zip failed: short write to the archive\r\n----")
    assert archive.read_bytes() == earlier
    assert sorted(p.name for p in native.archive_folder.iterdir()) == ["top.zip"]


def test_the_example_project_as_kicad_wrote_it(native):
    project = native.root / "amp"
    shutil.copytree(EXAMPLE, project)
    result = native.run("--collect", str(project), "amp.kicad_sch")
    assert result.returncode == 0, result.log
    archive = native.archive_folder / "amp.zip"
    names = [name.decode() for name, *_ in records(archive.read_bytes())]
    # The shared channel sheet once; the project files in the folder's listing order.
    assert names[:4] == ["amp.kicad_sch", "sub/tone.kicad_sch", "channel.kicad_sch", "power.kicad_sch"]
    assert sorted(names[4:]) == ["amp.kicad_dru", "amp.kicad_pro"]
    check_archive(archive, [(n, (project / n).read_bytes()) for n in names])


def test_the_archive_is_the_same_for_any_number_of_workers(native):
    """One worker, eight, and the machine's own count (LUMO_ZIP_WORKERS unset)."""
    shutil.copytree(EXAMPLE, native.root / "amp")
    demo = {name: data for name, data in demo_project(native.root / "demo")}
    root, many = many_sheet_project(native.root / "many")
    amp = {p.relative_to(native.root / "amp").as_posix(): p.read_bytes()
           for p in (native.root / "amp").rglob("*") if p.is_file()}
    for folder, root_sheet, files in (("demo", "top.kicad_sch", demo), ("amp", "amp.kicad_sch", amp),
                                      ("many", root, many)):
        archives = {}
        for workers in ("1", "8", None):
            result = native.run("--collect", str(native.root / folder), root_sheet,
                                env={"LUMO_ZIP_WORKERS": workers})
            assert result.returncode == 0, (folder, workers, result.log)
            archives[workers] = (native.archive_folder / root_sheet.replace(".kicad_sch", ".zip")).read_bytes()
        assert archives["8"] == archives["1"], folder
        assert archives[None] == archives["1"], folder
        names = [name.decode() for name, *_ in records(archives["1"])]
        assert set(names) <= set(files) and len(names) == len(set(names)), (folder, names)
        check_archive(native.archive_folder / root_sheet.replace(".kicad_sch", ".zip"),
                      [(n, files[n]) for n in names])
    assert sorted(names) == sorted(many)
    assert {record[1] for record in records(archives["1"])} == {0, 8}, "stored and deflated entries"
