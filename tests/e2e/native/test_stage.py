"""Stage mode and the upload client of the Linux program (libcurl) against the
staging stand-in over real HTTPS with the test CA in the system store."""
import io
import os
import re
import subprocess
import zipfile

import pytest

from harness import both_clients, locations
from harness.namespaces import in_private_mounts
from staging_fixture import TEST_PORT, staging, staging_certs  # noqa: F401
from staging_standin import raw_reply, url_reply

PAGE = "https://staging.example.test/session/7?t=abc"
NO_PROXY = {"http_proxy": None, "https_proxy": None, "HTTPS_PROXY": None, "ALL_PROXY": None,
            "all_proxy": None}


def make_archive(path):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("board.kicad_sch", "(kicad_sch (version 20231120))\n" * 50)
        z.writestr("board.kicad_pro", "{}\n")
    path.write_bytes(buffer.getvalue())
    return buffer.getvalue()


def stage(native, archive, env=None):
    return native.run("--stage", str(archive), env={**NO_PROXY, **(env or {})})


def entry_of(result):
    assert len(result.log) == 1, result.log
    return result.log[0]


def test_stage_ok_logs_file_and_url_and_sends_language_but_no_email(native, staging):
    # A stored address exists: stage mode must neither read nor send it.
    stored = native.config / "Brivanel"
    stored.mkdir(parents=True)
    (stored / "lumo_user.json").write_text('{\n  "email": "stored@example.test"\n}\n')
    archive = native.work / "board.zip"
    data = make_archive(archive)
    staging.reply(url_reply(PAGE))

    result = stage(native, archive)

    assert result.returncode == 0, result
    assert entry_of(result) == f"STAGE OK\r\n  board.zip\r\n  {PAGE}"
    assert native.opened() == []  # no browser, no file manager
    assert len(staging.uploads) == 1
    both_clients.check_staged_upload(staging.uploads[0], data, "board.zip", lang="en")  # LANG=C


def test_configured_language_is_sent_lower_case(native, staging):
    native.write_config('{"stage_path": "/api/v2/stage?src=kicad", "lang": "DE"}')
    archive = native.work / "b.zip"
    make_archive(archive)

    result = stage(native, archive)

    assert result.returncode == 0, result
    assert staging.uploads[0].path == "/api/v2/stage?src=kicad"
    assert staging.uploads[0].field("lang") == "de"


def test_stage_without_path_reads_no_configuration(native):
    native.write_config(None)
    result = native.run("--stage")
    assert result.returncode == 1
    assert result.log == ["--stage needs <path_to_zip>"]


def test_missing_configuration_is_a_two_line_entry(native, staging):
    native.write_config(None)
    archive = native.work / "board.zip"
    make_archive(archive)

    result = stage(native, archive)

    assert result.returncode == 1
    assert entry_of(result) == ("STAGE CONFIG ERROR: lumo.json not found beside lumo.exe:\n  "
                                f"{native.bin / 'lumo.json'}")
    assert staging.connections == 0


def test_invalid_configuration_names_the_file(native, staging):
    native.write_config('{"stage_path": "https://elsewhere.test/stage"}')
    archive = native.work / "board.zip"
    make_archive(archive)

    result = stage(native, archive)

    assert result.returncode == 1
    assert entry_of(result) == ('STAGE CONFIG ERROR: lumo.json needs a relative "stage_path" such as'
                                f' "/stage":\n  {native.bin / "lumo.json"}')
    assert staging.connections == 0


PADDING = both_clients.STAGE_REPLY_PADDING


@pytest.mark.parametrize("reply,error", both_clients.rows_for("native", both_clients.stage_reply_failures()))
def test_reply_errors(native, staging, reply, error):
    archive = native.work / "board.zip"
    make_archive(archive)
    staging.reply(reply)

    result = stage(native, archive)

    assert result.returncode == 1
    assert entry_of(result) == "STAGE FAILED: " + error
    assert len(staging.uploads) == 1


def test_long_reply_with_early_url_still_succeeds(native, staging):
    archive = native.work / "board.zip"
    make_archive(archive)
    staging.reply(raw_reply(200, b'{"url": "https://early.test/x", ' + PADDING[1:] + b"}",
                            "application/json"))

    result = stage(native, archive)

    assert result.returncode == 0, result
    assert entry_of(result).endswith("\r\n  https://early.test/x")


@pytest.mark.parametrize("content", [None, b"", "folder", "pipe", "link"],
                         ids=["missing", "empty", "folder", "pipe", "link"])
def test_unreadable_archive_sends_nothing(native, staging, content):
    archive = native.work / "board.zip"
    if content == "folder":
        archive.mkdir()
    elif content == "pipe":
        os.mkfifo(archive)  # no writer: the upload must not wait for one
    elif content == "link":
        # A link in the archive's place is not followed, whatever it names.
        make_archive(native.work / "real.zip")
        archive.symlink_to(native.work / "real.zip")
    elif content is not None:
        archive.write_bytes(content)

    result = stage(native, archive)

    assert result.returncode == 1
    assert entry_of(result) == "STAGE FAILED: archive could not be re-read"
    assert staging.connections == 0


@pytest.mark.parametrize("cert", ["untrusted", "otherhost"])
def test_certificate_that_does_not_verify_is_refused(native, staging, cert):
    staging.use_cert(cert)
    archive = native.work / "board.zip"
    make_archive(archive)

    result = stage(native, archive)

    assert result.returncode == 1
    assert entry_of(result) == ("STAGE FAILED: request failed (libcurl error 60: "
                                "SSL peer certificate or SSH remote key was not OK)")
    assert staging.connections >= 1
    assert staging.uploads == []


