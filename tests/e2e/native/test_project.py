"""Project resolution in the interactive run of the Linux program: the data
version from the folders above the executable, kicad.json under the XDG
settings root, the match of the open schematic, and each way it can end."""
import json
import pathlib
import shutil
import sys
import zipfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness.both_clients import NOTE, PICK, UNREADABLE, listing, resolution  # noqa: E402
from kicad_fixture import kicad  # noqa: E402,F401
from kicad_project import schematic, write_files  # noqa: E402
from standin_driver import schematic as listed_schematic  # noqa: E402



def make_project(folder, stem, pro_name):
    """A one-sheet project; returns (schematic path, project file path)."""
    write_files(folder, {f"{stem}.kicad_sch": schematic(padding=2), pro_name: "{}\n"})
    return folder / f"{stem}.kicad_sch", folder / pro_name


def write_kicad_json(config_root, projects, version="10.0", subfolder="kicad"):
    path = config_root / subfolder / version / "kicad.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    # json.dumps escapes the non-ASCII letters as \u, as a JSON writer may.
    path.write_text(json.dumps({"meta": {"filename": "kicad.json", "version": 2},
                                "open_projects": [str(p) for p in projects],
                                "system": {"working_dir": "/"}}, indent=2), encoding="ascii")
    return path


def run_open(native, kicad, schematic_path, env=None, exe=None):  # noqa: F811
    # KiCad names the open schematic by its bare file name.
    standin = kicad({"status": 1, "documents": [listed_schematic(schematic_path.name)]},
                    {"status": 1})
    return native.run(env={"KICAD_API_SOCKET": standin.url, **(env or {})}, exe=exe)


@pytest.mark.parametrize("root_from", ["XDG_CONFIG_HOME", "HOME", "KICAD_CONFIG_HOME"])
def test_matching_project_is_resolved_and_staged(native, kicad, root_from):  # noqa: F811
    folder = native.root / "Zo\u00eb" / "amp board"
    sch, pro = make_project(folder, "Amp", "AMP.kicad_pro")
    other = native.root / "other" / "Amp-v2.kicad_pro"
    subfolder = "kicad"
    if root_from == "HOME":
        config, env = native.home / ".config", {"XDG_CONFIG_HOME": None}
    elif root_from == "KICAD_CONFIG_HOME":
        # KiCad's own override: the version folder right below it, taking
        # precedence over the XDG root (which holds a decoy).
        write_kicad_json(native.config, [other])
        config, env, subfolder = native.root / "kcfg", {"KICAD_CONFIG_HOME": str(native.root / "kcfg")}, ""
    else:
        config, env = native.config, {}
    settings = write_kicad_json(config, [other, pro], subfolder=subfolder)

    result = run_open(native, kicad, sch, env=env)

    assert resolution(result).startswith(
        f"KiCad data version: 10.0\nsettings: {settings}\n\n" + listing([other, pro])
        + f"RESOLVED\n  .kicad_pro : {pro}\n  project dir: {folder}\n\n")
    # The project folder reached the staging step: its files are in the archive.
    assert result.returncode == 0, result.stderr
    assert "ARCHIVE WRITTEN\n" in result.results[0]
    with zipfile.ZipFile(native.archive_folder / "AMP.zip") as archive:
        assert sorted(archive.namelist()) == ["AMP.kicad_pro", "Amp.kicad_sch"]


def test_single_open_project_is_used_with_a_note(native, kicad):  # noqa: F811
    folder = native.root / "amp"
    sch, _ = make_project(folder, "amp", "amp.kicad_pro")
    pro = folder / "filter.kicad_pro"
    pro.write_text("{}\n")
    write_kicad_json(native.config, [pro])

    result = run_open(native, kicad, sch)

    assert result.returncode == 0, result.stderr
    assert (listing([pro]) + NOTE + f"RESOLVED\n  .kicad_pro : {pro}\n  project dir: {folder}\n\n"
            in resolution(result))


@pytest.mark.parametrize("projects", [
    ["/w/a/a.kicad_pro", "/w/b/b.kicad_pro"],   # two open, neither matches
    ["/w/\u00c4mp/\u00e4mp.kicad_pro", "/w/b/b.kicad_pro"],   # only A-Z case is folded
    [],
])
def test_no_matching_project_ends_with_the_warning(native, kicad, projects):  # noqa: F811
    sch, _ = make_project(native.root / "p", "\u00c4mp", "\u00c4mp.kicad_pro")
    settings = write_kicad_json(native.config, projects)

    result = run_open(native, kicad, sch)

    expected = (f"KiCad data version: 10.0\nsettings: {settings}\n\n" + listing(projects)
                + f"Could not match '{sch.name}' to an open project.\n" + PICK)
    assert resolution(result) == expected
    assert result.returncode == 1
    assert result.stderr.startswith("Brivanel (warning):\n")
    assert not native.archive_folder.exists()


def test_kicad_json_without_open_projects_is_no_match(native, kicad):  # noqa: F811
    sch, _ = make_project(native.root / "p", "amp", "amp.kicad_pro")
    path = native.config / "kicad" / "10.0" / "kicad.json"
    path.parent.mkdir(parents=True)
    path.write_text('{"system": {"working_dir": "/w"}}')

    result = run_open(native, kicad, sch)

    assert resolution(result).endswith(
        listing([]) + f"Could not match '{sch.name}' to an open project.\n" + PICK)
    assert result.returncode == 1


def install_elsewhere(native, *parts):
    """The program copied to root/<parts>/lumo, beside its files."""
    folder = native.root.joinpath(*parts)
    folder.mkdir(parents=True)
    shutil.copy2(native.exe, folder / "lumo")
    shutil.copy2(native.bin / "lumo.json", folder / "lumo.json")
    return folder / "lumo"


def test_nearest_versioned_folder_wins(native, kicad):  # noqa: F811
    # kicad.json only under 10.0; the program below 10.0/tools/9.99 looks under 9.99.
    sch, pro = make_project(native.root / "p", "amp", "amp.kicad_pro")
    write_kicad_json(native.config, [pro], version="10.0")
    exe = install_elsewhere(native, "KiCad", "10.0", "tools", "9.99", "bin")

    result = run_open(native, kicad, sch, exe=exe)

    assert resolution(result) == (
        f"KiCad data version: 9.99\nsettings: {native.config}/kicad/9.99/kicad.json\n\n" + UNREADABLE)
    assert result.returncode == 1


@pytest.mark.parametrize("case", ["no versioned folder", "no settings root", "no kicad.json"])
def test_unreadable_settings_end_with_the_error(native, kicad, case):  # noqa: F811
    sch, pro = make_project(native.root / "p", "amp", "amp.kicad_pro")
    exe, env = None, {}
    version, settings = "10.0", f"{native.config}/kicad/10.0/kicad.json"
    if case == "no versioned folder":
        write_kicad_json(native.config, [pro])
        exe = install_elsewhere(native, "opt", "kicad", "bin")
        version, settings = "(undetermined)", "(unresolved)"
    elif case == "no settings root":
        write_kicad_json(native.config, [pro])
        env = {"XDG_CONFIG_HOME": None, "HOME": None}
        settings = "(unresolved)"

    result = run_open(native, kicad, sch, env=env, exe=exe)

    expected = f"KiCad data version: {version}\nsettings: {settings}\n\n" + UNREADABLE
    assert resolution(result) == expected
    assert result.returncode == 1
    assert result.stderr.startswith("Brivanel (error):\n")
    assert result.stderr.endswith(expected + "\n")
    assert not native.archive_folder.exists()
