"""Project resolution in lumo.exe under Wine: installed as
C:\\Program Files\\KiCad\\10.0\\bin\\lumo.exe it reads
%APPDATA%\\kicad\\10.0\\kicad.json, resolves the open schematic's project, or
ends with the error or the warning box."""
import getpass
import json
import shutil
import subprocess
import zipfile

import pytest

from harness import locations
from harness.both_clients import NOTE, PICK, UNREADABLE, listing, resolution
from kicad_fixture import kicad  # noqa: F401
from standin_driver import schematic as listed_schematic

APPDATA = "C:\\users\\" + getpass.getuser() + "\\AppData\\Roaming"
SETTINGS = APPDATA + "\\kicad\\10.0\\kicad.json"
MB_ICONERROR, MB_ICONWARNING = 0x10, 0x30


@pytest.fixture
def installed(wine, nng_dll):
    wine.add_dll(nng_dll)
    wine.add_dll(locations.ZLIB_DLL)
    return wine


def make_project(wine, folder_parts, stem, pro_name):
    """A one-sheet project below C:\\; returns (host folder, Windows folder)."""
    host = wine.session.drive_c.joinpath(*folder_parts)
    shutil.rmtree(wine.session.drive_c / folder_parts[0], ignore_errors=True)
    host.mkdir(parents=True)
    (host / f"{stem}.kicad_sch").write_text('(kicad_sch (version 20231120) (generator "eeschema")\n)\n')
    (host / pro_name).write_text("{}\n")
    return host, "C:\\" + "\\".join(folder_parts)


def write_kicad_json(wine, projects):
    path = wine.appdata / "kicad" / "10.0" / "kicad.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"meta": {"filename": "kicad.json", "version": 2},
                                "open_projects": projects}, indent=2), encoding="ascii")


def cancel_dialog(session, wid):
    """Cancels the consent dialog of a first run, so nothing is uploaded, and
    closes any message box."""
    name = subprocess.run(["xdotool", "getwindowname", str(wid)], env=session.env,
                          capture_output=True, text=True, timeout=10).stdout.strip()
    if name != "Brivanel":
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], env=session.env,
                       capture_output=True, timeout=10)
    session.key(wid, "Return" if name == "Brivanel" else "Escape")


def run_open(wine, kicad, schematic_name, *args, **kw):  # noqa: F811
    standin = kicad({"status": 1, "documents": [listed_schematic(schematic_name)]}, {"status": 1})
    # A UTF-8 locale, so that Wine maps the non-ASCII folder names of the
    # prefix to the same Unicode names.
    return wine.run(*args, env={"KICAD_API_SOCKET": standin.url, "LC_ALL": "C.UTF-8"}, **kw)


def only_box(result, icon, text):
    assert len(result.boxes) == 1, result.boxes
    box = result.boxes[0]
    assert box.caption == "Brivanel" and box.style & 0xF0 == icon
    assert box.starts(text), (box.text, text)


@pytest.mark.parametrize("layout", ["backslashes, two open", "forward slashes, one open"])
def test_project_is_resolved_and_staged(installed, kicad, layout):  # noqa: F811
    host, folder = make_project(installed, ["projects", "Zo\u00eb amp"], "Amp", "AMP.kicad_pro")
    if layout.startswith("backslashes"):
        pro = folder + "\\AMP.kicad_pro"
        projects, note, archive = ["C:\\projects\\other\\Amp2.kicad_pro", pro], "", "AMP.zip"
    else:
        folder = folder.replace("\\", "/")
        # The stem differs, so only the single open project can be taken.
        (host / "AMP.kicad_pro").rename(host / "board.kicad_pro")
        pro = folder + "/board.kicad_pro"
        projects, note, archive = [pro], NOTE, "board.zip"
    write_kicad_json(installed, projects)

    result = run_open(installed, kicad, "Amp.kicad_sch", pattern="^Brivanel",
                      on_window=cancel_dialog)

    assert resolution(result).startswith(
        f"KiCad data version: 10.0\nsettings: {SETTINGS}\n\n" + listing(projects) + note
        + f"RESOLVED\n  .kicad_pro : {pro}\n  project dir: {folder}\n\n")
    assert result.returncode == 0, result
    assert "Cancelled - nothing was sent." in result.results[0]
    # The folder reached the staging step: the archive holds its schematic.
    with zipfile.ZipFile(installed.archive_folder / archive) as z:
        assert "Amp.kicad_sch" in z.namelist()


def test_two_projects_without_a_match_show_the_warning(installed, kicad):  # noqa: F811
    projects = ["C:\\w\\a\\a.kicad_pro", "C:\\w\\b\\b.kicad_pro"]
    write_kicad_json(installed, projects)

    result = run_open(installed, kicad, "amp.kicad_sch")

    expected = (f"KiCad data version: 10.0\nsettings: {SETTINGS}\n\n" + listing(projects)
                + "Could not match 'amp.kicad_sch' to an open project.\n" + PICK)
    assert resolution(result) == expected
    assert result.returncode == 1
    only_box(result, MB_ICONWARNING, result.results[0])
    assert not installed.archive_folder.exists()


def install_copy(wine, *parts):
    """A second copy of the program, with its libraries, in C:\\<parts>."""
    target = wine.session.drive_c.joinpath(*parts)
    shutil.rmtree(wine.session.drive_c / parts[0], ignore_errors=True)
    target.mkdir(parents=True)
    for name in ("lumo.exe", "lumo.json", "nng.dll", "zlib1.dll"):
        shutil.copy2(wine.bin / name, target / name)
    return "C:\\" + "\\".join(parts) + "\\lumo.exe"


@pytest.mark.parametrize("case", ["no kicad.json", "no versioned folder", "APPDATA unset"])
def test_unreadable_settings_show_the_error(installed, kicad, case):  # noqa: F811
    args, exe, version, settings = (), None, "10.0", SETTINGS
    if case == "no versioned folder":
        write_kicad_json(installed, ["C:\\w\\amp\\amp.kicad_pro"])
        exe, version, settings = install_copy(installed, "lumo", "bin"), "(undetermined)", "(unresolved)"
    elif case == "APPDATA unset":
        write_kicad_json(installed, ["C:\\w\\amp\\amp.kicad_pro"])
        # Wine fills APPDATA in from the registry; cmd clears it for its child.
        # One argument without quotes, so the copy lies on a path without blanks.
        copy = install_copy(installed, "KiCad", "10.0", "bin")
        args, exe, settings = ("/c", f"set APPDATA=&{copy}"), "cmd", "(unresolved)"

    result = run_open(installed, kicad, "amp.kicad_sch", *args, exe=exe)

    assert resolution(result) == f"KiCad data version: {version}\nsettings: {settings}\n\n" + UNREADABLE
    assert result.returncode == 1
    only_box(result, MB_ICONERROR, result.results[0])