def test_refused_connection(native, staging_certs):
    # No stand-in runs: nothing listens on the built-in service port.
    archive = native.work / "board.zip"
    make_archive(archive)

    result = stage(native, archive)

    assert result.returncode == 1
    assert entry_of(result) == ("STAGE FAILED: request failed (libcurl error 7: "
                                "Couldn't connect to server)")


def libcurl_hidden():
    """A prefix that runs the program in a mount namespace of its own in
    which libcurl.so.4 is an empty file."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    found = re.search(r"libcurl\.so\.4 \(libc6,x86-64\) => (\S+)", listing)
    assert found, "no libcurl.so.4 in the loader's cache"
    real = os.path.realpath(found.group(1))
    return in_private_mounts(f"mount --bind /dev/null '{real}'")


def test_without_libcurl_only_the_upload_fails(native):
    # libcurl is loaded on the first request, not at start.
    archive = native.work / "board.zip"
    make_archive(archive)
    project = native.work / "proj"
    project.mkdir()
    (project / "top.kicad_sch").write_text("(kicad_sch (version 20231120))\n")
    prefix = libcurl_hidden()

    collected = native.run("--collect", str(project), "top.kicad_sch", prefix=prefix)
    assert collected.returncode == 0, collected.log
    (native.work / "lumo_log.txt").unlink()
    result = native.run("--stage", str(archive), env=NO_PROXY, prefix=prefix)

    assert result.returncode == 1, result
    assert entry_of(result) == "STAGE FAILED: libcurl could not be loaded (libcurl.so.4)"


@pytest.mark.parametrize("length,uploads", [(1022, 1), (1100, 0)])
def test_path_longer_than_the_url_parser_takes(native, staging, length, uploads):
    # The Windows program's URL parser takes paths of up to 1023 characters.
    native.write_config('{"stage_path": "/%s"}' % ("a" * length))
    archive = native.work / "board.zip"
    make_archive(archive)

    result = stage(native, archive)

    assert staging.connections == uploads
    if uploads:
        assert result.returncode == 0, result
        assert staging.uploads[0].path == "/" + "a" * length
    else:
        assert result.returncode == 1
        assert entry_of(result) == "STAGE FAILED: the stage endpoint is not a valid URL"


def test_file_name_with_quote_and_line_breaks_stays_one_field(native, staging):
    name = 'x.zip"; name="email\r\n\r\nmallory@evil.test\r\n.zip'
    archive = native.work / name
    data = make_archive(archive)

    result = stage(native, archive)

    assert result.returncode == 0, result
    upload = staging.uploads[0]
    assert upload.defects == []
    assert upload.names == ["lang", "schematic"]
    assert upload.field("email") is None
    escaped = name.replace('"', "%22").replace("\r", "%0D").replace("\n", "%0A")
    assert upload.file.filename == escaped
    assert upload.file.payload == data
    assert entry_of(result) == f"STAGE OK\r\n  {name}\r\n  https://staging.example.test/session/42"


# The upload client called directly (stage mode never sends an e-mail).
PROBE = locations.NATIVE_BUILD / "stage_probe"


def probe(archive, email, lang, count=1, host=f"localhost:{TEST_PORT}"):
    assert PROBE.exists(), f"no stage_probe in {locations.NATIVE_BUILD}"
    proc = subprocess.run([str(PROBE), host, "/stage", str(archive), "b.zip", email, lang,
                           str(count)], capture_output=True, text=True, timeout=60,
                          env={"PATH": "/usr/bin:/bin"})
    return proc.returncode, proc.stdout.splitlines()


@pytest.mark.parametrize("email,lang", [("", ""), ("ada@example.test", ""), ("", "fr"),
                                        ("ada@example.test", "pt-br")])
def test_body_for_each_combination_parses_into_its_fields(tmp_path, staging, email, lang):
    archive = tmp_path / "b.zip"
    data = make_archive(archive)

    code, lines = probe(archive, email, lang)

    assert (code, lines) == (0, ["url https://staging.example.test/session/42"])
    upload = staging.uploads[0]
    assert upload.defects == []
    assert upload.names == [n for n, v in (("email", email), ("lang", lang)) if v] + ["schematic"]
    assert upload.field("email") == (email or None)
    assert upload.field("lang") == (lang or None)
    assert upload.file.payload == data
    assert upload.body == both_clients.expected_body(upload.boundary, data, "b.zip", email, lang)


def test_archive_larger_than_the_send_buffer_arrives_byte_for_byte(tmp_path, staging):
    # The file is sent in many pieces, the last one short.
    archive = tmp_path / "b.zip"
    data = os.urandom(3 * 1024 * 1024 + 4321)
    archive.write_bytes(data)

    code, lines = probe(archive, "ada@example.test", "de")

    assert (code, lines) == (0, ["url https://staging.example.test/session/42"])
    upload = staging.uploads[0]
    assert upload.body == both_clients.expected_body(upload.boundary, data, "b.zip", "ada@example.test", "de")


def test_two_uploads_from_one_process_differ_in_the_counter_only(tmp_path, staging):
    archive = tmp_path / "b.zip"
    make_archive(archive)

    code, lines = probe(archive, "", "en", count=2)

    assert code == 0, lines
    first, second = (u.boundary for u in staging.uploads)
    assert len(first) == len(second) == 24
    assert first[:16] == second[:16]
    assert first[16:] != second[16:]


def test_host_that_is_no_valid_url(tmp_path, staging):
    archive = tmp_path / "b.zip"
    make_archive(archive)

    code, lines = probe(archive, "", "en", host="localhost:99999999")

    assert (code, lines) == (1, ["error the stage endpoint is not a valid URL"])
    assert staging.connections == 0
