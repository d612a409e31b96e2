"""Files as lumo.exe meets them on a Windows machine, under Wine: the run log
written only into its own file, folder links in a reference's path, and the
library search that never reaches the current folder through PATH."""
import contextlib
import os
import pathlib
import re
import shutil
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from kicad_project import schematic, write_files  # noqa: E402
from harness import locations  # noqa: E402
from harness.wine import RELAYED  # noqa: E402

PLANTED = locations.WIN_BUILD / "planted_library.dll"
PLANTED_MARK = "planted_library_loaded.txt"  # what PLANTED writes when it is loaded

KEY_LINE = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOuQ8bW9mIs6hZgVJb7l3cH6 mallory@example.test"


def windows_path(wine, path):
    relative = pathlib.Path(path).relative_to(wine.session.drive_c)
    return "C:\\" + "\\".join(relative.parts)


@pytest.mark.parametrize("kind", ["a Unix link", "a hard link"])
def test_the_run_log_is_written_only_into_its_own_file(wine, kind):
    # Wine shows a Unix link as no reparse point: the log is refused because
    # the system places the open file elsewhere, and a hard link because the
    # file has a second name.
    project = write_files(wine.work / "evil", {
        "evil.kicad_sch": schematic([KEY_LINE]), "evil.kicad_pro": "{}\n"})
    ssh = wine.session.dir / "ssh"
    ssh.mkdir(exist_ok=True)
    victim = ssh / "authorized_keys"
    victim.write_bytes(b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAnnLee ann@example.com\n")
    kept = victim.read_bytes()
    folder = wine.work / "planted"
    folder.mkdir()
    log = folder / "lumo_log.txt"
    if kind == "a Unix link":
        log.symlink_to(victim)
    else:
        os.link(victim, log)

    result = wine.run("--collect", windows_path(wine, project), "evil.kicad_sch", cwd=folder)

    assert result.returncode == 0, result.stderr
    assert victim.read_bytes() == kept
    assert sorted(p.name for p in folder.iterdir()) == ["lumo_log.txt"]
    assert (wine.archive_folder / "evil.zip").is_file(), "the run went on"


@pytest.mark.parametrize("path", [";", ".;", "bin;C:\\windows"], ids=["empty", "dot", "relative"])
def test_a_library_in_the_current_folder_is_not_reached_through_path(wine, path):
    # The project folder, the current folder of a plugin KiCad starts, holds
    # a decoy nng.dll; PATH begins with an element that stands for it.
    assert PLANTED.exists(), f"no planted_library.dll at {PLANTED}"
    here = wine.work / "project"
    (here / "bin").mkdir(parents=True)
    for folder in (here, here / "bin"):
        shutil.copy2(PLANTED, folder / "nng.dll")

    result = wine.run("--verbose", env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9", "WINEPATH": path},
                      cwd=here)

    assert result.returncode != 77, "the decoy was loaded"
    assert not (here / PLANTED_MARK).exists() and not (here / "bin" / PLANTED_MARK).exists()
    assert result.results == ["nng.dll could not be loaded."], result.log


@contextlib.contextmanager
def relayed(session, calls):
    """Wine's relay trace also of `calls` for the runs inside the block."""
    def include(value):
        session.wine(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                      "/t", "REG_SZ", "/d", value, "/f"], timeout=120)
    include(RELAYED + ";" + calls)
    try:
        yield
    finally:
        include(RELAYED)


OPEN_AS_ITSELF = 0x00200000 | 0x02000000  # FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS


def test_each_folder_of_a_reference_is_opened_as_itself_before_the_file(wine):
    """A reference share/deep/x.kicad_sch through the folder link share: each
    folder on the way is opened as itself (not followed) and its reparse tag
    read before the file is opened. Wine shows no Unix link as a reparse
    point, so here the link passes as a folder and the file below it is
    opened; what Windows then does (the name surrogate stops the reference,
    listed as not a KiCad file, the file never opened) cannot be shown under
    Wine and is the decision the unit tests check with a table of tags."""
    project = write_files(wine.work / "linked" / "proj", {
        "top.kicad_sch": schematic(["share/deep/x.kicad_sch"]), "top.kicad_pro": "{}\n"})
    write_files(wine.work / "linked" / "elsewhere", {"deep/x.kicad_sch": schematic()})
    (project / "share").symlink_to(wine.work / "linked" / "elsewhere")

    with relayed(wine.session, "kernel32.CreateFileW;kernelbase.CreateFileW"):
        result = wine.run("--collect", windows_path(wine, project), "top.kicad_sch")

    assert result.returncode == 0, result.log
    opens = [(m[1].replace("\\\\", "\\"), int(m[2], 16)) for m in re.finditer(
        r'Call (?:KERNEL32|KERNELBASE|kernel32|kernelbase)\.CreateFileW\([0-9a-f]+ L"([^"]*)",'
        r'(?:[0-9a-f]+,){4}([0-9a-f]+),', result.trace)]
    base = windows_path(wine, project)
    folders = [f"{base}\\share", f"{base}\\share\\deep"]
    sheet = f"{base}\\share\\deep\\x.kicad_sch"
    named = [path for path, _ in opens]
    assert sheet in named, opens
    before = opens[:named.index(sheet)]
    # Opened in order from the sheet's folder down, as themselves.
    assert [p for p, flags in before if p in folders and flags & OPEN_AS_ITSELF == OPEN_AS_ITSELF] \
        == folders, before
