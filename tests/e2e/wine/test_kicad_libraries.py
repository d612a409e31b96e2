"""Where lumo.exe finds KiCad's nng.dll and zlib1.dll, and KiCad's settings,
when KiCad starts it as a plugin: by the system's search (beside the program,
the system folders, PATH; never the current folder), then beside the KiCad
program that started it (wherever that KiCad is installed), then KiCad 10.0's
default folder. The starting KiCad is start_child.exe copied under KiCad's
names: it starts its argument as a child and waits, as KiCad does.

Wine 8's user32.dll brings in Wine's own zlib1.dll, so the zlib search is
shown with collect_probe.exe, which imports no user32 and sets up the search
as lumo.exe does. A folder reaches the Windows PATH of a Wine process through
WINEPATH (Wine puts it in front); the Unix PATH does not."""
import getpass
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

from harness import locations
from kicad_fixture import kicad  # noqa: F401
from standin_driver import schematic

START_CHILD = locations.WIN_BUILD / "start_child.exe"
COLLECT_PROBE = locations.WIN_BUILD / "collect_probe.exe"
PLANTED = locations.WIN_BUILD / "planted_library.dll"
PLANTED_MARK = "planted_library_loaded.txt"  # what PLANTED writes when it is loaded
USER = getpass.getuser()
DOCUMENTS = f"C:\\users\\{USER}\\Documents"
APPDATA = f"C:\\users\\{USER}\\AppData\\Roaming"
PROJECT = "C:\\work\\libraries\\amp"
NNG_MISSING = "nng.dll could not be loaded."
NNG_REFUSED = "nng_dial failed: Connection refused"  # loaded, and nobody listens
KICAD_9_BIN = r"C:\Program Files\KiCad\9.0\bin"
# More than 260 UTF-16 units once a file name is added.
DEEP = "".join(f"\\Ebene {i} {'x' * 40}" for i in range(6))


def loaded_from(log, library):
    """The folders that the run log names for `library`, from every line of
    every entry (the line may stand alone or inside a longer report)."""
    line = re.compile(re.escape(library) + r" loaded from (.*)")
    return [m.group(1) for entry in log for m in map(line.fullmatch, entry.splitlines()) if m]


def host_path(wine, windows_path):
    """The Linux path of a C:\\ or D:\\ path; D: is a drive of its own,
    linked into the prefix on first use."""
    if windows_path[:3].upper() == "D:\\":
        drive = wine.session.dir / "drive_d"
        link = wine.session.prefix / "dosdevices" / "d:"
        drive.mkdir(exist_ok=True)
        if not os.path.lexists(link):
            link.symlink_to(drive)
        return drive.joinpath(*windows_path[3:].split("\\"))
    return wine.session.host_path(windows_path)


def fresh_folder(wine, windows_path):
    host = host_path(wine, windows_path)
    shutil.rmtree(host, ignore_errors=True)
    host.mkdir(parents=True)
    return host


def install_plugin(wine, version, documents=DOCUMENTS):
    """lumo.exe as KiCad's plugin manager lays it out, without libraries;
    returns (host folder, Windows path of the program)."""
    folder = f"{documents}\\KiCad\\{version}\\plugins\\com.brivanel.lumo"
    host = fresh_folder(wine, folder)
    for name in ("lumo.exe", "lumo.json"):
        shutil.copy2(wine.bin / name, host / name)
    shutil.copytree(wine.bin / "i18n", host / "i18n")
    return host, folder + "\\lumo.exe"


def install_kicad(wine, folder, program, libraries):
    """The stand-in KiCad program in `folder` with the given libraries beside
    it; returns its Windows path."""
    host = fresh_folder(wine, folder)
    shutil.copy2(START_CHILD, host / program)
    for library in libraries:
        shutil.copy2(library, host / pathlib.Path(library).name)
    return f"{folder}\\{program}"


def write_kicad_json(wine, version, root=None):
    path = (host_path(wine, root) if root else wine.appdata / "kicad") / version / "kicad.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"open_projects": [PROJECT + "\\amp.kicad_pro"]}))
    return (root or APPDATA + "\\kicad") + f"\\{version}\\kicad.json"


def resolved(version, settings):
    """The report from the data version on; the empty project folder then
    ends the run at the staging step."""
    return (f"KiCad data version: {version}\nsettings: {settings}\n\n"
            f"open_projects (1):\n  [0] {PROJECT}\\amp.kicad_pro\n\n"
            f"RESOLVED\n  .kicad_pro : {PROJECT}\\amp.kicad_pro\n  project dir: {PROJECT}\n\n")


def report_of(result):
    assert len(result.results) == 1, result.log
    report = result.results[0]
    return report[report.index("KiCad data version: "):] if "KiCad data version: " in report else report


@pytest.fixture
def no_system_zlib(wine):
    """The prefix's system folder without Wine's zlib1.dll for one test, as on
    Windows. With it there, Wine stops a native-only search for zlib1.dll at
    the system folder and never reaches the folders after it (the current
    folder, PATH)."""
    system_copy = wine.session.drive_c / "windows" / "system32" / "zlib1.dll"
    aside = wine.session.dir / "zlib1.dll.system32"
    system_copy.rename(aside)
    yield
    aside.rename(system_copy)


