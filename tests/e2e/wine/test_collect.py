"""Collect mode of lumo.exe under Wine: the archive lands in TEMP\\brivanel,
Windows paths compare with A-Z folded, and zlib1.dll is found beside the
program or in KiCad's folder, else every entry is stored.

Wine 8's own user32.dll imports Wine's zlib1.dll, so in lumo.exe (a user32
program) that copy is loaded before lumo looks for zlib. The search itself is
therefore shown with collect_probe.exe, which stages through the same code but
imports only kernel32 and the C runtime, with Wine's copy switched off as a
Windows machine has none."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness import locations, runlog  # noqa: E402
from kicad_project import DEMO_ORDER, demo_project, many_sheet_project, schematic, write_files  # noqa: E402
from zip_check import check_archive, records  # noqa: E402

USAGE = "--collect needs <project_dir> <root_sheet_filename>"
COLLECT_PROBE = locations.WIN_BUILD / "collect_probe.exe"
TOOLS = r"C:\tools"
KICAD_ZLIB = r"C:\Program Files\KiCad\10.0\bin\zlib1.dll"
# Wine maps file names and arguments to Unix bytes through the Unix locale;
# only a UTF-8 one that exists here keeps non-ASCII names.
UTF8 = {"LC_ALL": "C.UTF-8"}


def windows_path(wine, path):
    relative = pathlib.Path(path).relative_to(wine.session.drive_c)
    return "C:\\" + "\\".join(relative.parts)


only_entry = runlog.only_entry


def methods_of(archive):
    return {name.decode(): method for name, method, *_ in records(pathlib.Path(archive).read_bytes())}


def summary(names):
    return (f"files to submit ({len(names)}, sheet hierarchy followed):\n"
            + "".join(f"  {n}\n" for n in names) + "\n")


def test_missing_arguments_and_an_empty_folder(wine):
    result = wine.run("--collect", windows_path(wine, wine.work))
    assert (result.returncode, result.log, result.boxes) == (1, [USAGE], [])

    (wine.work / "lumo_log.txt").unlink()
    empty = wine.work / "empty"
    empty.mkdir()
    result = wine.run("--collect", windows_path(wine, empty), "top.kicad_sch")
    assert result.returncode == 1
    assert result.boxes == []
    assert only_entry(result) == (
        f"COLLECT FAILED\r\n--collect {windows_path(wine, empty)}  root=top.kicad_sch\n\n"
        "files to submit (0, sheet hierarchy followed):\n\n"
        "zip failed: the root sheet could not be read:\n"
        f"  {windows_path(wine, empty)}\\top.kicad_sch\r\n----")
    assert not wine.archive_folder.exists()


def listed(header, items):
    return f"\n  {header}\n" + "".join(f"    {item}\n" for item in items)


def test_hostile_and_broken_projects(wine):
    """Windows spellings of what a project someone else made may hold:
    drive-letter and backslash references to files that are no schematics,
    a missing sub-sheet, names that collide only in letter case, and outside
    sheets named like the project's own (which keeps its name)."""
    root = wine.work
    secret = windows_path(wine, root / "secret.txt")
    skipped = [r"C:\windows\win.ini", r"..\..\..\..\..\..\windows\system.ini", secret,
               "../secret.txt", "psu.kicad_sch.lnk"]
    # In the file a backslash is escaped, as KiCad writes it.
    written = [v.replace("\\", "\\\\") for v in skipped + ["gone.kicad_sch", "PSU.kicad_sch",
                                                           "../a/psu.kicad_sch", r"..\b\Psu.KICAD_SCH"]]
    write_files(root, {
        "secret.txt": "not for upload\n",
        "proj/top.kicad_sch": schematic(written),
        "proj/psu.kicad_sch": schematic(padding=1),
        "a/psu.kicad_sch": schematic(padding=2),
        "b/Psu.KICAD_SCH": schematic(padding=3),
        "proj/top.kicad_pro": "{}\n",
    })
    assert (wine.session.drive_c / "windows" / "win.ini").is_file()
    project = windows_path(wine, root / "proj")
    result = wine.run("--collect", project, "top.kicad_sch")
    assert (result.returncode, result.boxes) == (0, []), result.log
    outside = [windows_path(wine, root / "b" / "Psu.KICAD_SCH"), windows_path(wine, root / "a" / "psu.kicad_sch")]
    entries = [("top.kicad_sch", "proj/top.kicad_sch"), ("Psu~2.KICAD_SCH", "b/Psu.KICAD_SCH"),
               ("psu~3.kicad_sch", "a/psu.kicad_sch"), ("PSU.kicad_sch", "proj/psu.kicad_sch"),
               ("top.kicad_pro", "proj/top.kicad_pro")]
    assert only_entry(result).startswith(
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
        + summary([name for name, _ in entries])[:-1]
        + listed("2 sheet(s) live OUTSIDE the project dir:", outside)
        + listed("5 sheet reference(s) skipped (not a .kicad_sch file):",
                 [runlog.quoted(v) for v in skipped[:4]]) + "    ... and 1 more\n"
        + listed("1 sheet(s) could not be read:", [project + "\\gone.kicad_sch"])
        + f"\nARCHIVE WRITTEN\n  {windows_path(wine, wine.archive_folder)}\\top.zip\n")
    check_archive(wine.archive_folder / "top.zip", [(n, (root / src).read_bytes()) for n, src in entries])


