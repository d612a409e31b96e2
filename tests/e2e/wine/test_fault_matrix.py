"""The faults of the interactive run that belong to Windows, under Wine: the
upload through WinHTTP (a refused connection, a certificate that does not
verify, a connection closed or reset during the upload) and the entry names
that GetFullPathNameW's rules give to sheets named with Windows paths. As in
the native matrix, each fault ends with its message and exit code, the
archive stays whole for a manual upload and the stored e-mail is kept; the
other faults run the same core and are in tests/e2e/native/test_fault_matrix.py."""
import getpass
import random
import re
import shutil
import zipfile

import pytest

from kicad_fixture import kicad  # noqa: F401
from staging_fixture import TEST_PORT, ResettingServer, staging, staging_certs  # noqa: F401
from staging_standin import closed_reply
from harness import runlog

USER = getpass.getuser()
PROJECT = f"C:\\users\\{USER}\\Documents\\KiCad\\amp"
ARCHIVE = f"C:\\users\\{USER}\\Temp\\brivanel\\amp.zip"
ADDRESS = "ann.lee@example.com"
EARLIER = b"PK\x05\x06" + b"\x00" * 18
HIERARCHY = ["amp.kicad_sch", "sub/tone.kicad_sch", "channel.kicad_sch", "power.kicad_sch"]
REVEALED = ("The archive is selected in Explorer and its path is on the\n"
            "clipboard, so it can still be uploaded by hand.\n")


@pytest.fixture
def world(wine, kicad, nng_dll):  # noqa: F811
    """lumo.exe with KiCad's DLLs, the example project open in the KiCad
    stand-in, an archive of an earlier run and a stored e-mail."""
    folder = wine.open_example_project(nng_dll, PROJECT, email=ADDRESS)
    wine.archive_folder.mkdir(parents=True, exist_ok=True)
    (wine.archive_folder / "amp.zip").write_bytes(EARLIER)
    wine.kicad = kicad
    wine.project = folder
    wine.stored = wine.appdata / "Brivanel" / "lumo_user.json"
    wine.stored_bytes = wine.stored.read_bytes()
    return wine


def run(world):
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": PROJECT}}
    url = world.kicad({"status": 1, "documents": [document]}, {"status": 1}).url
    return world.run(env={"KICAD_API_SOCKET": url}, pattern="^Brivanel$", timeout=180)


def assert_upload_failed(world, result, error_pattern):
    assert result.returncode == 0
    report, = result.results
    tail = report.split("\nUPLOAD FAILED\n  ", 1)[1]
    assert re.fullmatch(error_pattern + r"\n\n" + re.escape(REVEALED), tail), tail
    # The new archive is whole, nothing half-written lies beside it, and
    # the stored address is as it was.
    assert sorted(p.name for p in world.archive_folder.iterdir()) == ["amp.zip"]
    with zipfile.ZipFile(world.archive_folder / "amp.zip") as z:
        assert z.testzip() is None
        assert z.namelist()[:4] == HIERARCHY
    assert world.stored.read_bytes() == world.stored_bytes
    assert result.boxes == []


@pytest.mark.parametrize("cert", ["untrusted", "otherhost"])
def test_certificate_that_does_not_verify(world, staging, cert):  # noqa: F811
    staging.use_cert(cert)
    result = run(world)
    assert_upload_failed(world, result, re.escape("request failed (WinHTTP error 12157)"))
    assert staging.uploads == []


def test_refused_connection(world, staging_certs):  # noqa: F811
    result = run(world)
    assert_upload_failed(world, result, re.escape("request failed (WinHTTP error 12029)"))


def test_connection_closed_before_the_reply(world, staging):  # noqa: F811
    staging.reply(closed_reply())
    result = run(world)
    assert_upload_failed(world, result, re.escape("request failed (WinHTTP error 12152)"))
    assert len(staging.uploads) == 1