@pytest.fixture
def project(wine):
    assert START_CHILD.exists(), f"no start_child.exe at {START_CHILD}"
    fresh_folder(wine, PROJECT)
    return PROJECT


@pytest.mark.parametrize("version, kicad_folder, program", [
    ("9.0", r"C:\Program Files\KiCad\9.0\bin", "kicad.exe"),
    ("10.0", r"D:\Tools\KiCad\10.0\bin", "eeschema.exe"),
], ids=["kicad-9-default-folder", "kicad-10-on-drive-d"])
def test_libraries_come_from_the_kicad_that_started_lumo(wine, kicad, nng_dll, project,  # noqa: F811
                                                         version, kicad_folder, program):
    plugin, exe = install_plugin(wine, version)
    parent = install_kicad(wine, kicad_folder, program, [nng_dll, locations.ZLIB_DLL])
    settings = write_kicad_json(wine, version)
    standin = kicad({"status": 1, "documents": [schematic("amp.kicad_sch")]}, {"status": 1})

    result = wine.run("--", exe, "--verbose", exe=parent, env={"KICAD_API_SOCKET": standin.url},
                      cwd=plugin)

    assert loaded_from(result.log, "nng.dll") == [kicad_folder], result.log
    assert report_of(result).startswith(resolved(version, settings)), result.log
    assert [r["type_url"].rsplit(".", 1)[-1] for r in standin.records()] == [
        "GetOpenDocuments", "SaveDocument"]


@pytest.mark.parametrize("program", ["launcher.exe", "kicad.exe.exe", "pcbnew.exe"])
def test_a_parent_that_is_not_kicad_lends_no_libraries(wine, project, nng_dll, program):
    plugin, exe = install_plugin(wine, "9.0")
    parent = install_kicad(wine, r"C:\Program Files\KiCad\9.0\bin", program, [nng_dll])

    result = wine.run("--", exe, "--verbose", exe=parent, env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"},
                      cwd=plugin)

    assert result.returncode == 1
    assert result.results == [NNG_MISSING]
    assert loaded_from(result.log, "nng.dll") == [], result.log


def test_a_kicad_folder_without_the_library_is_passed_over(wine, project, nng_dll):
    # KiCad's folder lacks nng.dll; KiCad 10.0's default folder has it.
    plugin, exe = install_plugin(wine, "9.0")
    parent = install_kicad(wine, r"C:\Program Files\KiCad\9.0\bin", "kicad.exe", [])
    wine.add_dll(nng_dll)

    result = wine.run("--", exe, "--verbose", exe=parent, env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"},
                      cwd=plugin)

    assert result.results == [NNG_REFUSED], result.log
    assert loaded_from(result.log, "nng.dll") == [r"C:\Program Files\KiCad\10.0\bin"], result.log


def test_kicad_config_home_names_the_settings_root(wine, kicad, nng_dll, project):  # noqa: F811
    wine.add_dll(nng_dll)
    write_kicad_json(wine, "10.0")  # KiCad's usual place: not read while the variable is set
    settings = write_kicad_json(wine, "10.0", root="C:\\kicad config")
    standin = kicad({"status": 1, "documents": [schematic("amp.kicad_sch")]}, {"status": 1})

    result = wine.run(env={"KICAD_API_SOCKET": standin.url, "KICAD_CONFIG_HOME": "C:\\kicad config"})

    assert report_of(result).startswith(resolved("10.0", settings)), result.log


def run_probe(wine, probe, cwd, parent=None, env=None, overrides="mscoree,mshtml=;zlib1=n"):
    """collect_probe.exe copied to the Windows path `probe`, run in the host
    folder `cwd` on the one-sheet project demo\\ made there, started by the
    Windows program `parent` when given; its exit code, output and run log.
    By default Wine's own zlib1.dll is off, as a Windows machine has none."""
    shutil.copy2(COLLECT_PROBE, host_path(wine, probe))
    demo = pathlib.Path(cwd) / "demo"
    demo.mkdir()
    (demo / "top.kicad_sch").write_text('(kicad_sch (version 20231120) (generator "eeschema")\n)\n' * 40)
    run_env = {**wine.session.env, "WINEDLLOVERRIDES": overrides, **(env or {})}
    start = [parent, "--"] if parent else []
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine", *start, probe, "demo", "top.kicad_sch", "top"], cwd=cwd,
                              env=run_env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                              timeout=60)
        out.seek(0)
        return proc.returncode, out.read().decode("utf-8", "replace"), wine_log(cwd)


def first_method(wine):
    """The compression method of the first entry of the probe's archive."""
    with open(wine.archive_folder / "top.zip", "rb") as f:
        return int.from_bytes(f.read(10)[8:10], "little")


def wine_log(folder):
    from harness import runlog
    return runlog.read(folder)


