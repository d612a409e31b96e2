"""The Windows installer from dist/ under Wine: it asks for no administrator
rights, installs silently for the current user into KiCad's plugin folder in
Documents, the installed lumo.exe runs there the way KiCad starts it, and the
uninstaller takes everything away again."""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time
import zipfile

import pytest

from harness import locations
from harness.both_clients import UNREADABLE
from kicad_fixture import kicad  # noqa: F401
from standin_driver import schematic

REPO = locations.REPO
DIST = pathlib.Path(os.environ.get("LUMO_DIST") or REPO / "dist").resolve()
VERSION = re.search(r"project\(lumo VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text())[1]
SETUP = DIST / f"lumo-{VERSION}-windows-x64-setup.exe"
BUNDLE = DIST / f"lumo-{VERSION}-windows-x64.zip"
FOLDER = "com.brivanel.lumo"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{FOLDER}"
MB_ICONERROR = 0x10


@pytest.fixture(scope="module")
def setup_exe():
    assert SETUP.is_file(), f"{SETUP} missing: run packaging/build_dist.sh first"
    return SETUP


@pytest.fixture(scope="module")
def plugin_folder(wine_session):
    """Where the installer puts the plugin: the session's own Documents."""
    documents = wine_session.profile / "Documents"
    assert documents.is_dir() and not documents.is_symlink()
    folder = documents / "KiCad" / "10.0" / "plugins" / FOLDER
    shutil.rmtree(folder, ignore_errors=True)
    return folder


def windows_path(session, path):
    return "C:\\" + "\\".join(pathlib.Path(path).relative_to(session.drive_c).parts)


def reg_query(session, key):
    """(exit code, output) of reg query; the output goes through a file, since
    Wine's helper processes would hold a pipe open."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", "reg", "query", key], env=session.env, timeout=60,
                              stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.DEVNULL).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def test_installer_asks_for_no_administrator_rights(setup_exe):
    # The manifest that RequestExecutionLevel writes into the installer.
    manifest = re.search(rb"<requestedExecutionLevel[^>]*>", setup_exe.read_bytes())
    assert manifest and b'level="asInvoker"' in manifest[0], manifest


def test_silent_install_lays_out_the_plugin_folder(wine_session, setup_exe, plugin_folder):
    wine_session.wine(["wine", str(setup_exe), "/S"], timeout=180)
    with zipfile.ZipFile(BUNDLE) as bundle:
        shipped = {i.filename[len(FOLDER) + 1:]: bundle.read(i) for i in bundle.infolist()
                   if not i.is_dir()}
    installed = {p.relative_to(plugin_folder).as_posix() for p in plugin_folder.rglob("*")
                 if p.is_file()}
    assert installed == set(shipped) | {"uninstall.exe"}
    for name, data in shipped.items():
        assert (plugin_folder / name).read_bytes() == data, name
    code, entry = reg_query(wine_session, UNINSTALL_KEY)
    assert code == 0, entry
    uninstaller = windows_path(wine_session, plugin_folder / "uninstall.exe")
    assert f'"{uninstaller}"'.lower() in entry.lower()
    assert re.search(r"DisplayVersion\s+REG_SZ\s+" + re.escape(VERSION), entry), entry


def test_installed_program_runs_in_its_folder_like_kicad_starts_it(
        wine, kicad, nng_dll, plugin_folder):  # noqa: F811
    """KiCad starts the entrypoint with its own folder as the working folder:
    lumo finds nng.dll in KiCad 10.0's folder, takes the data version from the
    install path, and its run log lands in the plugin folder."""
    assert (plugin_folder / "lumo.exe").is_file(), "installer test did not run first"
    wine.add_dll(nng_dll)  # C:\Program Files\KiCad\10.0\bin, as a KiCad 10.0 install has it
    wine.work = plugin_folder
    standin = kicad({"status": 1, "documents": [schematic("C:/Users/ann/amp/amp.kicad_sch")]},
                    {"status": 1})
    result = wine.run(env={"KICAD_API_SOCKET": standin.url, "KICAD_API_TOKEN": "tok"},
                      exe=windows_path(wine.session, plugin_folder / "lumo.exe"))
    assert result.returncode == 1, result.stderr
    [report] = result.results
    settings = windows_path(wine.session, wine.appdata / "kicad" / "10.0" / "kicad.json")
    assert f"KiCad data version: 10.0\nsettings: {settings}\n" in report
    assert report.endswith(UNREADABLE)
    [box] = result.boxes
    assert box.caption == "Brivanel" and box.style & 0xF0 == MB_ICONERROR
    assert (plugin_folder / "lumo_log.txt").is_file()


def test_silent_uninstall_removes_the_plugin_and_its_entry(wine_session, plugin_folder):
    assert (plugin_folder / "uninstall.exe").is_file(), "installer test did not run first"
    (plugin_folder / "lumo_log.txt").write_bytes(b"[00:00:00] started\r\n")
    wine_session.wine(["wine", str(plugin_folder / "uninstall.exe"), "/S"], timeout=120)
    # The uninstaller runs on from a copy in TEMP after the first one returns.
    deadline = time.monotonic() + 60
    while plugin_folder.exists() and time.monotonic() < deadline:
        time.sleep(0.5)
    assert not plugin_folder.exists(), sorted(p.name for p in plugin_folder.rglob("*"))
    assert plugin_folder.parent.is_dir()  # KiCad's own plugins folder stays
    code, entry = reg_query(wine_session, UNINSTALL_KEY)
    assert code != 0, entry