def test_connection_reset_during_the_upload(world, staging_certs):  # noqa: F811
    # A sheet of 4 MiB that does not compress keeps the body on its way.
    (world.project / "big.kicad_sch").write_bytes(b"(kicad_sch)\n" + random.Random(3).randbytes(4 * 1024 * 1024))
    root = world.project / "amp.kicad_sch"
    text = root.read_text(encoding="utf-8")
    end = text.rindex(")")  # in the schematic's own list, where KiCad reads sheet blocks
    root.write_text(text[:end] + '(sheet (property "Sheetfile" "big.kicad_sch"))\n' + text[end:],
                    encoding="utf-8")
    server = ResettingServer(staging_certs, TEST_PORT)
    try:
        result = run(world)
    finally:
        server.close()
    assert len(server.heads) == 1 and server.heads[0].startswith(b"POST /stage HTTP/1.1\r\n")
    assert result.returncode == 0
    report, = result.results
    # Wine passes the socket's own reset (10054) through where Windows says
    # 12030; either way the number stands in the text.
    assert re.search(r"\nUPLOAD FAILED\n  request failed \(WinHTTP error (10054|12030|12152)\)\n\n"
                     + re.escape(REVEALED) + "$", report), report[-300:]
    with zipfile.ZipFile(world.archive_folder / "amp.zip") as z:
        assert z.testzip() is None and "big.kicad_sch" in z.namelist(), report
    assert world.stored.read_bytes() == world.stored_bytes


# Entry names from Windows paths: parent steps, drive letters, UNC and
# device prefixes, trailing dots and blanks, both separators.
WINDOWS_VALUES = ["..\\..\\x.kicad_sch", "sub\\..\\..\\up.kicad_sch", "C:\\abs.kicad_sch",
                  "C:rel.kicad_sch", "\\\\server\\share\\u.kicad_sch", "\\\\?\\C:\\q.kicad_sch",
                  "sub\\...\\t.kicad_sch", "sub. \\d.kicad_sch", "sub/..\\../m.kicad_sch",
                  "\\lead.kicad_sch", "sub\\x.kicad_sch", "..", ".\\.", "sub\\..",
                  "C:\\users\\..\\..\\w.kicad_sch"]


def test_no_entry_name_leaves_the_folder(wine):
    # Every value above, and each target created where Windows resolves it
    # inside C:, so that the walk finds as many of them as it can.
    project = f"C:\\users\\{USER}\\Documents\\KiCad\\names\\p"
    host = wine.session.host_path(project)
    shutil.rmtree(host.parent, ignore_errors=True)
    host.mkdir(parents=True)
    blocks = "".join(f'(sheet (property "Sheetfile" "{v.replace(chr(92), chr(92) * 2)}"))\n'
                     for v in WINDOWS_VALUES)
    (host / "root.kicad_sch").write_text(f"(kicad_sch\n{blocks})\n")
    for relative in ["x.kicad_sch", "up.kicad_sch", "p/sub/t.kicad_sch", "p/sub/d.kicad_sch",
                     "m.kicad_sch", "p/sub/x.kicad_sch"]:
        target = host.parent.joinpath(*relative.split("/"))
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text("(kicad_sch)\n")
    for name in ["abs.kicad_sch", "lead.kicad_sch", "w.kicad_sch"]:
        (wine.session.drive_c / name).write_text("(kicad_sch)\n")
    try:
        result = wine.run("--collect", project, "root.kicad_sch", timeout=120)
        assert result.returncode == 0, result.log
        with zipfile.ZipFile(wine.archive_folder / "root.zip") as z:
            assert z.testzip() is None
            names = z.namelist()
    finally:
        for name in ["abs.kicad_sch", "lead.kicad_sch", "w.kicad_sch"]:
            (wine.session.drive_c / name).unlink(missing_ok=True)
    assert len(names) >= 4, names  # the walk did reach the sheets
    # Shares, device names and drive-relative values are never opened; a full
    # path on a drive is an outside sheet under its bare name.
    refused = [v for v in WINDOWS_VALUES if v.endswith(".kicad_sch") and
               (v.startswith("\\") or re.match(r"^[A-Za-z]:(?![\\/])", v))]
    assert (f"\n  {len(refused)} sheet reference(s) skipped (absolute or device path):\n"
            + "".join(f"    {runlog.quoted(v)}\n" for v in refused[:4])) in result.log[-1]
    assert {"abs.kicad_sch", "w.kicad_sch"} <= set(names), names
    unsafe = [n for n in names if n.startswith(("/", "\\")) or ".." in re.split(r"[\\/]", n)
              or re.match(r"^[A-Za-z]:", n)]
    assert unsafe == [], names