@pytest.mark.parametrize("program, compressed", [("kicad.exe", True), ("launcher.exe", False)])
def test_zlib_comes_from_the_kicad_that_started_the_program(wine, program, compressed):
    assert COLLECT_PROBE.exists(), f"no collect_probe.exe at {COLLECT_PROBE}"
    plugin, exe = install_plugin(wine, "9.0")
    parent = install_kicad(wine, KICAD_9_BIN, program, [locations.ZLIB_DLL])

    code, output, log = run_probe(wine, exe.replace("lumo.exe", "collect_probe.exe"), plugin, parent)

    assert code == 0, output
    assert loaded_from(log, "zlib1.dll") == ([KICAD_9_BIN] if compressed else []), log
    assert first_method(wine) == (8 if compressed else 0)


def test_zlib_on_path_is_found(wine, no_system_zlib):
    # A terminal set up for KiCad 9: its bin folder on PATH, the program
    # started from there, not by KiCad.
    assert COLLECT_PROBE.exists(), f"no collect_probe.exe at {COLLECT_PROBE}"
    plugin, exe = install_plugin(wine, "9.0")
    install_kicad(wine, KICAD_9_BIN, "kicad.exe", [locations.ZLIB_DLL])

    code, output, log = run_probe(wine, exe.replace("lumo.exe", "collect_probe.exe"), plugin,
                                  env={"WINEPATH": KICAD_9_BIN})

    assert code == 0, output
    assert loaded_from(log, "zlib1.dll") == [KICAD_9_BIN], log
    assert first_method(wine) == 8


def test_nng_on_path_is_found(wine, project, nng_dll):
    plugin, exe = install_plugin(wine, "9.0")
    install_kicad(wine, KICAD_9_BIN, "kicad.exe", [nng_dll])

    result = wine.run("--verbose", exe=exe, env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9", "WINEPATH": KICAD_9_BIN},
                      cwd=plugin)

    assert result.results == [NNG_REFUSED], result.log
    assert loaded_from(result.log, "nng.dll") == [KICAD_9_BIN], result.log


def run_in_project(wine, library, project_host, exe):
    """The program that loads `library` (lumo.exe for nng.dll, the probe for
    zlib1.dll) started with `project_host` as its current folder, as KiCad
    starts it; its exit code and what it reported."""
    if library == "nng.dll":
        result = wine.run("--verbose", exe=exe, env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"},
                          cwd=project_host)
        return result.returncode, result.results, result.log
    return run_probe(wine, exe.replace("lumo.exe", "collect_probe.exe"), project_host)


@pytest.mark.parametrize("library", ["nng.dll", "zlib1.dll"])
def test_a_library_in_the_current_folder_is_never_loaded(wine, project, library, request):
    # The copy that KiCad's folder would have held lies in the project
    # folder, which is the current folder of a plugin that KiCad starts.
    # (lumo.exe itself needs Wine's zlib1.dll for Wine's user32.dll.)
    assert PLANTED.exists(), f"no planted_library.dll at {PLANTED}"
    if library == "zlib1.dll":
        request.getfixturevalue("no_system_zlib")
    _, exe = install_plugin(wine, "9.0")
    here = host_path(wine, project)
    shutil.copy2(PLANTED, here / library)

    code, reported, log = run_in_project(wine, library, here, exe)

    assert code != 77 and not (here / PLANTED_MARK).exists(), (code, reported, log)
    assert loaded_from(log, library) == [], log
    if library == "nng.dll":
        assert reported == [NNG_MISSING], log
    else:
        assert code == 0, reported
        assert first_method(wine) == 0  # stored: no zlib


@pytest.mark.parametrize("where", ["plugin folder", "KiCad folder"])
def test_libraries_load_from_folders_past_the_path_length_limit(wine, project, nng_dll, where):
    # The deep plugin folder is found by the system's search; the deep KiCad
    # folder only by its full path, which lumo passes in the "\\?\" form.
    # (Wine itself has no such limit, so this shows that nothing on the way
    # cuts such a path and that form loads, not that the short one fails.)
    documents = DOCUMENTS + (DEEP if where == "plugin folder" else "")
    plugin, exe = install_plugin(wine, "9.0", documents)
    folder = exe.rsplit("\\", 1)[0]
    parent = None
    if where == "plugin folder":
        for library in (nng_dll, locations.ZLIB_DLL):
            shutil.copy2(library, plugin)
    else:
        folder = r"C:\Program Files\KiCad" + DEEP + r"\9.0\bin"
        parent = install_kicad(wine, folder, "kicad.exe", [nng_dll, locations.ZLIB_DLL])
    assert len(folder + "\\zlib1.dll") > 260

    # Started in the short project folder: Wine cannot start a program in a
    # current folder past the limit (it falls back to its Windows folder).
    here = host_path(wine, project)
    result = wine.run(*(["--", exe] if parent else []), "--verbose", exe=parent or exe,
                      env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"}, cwd=here)
    code, output, log = run_probe(wine, exe.replace("lumo.exe", "collect_probe.exe"), here, parent)

    assert result.results == [NNG_REFUSED], result.log
    assert loaded_from(result.log, "nng.dll") == [folder], result.log
    assert code == 0, output
    assert loaded_from(log, "zlib1.dll") == [folder], log
    assert first_method(wine) == 8
