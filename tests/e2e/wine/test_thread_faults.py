"""lumo.exe with its fault points armed (tests/tools/thread_fault.cpp), under
Wine: an exception on a ZIP worker, on a thread deflating a piece of a large
file, on the upload's thread or on the thread of the WinHTTP request ends
in the crash report's box and exit code 2, where MinGW's runtime would
otherwise end the process through std::terminate (exit code 3, no box)."""
import getpass
import pathlib
import shutil
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness import locations  # noqa: E402
from kicad_project import large_sheet_project  # noqa: E402
from zip_check import check_archive  # noqa: E402
from kicad_fixture import kicad  # noqa: E402,F401
from staging_fixture import staging, staging_certs  # noqa: E402,F401
from staging_standin import url_reply  # noqa: E402

CRASHED = "lumo CRASHED with exception code 0x20474343"
FAULTY = locations.WIN_BUILD / "lumo_thread_fault.exe"
FAULTY_WIN = r"C:\Program Files\KiCad\10.0\bin\lumo_thread_fault.exe"
PROJECT = f"C:\\users\\{getpass.getuser()}\\Documents\\KiCad\\amp"
MB_ICONERROR = 0x10


def windows_path(wine, path):
    relative = path.relative_to(wine.session.drive_c)
    return "C:\\" + "\\".join(relative.parts)


@pytest.fixture
def faulty(wine):
    assert FAULTY.exists(), f"no build of {FAULTY.name}"
    shutil.copy2(FAULTY, wine.bin / FAULTY.name)
    wine.add_dll(locations.ZLIB_DLL)
    return wine


def assert_crash_report(result):
    assert result.returncode == 2, (result.log, result.stderr[-2000:])
    assert [(b.text, b.style) for b in result.boxes] == [(CRASHED, MB_ICONERROR)]
    assert result.log[-1] == CRASHED


@pytest.mark.parametrize("point, workers", [("zip_worker", "3"), ("zip_piece", "4"), (None, "4")])
def test_a_fault_on_a_zip_thread_ends_in_the_crash_report(faulty, point, workers):
    project = faulty.work / "big"
    root = large_sheet_project(project)
    result = faulty.run("--collect", windows_path(faulty, project), root, exe=FAULTY_WIN,
                        env={"LUMO_ZIP_WORKERS": workers, "LUMO_FAULT_AT": point})
    if point is None:
        # Unarmed, the same program packs the project, the large sheet in
        # pieces whose CRCs zlib combines: with Wine's zlib1.dll and with the
        # MinGW build beside the program.
        expected = [(n, (project / n).read_bytes()) for n in (root, "sub.kicad_sch")]
        assert result.returncode == 0, result.log
        check_archive(faulty.archive_folder / "big.zip", expected)
        result = faulty.run("--collect", windows_path(faulty, project), root, exe=FAULTY_WIN,
                            env={"LUMO_ZIP_WORKERS": workers,
                                 "WINEDLLOVERRIDES": "mscoree,mshtml=;zlib1=n,b"})
        assert result.returncode == 0, result.log
        check_archive(faulty.archive_folder / "big.zip", expected)
        return
    assert_crash_report(result)
    assert result.log == [CRASHED]


@pytest.mark.parametrize("point", ["upload_thread", "request_thread"])
def test_a_fault_on_an_upload_thread_ends_in_the_crash_report(faulty, nng_dll, kicad,  # noqa: F811
                                                              staging, point):  # noqa: F811
    faulty.open_example_project(nng_dll, PROJECT, email="ann.lee@example.com")
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": PROJECT}}
    peer = kicad({"status": 1, "documents": [document]}, {"status": 1})
    staging.reply(url_reply("https://staging.example.test/session/1"))
    result = faulty.run(exe=FAULTY_WIN, timeout=120,
                        env={"KICAD_API_SOCKET": peer.url, "LUMO_FAULT_AT": point})
    assert_crash_report(result)
    assert result.log == ["started", CRASHED]
    assert staging.uploads == []
    assert faulty.opened() == []