def test_a_project_with_kicads_zlib_beside_the_program(wine):
    wine.add_dll(locations.ZLIB_DLL)
    expected = demo_project(wine.work / "demo")
    project = windows_path(wine, wine.work / "demo")
    # Native first: the zlib1.dll beside the program, not Wine's.
    result = wine.run("--collect", project, "top.kicad_sch", "--verbose",
                      env={"WINEDLLOVERRIDES": "mscoree,mshtml=;zlib1=n,b", "WINEDEBUG": "-all,+loaddll"})
    assert result.returncode == 0, result.log
    assert f'Loaded L"{KICAD_ZLIB}'.replace("\\", "\\\\") in result.stderr
    assert runlog.libraries(result.log) == ["zlib1.dll loaded from " + KICAD_ZLIB.rsplit("\\", 1)[0]]
    archive = wine.archive_folder / "top.zip"
    size_in = sum(len(data) for _, data in expected)
    # The mode's one entry, with (--verbose) the diagnostics before its closing line.
    assert len(result.log) == 1, result.log
    assert runlog.without_diagnostics(result.log[0]) == (
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n" + summary(DEMO_ORDER)
        + f"ARCHIVE WRITTEN\n  {windows_path(wine, archive)}\n"
        f"  4 files, {size_in // 1024} KB in, {archive.stat().st_size // 1024} KB archive\n\r\n----")
    assert result.boxes == []
    check_archive(archive, expected)
    assert methods_of(archive)["top.kicad_sch"] == 8


def test_the_archive_is_the_same_for_any_number_of_workers(wine):
    """One worker, eight, and the count Wine reports (LUMO_ZIP_WORKERS unset)."""
    wine.add_dll(locations.ZLIB_DLL)  # deflated entries need zlib beside the program
    root, files = many_sheet_project(wine.work / "many")
    archives = {}
    for workers in ("1", "8", None):
        result = wine.run("--collect", windows_path(wine, wine.work / "many"), root,
                          env={"LUMO_ZIP_WORKERS": workers})
        assert result.returncode == 0, (workers, result.log)
        archives[workers] = (wine.archive_folder / "top.zip").read_bytes()
    assert archives["8"] == archives["1"]
    assert archives[None] == archives["1"]
    names = [name.decode() for name, *_ in records(archives["1"])]
    assert sorted(names) == sorted(files)
    check_archive(wine.archive_folder / "top.zip", [(n, files[n]) for n in names])
    assert {record[1] for record in records(archives["1"])} == {0, 8}, "stored and deflated entries"


