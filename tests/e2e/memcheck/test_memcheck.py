"""The main paths of the Linux program under valgrind's memcheck: every run
must end with no memory error and no leak (definite, indirect or possible).
Slow, so not part of the native suite: tests/memcheck.sh runs it."""
import json
import re
import shutil
import time

import pytest

from harness import locations
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import status_reply
from standin_driver import schematic

EXAMPLE = locations.REPO / "examples" / "amp"
SUPPRESSIONS = locations.REPO / "tests" / "memcheck.supp"
NO_PROXY = {k: None for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy")}

if shutil.which("valgrind") is None:
    pytest.skip("needs valgrind", allow_module_level=True)


@pytest.fixture
def memcheck(native, tmp_path):
    logs = []

    def prefix():
        log = tmp_path / f"memcheck{len(logs)}.txt"
        logs.append(log)
        # --fair-sched: nng's reaper waits by spinning, and valgrind's default
        # lock lets a spinning thread starve the one it waits for (a close
        # then took minutes in some runs).
        return ("valgrind", "--quiet", "--error-exitcode=99", "--fair-sched=yes",
                "--leak-check=full",
                "--show-leak-kinds=definite,indirect,possible",
                "--errors-for-leak-kinds=definite,indirect,possible",
                "--child-silent-after-fork=yes", f"--suppressions={SUPPRESSIONS}",
                f"--log-file={log}")

    yield prefix
    for log in logs:
        text = log.read_text() if log.exists() else "(no log)"
        assert not re.search(r"==\d+== \S", text), f"memcheck found something:\n{text}"


@pytest.fixture
def project(native):
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(EXAMPLE / "amp.kicad_pro")]}))
    stored = native.config / "Brivanel" / "lumo_user.json"
    stored.parent.mkdir(parents=True)
    stored.write_text(json.dumps({"email": "ann.lee@example.com", "accepted": True}))
    return native


def run(native, prefix, *args, env=None):
    result = native.run(*args, env={**NO_PROXY, **(env or {})}, prefix=prefix, timeout=300)
    assert result.returncode != 99, result.stderr
    return result


def kicad_with_amp(kicad):  # noqa: F811
    return kicad({"status": 1, "documents": [schematic(str(EXAMPLE / "amp.kicad_sch"))]},
                 {"status": 1}).url


@pytest.mark.parametrize("reply", [None, status_reply(500, {"error": "down"})],
                         ids=["staged", "upload failed"])
def test_interactive_run(project, kicad, staging, memcheck, reply):  # noqa: F811
    if reply:
        staging.reply(reply)
    result = run(project, memcheck(), env={"KICAD_API_SOCKET": kicad_with_amp(kicad)})
    assert result.returncode == 0, result.log
    assert ("UPLOAD FAILED" if reply else "\nSTAGED\n") in result.results[0]
    time.sleep(0.5)  # the detached helpers finish


def test_interactive_run_against_a_silent_kicad(project, kicad, memcheck):  # noqa: F811
    url = kicad({"kind": "SILENCE"}).url
    result = run(project, memcheck(), env={"KICAD_API_SOCKET": url})
    assert result.results == ["IPC failed: Timed out"]


def test_started_outside_kicad(project, memcheck):
    result = run(project, memcheck())
    assert result.returncode == 1 and len(result.results) == 1


def test_collect_and_stage(project, staging, memcheck):  # noqa: F811
    result = run(project, memcheck(), "--collect", str(EXAMPLE), "amp.kicad_sch")
    assert result.returncode == 0, result.log
    result = run(project, memcheck(), "--stage", str(project.archive_folder / "amp.zip"))
    assert result.returncode == 0, result.log
    assert len(staging.uploads) == 1


def test_settings_without_a_terminal(project, memcheck):
    result = run(project, memcheck(), "--settings")
    assert result.returncode == 1
