"""Where lumo.exe finds KiCad's nng.dll and zlib1.dll, and KiCad's settings,
when KiCad starts it as a plugin: beside the program, then beside the KiCad
program that started it (wherever that KiCad is installed), then KiCad 10.0's
default folder. The starting KiCad is start_child.exe copied under KiCad's
names: it starts its argument as a child and waits, as KiCad does.

Wine 8's user32.dll brings in Wine's own zlib1.dll, so the zlib search is
shown with collect_probe.exe, which imports no user32."""
import getpass
import json
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from harness import locations
from kicad_fixture import kicad  # noqa: F401
from standin_driver import schematic

START_CHILD = locations.WIN_BUILD / "start_child.exe"
COLLECT_PROBE = locations.WIN_BUILD / "collect_probe.exe"
USER = getpass.getuser()
DOCUMENTS = f"C:\\users\\{USER}\\Documents"
APPDATA = f"C:\\users\\{USER}\\AppData\\Roaming"
PROJECT = "C:\\work\\libraries\\amp"
NNG_MISSING = "nng.dll could not be loaded."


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


def install_plugin(wine, version):
    """lumo.exe as KiCad's plugin manager lays it out, without libraries;
    returns (host folder, Windows path of the program)."""
    folder = f"{DOCUMENTS}\\KiCad\\{version}\\plugins\\com.brivanel.lumo"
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

    result = wine.run("--", exe, exe=parent, env={"KICAD_API_SOCKET": standin.url}, cwd=plugin)

    assert f"nng.dll loaded from {kicad_folder}" in result.log
    assert report_of(result).startswith(resolved(version, settings)), result.log
    assert [r["type_url"].rsplit(".", 1)[-1] for r in standin.records()] == [
        "GetOpenDocuments", "SaveDocument"]


@pytest.mark.parametrize("program", ["launcher.exe", "kicad.exe.exe", "pcbnew.exe"])
def test_a_parent_that_is_not_kicad_lends_no_libraries(wine, project, nng_dll, program):
    plugin, exe = install_plugin(wine, "9.0")
    parent = install_kicad(wine, r"C:\Program Files\KiCad\9.0\bin", program, [nng_dll])

    result = wine.run("--", exe, exe=parent, env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"}, cwd=plugin)

    assert result.returncode == 1
    assert result.results == [NNG_MISSING]
    assert not any(" loaded from " in entry for entry in result.log), result.log


def test_a_kicad_folder_without_the_library_is_passed_over(wine, project, nng_dll):
    # KiCad's folder lacks nng.dll; KiCad 10.0's default folder has it.
    plugin, exe = install_plugin(wine, "9.0")
    parent = install_kicad(wine, r"C:\Program Files\KiCad\9.0\bin", "kicad.exe", [])
    wine.add_dll(nng_dll)

    result = wine.run("--", exe, exe=parent, env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"}, cwd=plugin)

    assert result.results == ["nng_dial failed: Connection refused"], result.log
    assert r"nng.dll loaded from C:\Program Files\KiCad\10.0\bin" in result.log


def test_kicad_config_home_names_the_settings_root(wine, kicad, nng_dll, project):  # noqa: F811
    wine.add_dll(nng_dll)
    write_kicad_json(wine, "10.0")  # KiCad's usual place: not read while the variable is set
    settings = write_kicad_json(wine, "10.0", root="C:\\kicad config")
    standin = kicad({"status": 1, "documents": [schematic("amp.kicad_sch")]}, {"status": 1})

    result = wine.run(env={"KICAD_API_SOCKET": standin.url, "KICAD_CONFIG_HOME": "C:\\kicad config"})

    assert report_of(result).startswith(resolved("10.0", settings)), result.log


def run_probe(wine, parent, plugin, overrides="mscoree,mshtml=;zlib1=n"):
    """collect_probe.exe beside lumo.exe in the plugin folder, started by
    `parent`; its exit code and the run log."""
    shutil.copy2(COLLECT_PROBE, plugin / "collect_probe.exe")
    demo = plugin / "demo"
    demo.mkdir()
    (demo / "top.kicad_sch").write_text('(kicad_sch (version 20231120) (generator "eeschema")\n)\n' * 40)
    probe = f"{DOCUMENTS}\\KiCad\\9.0\\plugins\\com.brivanel.lumo\\collect_probe.exe"
    env = {**wine.session.env, "WINEDLLOVERRIDES": overrides}
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine", parent, "--", probe, "demo", "top.kicad_sch", "top"], cwd=plugin,
                              env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                              timeout=60)
        out.seek(0)
        return proc.returncode, out.read().decode("utf-8", "replace"), wine_log(plugin)


def wine_log(folder):
    from harness import runlog
    return runlog.read(folder)


@pytest.mark.parametrize("program, compressed", [("kicad.exe", True), ("launcher.exe", False)])
def test_zlib_comes_from_the_kicad_that_started_the_program(wine, program, compressed):
    # Wine's own zlib1.dll off: a Windows machine has none in its system folder.
    assert COLLECT_PROBE.exists(), f"no collect_probe.exe at {COLLECT_PROBE}"
    plugin, _ = install_plugin(wine, "9.0")
    folder = r"C:\Program Files\KiCad\9.0\bin"
    parent = install_kicad(wine, folder, program, [locations.ZLIB_DLL])

    code, output, log = run_probe(wine, parent, plugin)

    assert code == 0, output
    zlib_lines = [entry for entry in log if entry.startswith("zlib1.dll loaded from ")]
    assert zlib_lines == ([f"zlib1.dll loaded from {folder}"] if compressed else []), log
    archive = wine.archive_folder / "top.zip"
    with open(archive, "rb") as f:
        method = int.from_bytes(f.read(10)[8:10], "little")  # the first local header's method
    assert method == (8 if compressed else 0)