def test_a_relative_folder_with_trailing_separators(wine):
    expected = demo_project(wine.work / "demo")
    for folder in ("demo", "demo\\", ".\\demo\\\\", "demo/"):
        (wine.work / "lumo_log.txt").unlink(missing_ok=True)
        result = wine.run("--collect", folder, "top.kicad_sch")
        assert result.returncode == 0, result.log
        assert (summary(DEMO_ORDER) + f"ARCHIVE WRITTEN\n  {windows_path(wine, wine.archive_folder)}\\top.zip\n"
                in only_entry(result)), folder
        check_archive(wine.archive_folder / "top.zip", expected)


def test_paths_compare_with_a_to_z_folded(wine):
    project = wine.work / "Demo"
    inside = windows_path(wine, project).lower().replace("\\", "/") + "/sub/filter.kicad_sch"
    write_files(project, {
        # One file named three ways; Ä and ä are two files, as Windows treats them.
        "top.kicad_sch": schematic(["power.kicad_sch", "Power.kicad_sch", "POWER.KICAD_SCH",
                                    "ä.kicad_sch", "Ä.kicad_sch", inside]),
        "power.kicad_sch": schematic(),
        "ä.kicad_sch": schematic(padding=1),
        "Ä.kicad_sch": schematic(padding=2),
        "sub/filter.kicad_sch": schematic(),
        "Demo.KICAD_PRO": "{}\n",
    })
    result = wine.run("--collect", windows_path(wine, project).upper(), "TOP.kicad_sch", env=UTF8)
    assert result.returncode == 0, result.log
    assert "OUTSIDE" not in only_entry(result)
    # A sheet named by its full path inside the project is a sheet of the
    # project, named relative to it.
    assert "skipped" not in only_entry(result)
    # From the last-named sheet on; entry names keep the case they were named in.
    names = ["TOP.kicad_sch", "sub/filter.kicad_sch", "Ä.kicad_sch", "ä.kicad_sch", "POWER.KICAD_SCH",
             "Demo.KICAD_PRO"]
    sources = ["top.kicad_sch", "sub/filter.kicad_sch", "Ä.kicad_sch", "ä.kicad_sch", "power.kicad_sch",
               "Demo.KICAD_PRO"]
    check_archive(wine.archive_folder / "TOP.zip", [(n, (project / s).read_bytes()) for n, s in zip(names, sources)])


@pytest.mark.parametrize("variables", [
    {"TEMP": r"C:\users\Jürgen Müller 山田\Temp"},
    {"TEMP": "", "TMP": r"C:\users\Jürgen Müller 山田\Tmp"},
], ids=["non_ascii_TEMP", "TMP_when_TEMP_is_unset"])
def test_the_working_folder_follows_temp_then_tmp(wine, variables):
    chosen = variables["TEMP"] or variables["TMP"]
    folder = wine.session.host_path(chosen)
    folder.mkdir(parents=True, exist_ok=True)
    tools = wine.session.host_path(TOOLS)
    tools.mkdir(exist_ok=True)
    shutil.copy2(wine.exe, tools / "lumo.exe")
    expected = demo_project(wine.work / "demo")
    # Wine fills TEMP and TMP in from the registry; cmd changes them for its
    # child. One argument, so that cmd sees no blank before each "&".
    line = "".join(f"set {name}={value}&" for name, value in variables.items())
    line += TOOLS + r"\lumo.exe --collect " + windows_path(wine, wine.work / "demo") + " top.kicad_sch"
    try:
        result = wine.run("/c", line, exe="cmd", env=UTF8)
        assert result.returncode == 0, result.log
        assert f"ARCHIVE WRITTEN\n  {chosen}\\brivanel\\top.zip\n" in only_entry(result)
        check_archive(folder / "brivanel" / "top.zip", expected)
    finally:
        shutil.rmtree(wine.session.host_path(r"C:\users\Jürgen Müller 山田"), ignore_errors=True)


