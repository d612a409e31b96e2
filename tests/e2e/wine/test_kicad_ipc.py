"""lumo.exe under Wine against the native KiCad stand-in over tcp, with nng.dll
built from Debian's nng sources: where the library is looked for, the talk
with KiCad, and the single-line failures before a schematic is known."""
import shutil
import time

import pytest

from harness import locations
from kicad_fixture import kicad, unused_tcp_url  # noqa: F401
from standin_driver import GET_OPEN_DOCUMENTS, SAVE_DOCUMENT, schematic

DOC = "C:/Users/ann/amp/amp.kicad_sch"
MB_ICONERROR = 0x10


def add_library(source, folder, name="nng.dll"):
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(source, folder / name)


def install_elsewhere(wine):
    """A second copy of the program in C:\\lumo, outside KiCad's folder."""
    folder = wine.session.drive_c / "lumo"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    for name in ("lumo.exe", "lumo.json"):
        shutil.copy2(wine.bin / name, folder / name)
    shutil.copytree(wine.bin / "i18n", folder / "i18n")
    return folder, r"C:\lumo\lumo.exe"


def run_against(wine, url, token="", **kw):
    return wine.run(env={"KICAD_API_SOCKET": url, "KICAD_API_TOKEN": token}, **kw)


def assert_one_error_box(result, text):
    assert result.returncode == 1
    assert result.results == [text]
    assert len(result.boxes) == 1, result.boxes
    box = result.boxes[0]
    assert box.starts(text) and box.caption == "Brivanel"
    assert box.style & 0xF0 == MB_ICONERROR


def test_open_schematic_is_learned_and_saved(wine, kicad, nng_dll):
    add_library(nng_dll, wine.bin)
    standin = kicad({"status": 1, "documents": [schematic(DOC), schematic("C:/x/psu.kicad_sch")]},
                    {"status": 1})
    result = run_against(wine, standin.url, "tok-win-42")
    assert len(result.results) == 1, result.log
    assert result.results[0].startswith("SaveDocument: status=1  (saved)\n\n"
                                        "KiCad reports open schematic:\n  " + DOC + "\n\n")
    query, save = standin.records()
    for record in (query, save):
        assert record["parsed"] and record["canonical"], record
        assert record["token"] == "tok-win-42" and record["client_name"] == "lumo"
    assert query["type_url"] == GET_OPEN_DOCUMENTS and query["document_type"] == 1
    assert save["type_url"] == SAVE_DOCUMENT and save["saved_listed_index"] == 0


@pytest.mark.parametrize("library, replies, text", [
    (None, None, "nng.dll could not be loaded."),
    ("zlib", None, "nng.dll does not export the expected entry points."),
    ("nng", None, "nng_dial failed: Connection refused"),
    ("nng", [{"kind": "SILENCE"}], "IPC failed: Timed out"),
], ids=["no-library", "no-entry-points", "nobody-listening", "never-answers"])
def test_failure_shows_one_error_box(wine, kicad, nng_dll, library, replies, text):
    if library is not None:
        add_library(nng_dll if library == "nng" else locations.ZLIB_DLL, wine.bin)
    standin = kicad(*replies) if replies is not None else None
    started = time.monotonic()
    result = run_against(wine, standin.url if standin else unused_tcp_url())
    elapsed = time.monotonic() - started
    assert_one_error_box(result, text)
    if standin:
        assert [r["type_url"] for r in standin.records()] == [GET_OPEN_DOCUMENTS]
        assert elapsed >= 4.5


def test_status_1_without_a_document(wine, kicad, nng_dll):
    add_library(nng_dll, wine.bin)
    standin = kicad({"status": 1})
    result = run_against(wine, standin.url)
    assert_one_error_box(result, "KiCad reports open schematic:\n  (none)\n\n"
                                 "GetOpenDocuments status=1\n"
                                 "No schematic is open, so there is nothing to submit.")
    assert [r["type_url"] for r in standin.records()] == [GET_OPEN_DOCUMENTS]


# The program in C:\lumo, so that "beside the executable" and "KiCad's
# folder" are two places. A dial nobody answers shows which library loaded:
# a working nng reaches the dial, zlib posing as nng.dll stops before it.
@pytest.mark.parametrize("beside, in_kicad", [
    ("nng", "zlib"),
    (None, "nng"),
], ids=["beside-the-exe-wins", "kicad-folder-fallback"])
def test_where_nng_dll_is_looked_for(wine, nng_dll, beside, in_kicad):
    folder, exe = install_elsewhere(wine)
    sources = {"nng": nng_dll, "zlib": locations.ZLIB_DLL}
    if beside:
        add_library(sources[beside], folder)
    add_library(sources[in_kicad], wine.bin)
    wine.bin.joinpath("lumo.exe").unlink()
    result = run_against(wine, unused_tcp_url(), exe=exe)
    assert_one_error_box(result, "nng_dial failed: Connection refused")
