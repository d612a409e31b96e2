"""Replacing the archive while another program holds the earlier one open
without delete sharing, as Explorer's preview, a virus scanner or the search
indexer may. file_holder.exe holds it from the moment lumo.exe's new archive
appears beside it: for half a second the move is tried again until it
succeeds; for three seconds it fails, the earlier archive stays whole and the
run log names the operation, the path and the Windows error."""
import pathlib
import re
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness import locations, runlog  # noqa: E402
from harness.wine import wait_for  # noqa: E402
from kicad_project import demo_project, schematic, write_files  # noqa: E402
from zip_check import check_archive  # noqa: E402

FILE_HOLDER = locations.WIN_BUILD / "file_holder.exe"
FAILURE = re.compile(r"MoveFileExW failed with Windows error (\d+):\n  (.*)", re.S)


def windows_path(wine, path):
    relative = pathlib.Path(path).relative_to(wine.session.drive_c)
    return "C:\\" + "\\".join(relative.parts)


def hold(wine, archive, milliseconds):
    """Starts file_holder.exe on `archive` and waits until it holds it."""
    ready = wine.work / "held"
    ready.unlink(missing_ok=True)
    holder = subprocess.Popen(["wine", str(FILE_HOLDER), windows_path(wine, archive), str(milliseconds),
                               windows_path(wine, ready)], env=wine.session.env, cwd=wine.work,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert wait_for(ready.exists, timeout=30), "file_holder.exe did not take the archive"
    return holder


@pytest.fixture
def staged(wine):
    """A first archive of the demo project, and the project changed since,
    so that the next archive differs from it."""
    assert FILE_HOLDER.exists(), f"no file_holder.exe at {FILE_HOLDER}"
    project = wine.work / "demo"
    first = demo_project(project)
    assert wine.run("--collect", windows_path(wine, project), "top.kicad_sch").returncode == 0
    (wine.work / "lumo_log.txt").unlink()
    archive = wine.archive_folder / "top.zip"
    check_archive(archive, first)
    write_files(project, {"power.kicad_sch": schematic(padding=9)})
    second = [(name, (project / name).read_bytes()) for name, _ in first]
    return project, archive, first, second


@pytest.mark.parametrize("held_ms, replaced", [(500, True), (3000, False)], ids=["half-a-second", "three-seconds"])
def test_a_held_archive_is_replaced_once_it_is_let_go(wine, staged, held_ms, replaced):
    project, archive, first, second = staged
    holder = hold(wine, archive, held_ms)
    started = time.monotonic()

    # --verbose: the Windows error number is a diagnostic line in the outcome's entry.
    result = wine.run("--collect", windows_path(wine, project), "top.kicad_sch", "--verbose")

    elapsed = time.monotonic() - started
    holder_code = holder.wait(timeout=60)
    entries = result.log
    failures = [FAILURE.fullmatch(line) for line in runlog.diagnostics(entries)
                if FAILURE.fullmatch(line)]
    if replaced:
        assert result.returncode == 0, result.log
        assert failures == [], result.log
        assert entries[0].startswith("COLLECT OK")
        check_archive(archive, second)
    else:
        assert result.returncode == 1, result.log
        [failure] = failures
        # ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION, as the system says it.
        assert failure.group(1) in ("5", "32"), failure.group(0)
        assert failure.group(2) == windows_path(wine, archive)
        [report] = [entry for entry in entries if entry.startswith("COLLECT")]
        assert report.startswith("COLLECT FAILED") and "zip failed: could not create" in report, report
        assert elapsed >= 1.0
        check_archive(archive, first)  # the earlier archive is whole
        assert list(wine.archive_folder.glob("*.tmp")) == []
    assert holder_code == 0, "file_holder.exe never saw the new archive beside the old one"