def run_probe(wine, project, overrides):
    """collect_probe.exe from C:\\tools; its report and Wine's load trace."""
    env = {**wine.session.env, "WINEDEBUG": "-all,+loaddll", "WINEDLLOVERRIDES": overrides}
    # Files, not pipes: Wine's helpers may outlive the command.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.run(["wine", TOOLS + r"\collect_probe.exe", project, "top.kicad_sch", "top"],
                              cwd=wine.work, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=60)
        out.seek(0)
        err.seek(0)
        # The C runtime writes stdout in text mode: "\n" comes out as "\r\n".
        report = out.read().decode("utf-8", "replace").replace("\r\n", "\n")
        return proc.returncode, report, err.read().decode("utf-8", "replace")


@pytest.mark.parametrize("where", ["beside the program", "only in KiCad's folder", "absent"])
def test_how_zlib_is_found(wine, where):
    assert COLLECT_PROBE.exists(), f"no collect_probe.exe at {COLLECT_PROBE}"
    tools = wine.session.host_path(TOOLS)
    shutil.rmtree(tools, ignore_errors=True)
    tools.mkdir(parents=True)
    shutil.copy2(COLLECT_PROBE, tools / "collect_probe.exe")
    loaded = {"beside the program": TOOLS + r"\zlib1.dll", "only in KiCad's folder": KICAD_ZLIB}.get(where)
    if loaded:
        wine.add_dll(locations.ZLIB_DLL, wine.session.host_path(loaded).parent)
    expected = demo_project(wine.work / "demo")

    # Wine's own zlib1.dll off: a Windows machine has none in its system folder.
    code, report, trace = run_probe(wine, windows_path(wine, wine.work / "demo"), "mscoree,mshtml=;zlib1=n")

    assert code == 0, report + trace[-2000:]
    assert report.startswith(summary(DEMO_ORDER) + "ARCHIVE WRITTEN\n")
    lines = [line for line in trace.splitlines() if "loaddll" in line and "zlib1" in line.lower()]
    archive = wine.archive_folder / "top.zip"
    check_archive(archive, expected)
    if loaded:
        assert len(lines) == 1 and f'"{loaded}"'.replace("\\", "\\\\") in lines[0] and "native" in lines[0], lines
        assert methods_of(archive)["top.kicad_sch"] == 8
    else:
        assert lines == []
        assert set(methods_of(archive).values()) == {0}


def test_a_read_that_fails_part_way_fails_the_file(wine):
    """A disk error cannot be provoked here: the native read-fault library,
    preloaded into Wine, makes every read of one file fail with EIO after its
    first 100 bytes, so ReadFile fails part way through it."""
    fault = locations.NATIVE_BUILD / "libread_fault.so"
    assert fault.exists(), f"no {fault}"
    project = wine.work / "proj"
    write_files(project, {"top.kicad_sch": schematic(["flaky.kicad_sch"]),
                          "flaky.kicad_sch": schematic(padding=20),
                          "top.kicad_pro": "{" + " " * 300 + "}\n"})
    folder = windows_path(wine, project)
    for name, code, tail in [
            # The walk cannot read the sheet whole: it is one that could not be read.
            ("flaky.kicad_sch", 0, listed("1 sheet(s) could not be read:", [folder + "\\flaky.kicad_sch"])),
            # The writer cannot read a file whole: no archive.
            ("top.kicad_pro", 1, "zip failed: could not read top.kicad_pro\r\n----")]:
        (wine.work / "lumo_log.txt").unlink(missing_ok=True)
        shutil.rmtree(wine.archive_folder, ignore_errors=True)
        result = wine.run("--collect", folder, "top.kicad_sch",
                          env={"LD_PRELOAD": str(fault), "LUMO_READ_FAULT": name})
        assert result.returncode == code, result.log
        assert tail in only_entry(result)
        if code == 0:
            check_archive(wine.archive_folder / "top.zip",
                          [(n, (project / n).read_bytes()) for n in ("top.kicad_sch", "top.kicad_pro")])
        else:
            assert not (wine.archive_folder / "top.zip").exists()
