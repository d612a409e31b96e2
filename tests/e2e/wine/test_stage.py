"""Stage mode of lumo.exe under Wine: the upload over WinHTTP against the
staging stand-in, verified against the test CA in the system store."""
import io
import zipfile

import pytest

from harness import both_clients, runlog
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import url_reply

PAGE = "https://staging.example.test/session/9"
BIN = r"C:\Program Files\KiCad\10.0\bin"


def make_archive(path):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("board.kicad_sch", "(kicad_sch (version 20231120))\n" * 50)
    path.write_bytes(buffer.getvalue())
    return buffer.getvalue()


def windows_path(wine, path):
    """The C:\\ form of a path inside the prefix."""
    relative = path.relative_to(wine.session.drive_c)
    return "C:\\" + "\\".join(relative.parts)


def entry_of(result):
    assert len(result.log) == 1, result.log
    return result.log[0]


def test_stage_ok_logs_file_and_url_and_sends_no_email(wine, staging):
    stored = wine.appdata / "Brivanel"
    stored.mkdir(parents=True, exist_ok=True)
    (stored / "lumo_user.json").write_text('{\n  "email": "stored@example.test"\n}\n')
    archive = wine.work / "board.zip"
    data = make_archive(archive)
    staging.reply(url_reply(PAGE))

    result = wine.run("--stage", windows_path(wine, archive), env={"LC_ALL": "de_DE.UTF-8"})

    assert result.returncode == 0, result
    assert result.boxes == []
    assert entry_of(result) == f"STAGE OK\r\n  board.zip\r\n  {PAGE}"
    assert wine.opened() == []  # no browser, no file manager
    both_clients.check_staged_upload(staging.uploads[0], data, "board.zip", lang="de")


def test_query_part_of_the_stage_path_reaches_the_service(wine, staging):
    wine.write_config('{"stage_path": "/api/stage?src=kicad&v=/2"}')
    make_archive(wine.work / "b.zip")

    result = wine.run("--stage", "b.zip")

    assert result.returncode == 0, result
    assert staging.uploads[0].path == "/api/stage?src=kicad&v=/2"


def test_stage_without_path(wine):
    wine.write_config(None)
    result = wine.run("--stage")
    assert result.returncode == 1
    assert result.log == ["--stage needs <path_to_zip>"]
    assert result.boxes == []


def test_missing_configuration_is_a_two_line_entry(wine, staging):
    wine.write_config(None)
    make_archive(wine.work / "board.zip")

    result = wine.run("--stage", "board.zip")

    assert result.returncode == 1
    assert entry_of(result) == ("STAGE CONFIG ERROR: lumo.json not found beside lumo.exe:\n  "
                                f"{BIN}\\lumo.json")
    assert staging.connections == 0


@pytest.mark.parametrize("reply,error", both_clients.rows_for("wine", both_clients.stage_reply_failures()))
def test_reply_errors(wine, staging, reply, error):
    make_archive(wine.work / "board.zip")
    staging.reply(reply)

    result = wine.run("--stage", "board.zip")

    assert result.returncode == 1
    assert entry_of(result) == "STAGE FAILED: " + error
    assert len(staging.uploads) == 1


@pytest.mark.parametrize("content", [None, b"", "folder"], ids=["missing", "empty", "folder"])
def test_unreadable_archive_sends_nothing(wine, staging, content):
    if content == "folder":
        (wine.work / "board.zip").mkdir()
    elif content is not None:
        (wine.work / "board.zip").write_bytes(content)

    result = wine.run("--stage", "board.zip")

    assert result.returncode == 1
    assert result.log == ["STAGE FAILED: archive could not be re-read"]
    assert staging.connections == 0
    # A folder is refused by the system, not missing: with --verbose its error
    # follows the outcome in the same one entry.
    (wine.work / "lumo_log.txt").unlink()
    result = wine.run("--stage", "board.zip", "--verbose")
    assert len(result.log) == 1, result.log
    assert runlog.without_diagnostics(result.log[0]) == "STAGE FAILED: archive could not be re-read"
    failure = ["CreateFileW (read) failed with Windows error 5:\n  board.zip"] if content == "folder" else []
    assert runlog.diagnostics(result.log) == failure


@pytest.mark.parametrize("cert", ["untrusted", "otherhost"])
def test_certificate_that_does_not_verify_is_refused(wine, staging, cert):
    staging.use_cert(cert)
    make_archive(wine.work / "board.zip")

    result = wine.run("--stage", "board.zip")

    assert result.returncode == 1
    assert entry_of(result) == "STAGE FAILED: request failed (WinHTTP error 12157)"
    assert staging.connections >= 1
    assert staging.uploads == []


def test_refused_connection(wine, staging_certs):
    make_archive(wine.work / "board.zip")

    result = wine.run("--stage", "board.zip")

    assert result.returncode == 1
    assert entry_of(result) == "STAGE FAILED: request failed (WinHTTP error 12029)"


@pytest.mark.parametrize("length,error", [
    (1022, "request failed (WinHTTP error 12029)"),  # 1023 characters still parse
    (1100, "the stage endpoint is not a valid URL"),
])
def test_path_longer_than_the_url_parser_takes(wine, staging_certs, length, error):
    wine.write_config('{"stage_path": "/%s"}' % ("a" * length))
    make_archive(wine.work / "board.zip")

    result = wine.run("--stage", "board.zip")

    assert result.returncode == 1
    assert entry_of(result) == "STAGE FAILED: " + error
