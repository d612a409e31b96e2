"""The Linux program as a process: dispatch, the run outside KiCad, the
crash guard and a log that cannot be written."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from harness import locations, runlog
from harness.both_clients import CRASH_CODES, english, rows_for
from harness.native import NativeInstall

CRASH_PROBE = locations.NATIVE_BUILD / "crash_probe"


def test_run_outside_kicad_reports_api_disabled(native):
    result = native.run()
    assert result.returncode == 1
    text = english("api_disabled")
    assert text in result.stderr
    assert result.log[0] == "started"
    assert result.results == [text]
    assert len(result.log) == 2


@pytest.mark.parametrize("args", [
    ["--Collect"], ["--collect=x"], ["--collectx", "a", "b"], ["--verbose", "--collect", "a", "b"],
    ["--STAGE", "x.zip"], ["settings"], ["--verbose"],
])
def test_only_an_exact_mode_word_in_first_place_selects_a_mode(native, args):
    result = native.run(*args)
    assert result.returncode == 1
    assert result.log[0] == "started", result.log
    assert result.results == [english("api_disabled")]


@pytest.mark.parametrize("args, usage", [
    (["--collect"], "--collect needs <project_dir> <root_sheet_filename>"),
    (["--collect", "only-folder"], "--collect needs <project_dir> <root_sheet_filename>"),
    (["--stage"], "--stage needs <path_to_zip>"),
])
def test_modes_without_their_arguments_log_usage(native, args, usage):
    result = native.run(*args)
    assert result.returncode == 1
    assert result.log == [usage]
    assert result.stderr == ""


def test_verbose_anywhere_still_dispatches_the_mode(native):
    result = native.run("--collect", "--verbose")
    assert result.returncode == 1
    assert result.log == ["--collect needs <project_dir> <root_sheet_filename>"]


@pytest.mark.parametrize("body, code", rows_for("native", CRASH_CODES))
def test_crash_guard_reports_and_exits_2(tmp_path, body, code):
    proc = subprocess.run([str(CRASH_PROBE), body], cwd=tmp_path, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=30)
    text = "lumo CRASHED with exception code " + code
    assert proc.returncode == 2
    assert runlog.read(tmp_path) == [text]
    assert text in proc.stderr.decode()


def test_guarded_body_that_returns_keeps_its_code(tmp_path):
    proc = subprocess.run([str(CRASH_PROBE), "ok"], cwd=tmp_path, capture_output=True, timeout=30)
    assert proc.returncode == 0
    assert not (tmp_path / "lumo_log.txt").exists()


def test_unopenable_log_still_reports_and_exits(native):
    # A folder where the log file should be cannot be opened for appending.
    (native.work / "lumo_log.txt").mkdir()
    result = native.run()
    assert result.returncode == 1
    assert english("api_disabled") in result.stderr


@pytest.mark.skipif(shutil.which("setpriv") is None, reason="needs setpriv")
def test_read_only_log_file_still_reports_and_exits():
    # Root ignores file modes, so the program runs as nobody here, in a tree
    # that nobody can read.
    root = pathlib.Path(tempfile.mkdtemp(prefix="lumo-ro-"))
    try:
        native = NativeInstall(root)
        for folder in [root, *root.rglob("*")]:
            folder.chmod(0o755 if folder.is_dir() or folder == native.exe else 0o644)
        log = native.work / "lumo_log.txt"
        log.write_bytes(b"[00:00:00] earlier\r\n")
        log.chmod(0o444)
        result = native.run(prefix=["setpriv", "--reuid=nobody", "--regid=nogroup",
                                    "--clear-groups", "--"])
        assert result.returncode == 1
        assert english("api_disabled") in result.stderr
        assert log.read_bytes() == b"[00:00:00] earlier\r\n"
    finally:
        shutil.rmtree(root, ignore_errors=True)
