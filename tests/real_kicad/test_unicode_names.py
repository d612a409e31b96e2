"""Sheets with names that are not plain ASCII, packed by `lumo --collect`:
Debian's unzip lists and unpacks every name right (so do bsdtar, Python's
zipfile and 7-Zip, through zip_check), and the real KiCad's kicad-cli loads
the whole hierarchy from the unpacked folder. Needs only kicad-cli, no
KiCad window."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests" / "tools"))
from harness import locations  # noqa: E402
from harness.native import NativeInstall, working_folder  # noqa: E402
from zip_check import check_archive  # noqa: E402

UTF8 = dict(os.environ, LC_ALL="C.UTF-8")
# examples/amp's sub-sheets moved to names a DOS code page would mangle.
RENAMED = {"power.kicad_sch": "Typ C ä 電源.kicad_sch",
           "sub/tone.kicad_sch": "schéma/tön – Ω.kicad_sch"}
SOURCE = re.compile(r'^\s*\(source "((?:[^"\\]|\\.)*)"\)', re.M)


def non_ascii_project(folder):
    shutil.copytree(REPO / "examples" / "amp", folder)
    root = folder / "amp.kicad_sch"
    text = root.read_text(encoding="utf-8")
    for old, new in RENAMED.items():
        (folder / new).parent.mkdir(parents=True, exist_ok=True)
        (folder / old).rename(folder / new)
        text = text.replace(f'"Sheetfile" "{old}"', f'"Sheetfile" "{new}"')
    root.write_text(text, encoding="utf-8")
    shutil.rmtree(folder / "sub")
    return folder


def netlist_sources(root_sheet, out):
    """The sheet files kicad-cli loaded for the netlist, one per sheet instance
    (the design's own source line, an absolute path, left out)."""
    proc = subprocess.run(["kicad-cli", "sch", "export", "netlist", "-o", str(out),
                           str(root_sheet)], cwd=root_sheet.parent, capture_output=True,
                          env=UTF8, stdin=subprocess.DEVNULL)
    assert proc.returncode == 0, proc.stderr.decode("utf-8", "replace")
    return [s for s in SOURCE.findall(out.read_text(encoding="utf-8")) if not s.startswith("/")]


@pytest.mark.skipif(shutil.which("kicad-cli") is None, reason="the real KiCad is not installed")
def test_non_ascii_sheet_names_unpack_and_load_in_kicad(tmp_path):
    assert locations.LUMO_BIN.exists(), f"no native build at {locations.LUMO_BIN}"
    project = non_ascii_project(tmp_path / "amp")
    native = NativeInstall(tmp_path / "lumo")
    result = native.run("--collect", str(project), "amp.kicad_sch")
    assert result.returncode == 0, result.log
    archive = working_folder(native.tmp) / "amp.zip"

    names = ["amp.kicad_sch", RENAMED["power.kicad_sch"], "channel.kicad_sch",
             RENAMED["sub/tone.kicad_sch"]]
    with_project_files = names + ["amp.kicad_dru", "amp.kicad_pro"]
    with zipfile.ZipFile(archive) as z:
        order = z.namelist()
    assert sorted(order) == sorted(with_project_files)
    check_archive(archive, [(n, (project / n).read_bytes()) for n in order])

    # unzip -l as a user reads it: every name whole in a UTF-8 terminal.
    listing = subprocess.run(["unzip", "-l", str(archive)], capture_output=True, env=UTF8,
                             check=True).stdout.decode("utf-8")
    for name in with_project_files:
        assert f"   {name}\n" in listing, listing

    unpacked = tmp_path / "unpacked"
    subprocess.run(["unzip", "-q", str(archive), "-d", str(unpacked)], env=UTF8, check=True)
    original = netlist_sources(project / "amp.kicad_sch", tmp_path / "original.net")
    loaded = netlist_sources(unpacked / "amp.kicad_sch", tmp_path / "unpacked.net")
    assert loaded == original
    # KiCad names each sheet's file without its folder.
    assert set(loaded) == {n.rsplit("/", 1)[-1] for n in names}, loaded
