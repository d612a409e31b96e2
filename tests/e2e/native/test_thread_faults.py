"""An exception on any of the program's threads ends in the crash report and
exit code 2, as one on the main thread does: the program is built with its
fault points armed (tests/tools/thread_fault.cpp), and the point named in
LUMO_FAULT_AT throws when a thread reaches it: a ZIP worker as it takes a
file, any thread as it deflates a piece of a large file, the upload's
thread as it starts."""
import json
import pathlib
import shutil
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness import locations  # noqa: E402
from kicad_project import large_sheet_project  # noqa: E402
from kicad_fixture import kicad  # noqa: E402,F401
from staging_fixture import staging, staging_certs  # noqa: E402,F401
from staging_standin import url_reply  # noqa: E402

CRASHED = "lumo CRASHED with exception code 0x20474343"
FAULTY = locations.NATIVE_BUILD / "lumo_thread_fault"
EXAMPLE = locations.REPO / "examples" / "amp"


@pytest.fixture
def faulty(native):
    assert FAULTY.exists(), f"no build of {FAULTY.name}"
    shutil.copy2(FAULTY, native.bin / FAULTY.name)
    return native.bin / FAULTY.name


@pytest.mark.parametrize("point, workers", [
    ("zip_worker", "3"), ("zip_piece", "1"), ("zip_piece", "4"), (None, "4"),
])
def test_a_fault_on_a_zip_thread_ends_in_the_crash_report(native, faulty, tmp_path, point,
                                                            workers):
    project = tmp_path / "big"
    root = large_sheet_project(project)
    env = {"LUMO_ZIP_WORKERS": workers, "LUMO_FAULT_AT": point}
    result = native.run("--collect", str(project), root, env=env, exe=faulty)
    if point is None:  # unarmed, the same program packs the project
        assert result.returncode == 0, result.log
        assert (native.archive_folder / "big.zip").exists()
        return
    assert result.returncode == 2, result.log
    assert result.log == [CRASHED]
    assert CRASHED in result.stderr
    assert not (native.archive_folder / "big.zip").exists()


def test_a_fault_on_the_upload_thread_ends_in_the_crash_report(native, faulty, kicad,  # noqa: F811
                                                               staging):  # noqa: F811
    project = native.home / "amp"
    shutil.copytree(EXAMPLE, project)
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(project / "amp.kicad_pro")]}))
    user = native.config / "Brivanel" / "lumo_user.json"
    user.parent.mkdir(parents=True)
    user.write_text(json.dumps({"email": "ann.lee@example.com", "accepted": True}))
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": str(project)}}
    peer = kicad({"status": 1, "documents": [document]}, {"status": 1})
    staging.reply(url_reply("https://staging.example.test/session/1"))

    result = native.run(exe=faulty, env={"KICAD_API_SOCKET": peer.url,
                                         "LUMO_FAULT_AT": "upload_thread",
                                         "https_proxy": None, "HTTPS_PROXY": None})
    assert result.returncode == 2, result.log
    assert result.log == ["started", CRASHED]
    assert staging.uploads == []
    assert native.opened() == []
