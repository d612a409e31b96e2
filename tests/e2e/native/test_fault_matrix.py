"""The fault matrix of the interactive run: each fault of KiCad, the service,
the disk and the input files, one row each, through the whole program (the
KiCad stand-in, kicad.json, the sheet walk, the archive, the staging
stand-in over HTTPS). Every row ends with its message and exit code, leaves
no partial file behind and loses nothing stored before it: the archive of
an earlier run survives every fault that comes before a new archive is
whole, and the stored e-mail survives them all.

The single pieces have tests of their own (test_kicad_ipc, test_stage,
test_collect, ...); this suite is the view of the whole run."""
import base64
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import threading
import time
import zipfile

import pytest

from harness import locations, runlog
from harness.namespaces import in_private_mounts
from kicad_fixture import kicad, unused_tcp_url  # noqa: F401
from staging_fixture import TEST_PORT, ResettingServer, staging, staging_certs  # noqa: F401
from staging_standin import raw_reply, status_reply
from standin_driver import schematic

EXAMPLE = locations.REPO / "examples" / "amp"
HIERARCHY = ["amp.kicad_sch", "sub/tone.kicad_sch", "channel.kicad_sch", "power.kicad_sch"]
PROJECT_FILES = ["amp.kicad_dru", "amp.kicad_pro"]
ADDRESS = "ann.lee@example.com"
EARLIER = b"PK\x05\x06" + b"\x00" * 18  # the archive an earlier run left (an empty one)
PAGE = "https://staging.example.test/session/42"
NO_PROXY = {k: None for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                              "all_proxy", "no_proxy", "NO_PROXY")}
NO_SCHEMATIC = "No schematic is open, so there is nothing to submit."
# No display, so the real xclip ends with 1 ("Can't open display") and the
# path stands in the report instead of on the clipboard.
REVEALED = "The archive's folder is open, so it can still be uploaded by hand:\n  {archive}\n"
CONFIG_REVEALED = "\nThe archive's folder is open, so it can be uploaded by hand:\n  {archive}\n"
NOT_SHOWN = "\nthe question could not be shown\nCancelled - nothing was sent.\n"
STAGED_TAIL = ("\n\nOpening the browser.  Choose the Design-for-Test options and\n"
               "press Analyze there - that is what starts the job.\n")
CERT_REFUSED = ("request failed (libcurl error 60: "
                "SSL peer certificate or SSH remote key was not OK)")
BIG = 40 * 1024 * 1024


def add_sheet(root_sheet, value):
    """Adds a sheet block naming `value` to the schematic's own list, where
    KiCad reads sheet blocks."""
    text = root_sheet.read_text(encoding="utf-8")
    end = text.rindex(")")
    root_sheet.write_text(text[:end] + f'(sheet (property "Sheetfile" "{value}"))\n' + text[end:],
                          encoding="utf-8")


def snapshot(folder):
    return {str(p.relative_to(folder)): p.read_bytes() if p.is_file() else None
            for p in sorted(folder.rglob("*"))}


class World:
    """An installed program, the example project open in the KiCad stand-in,
    and what earlier runs left: an archive and a stored e-mail."""

    def __init__(self, native, tmp_path, kicad):  # noqa: F811
        self.native = native
        self.kicad = kicad
        self.project = tmp_path / "amp"
        shutil.copytree(EXAMPLE, self.project)
        self.root_sheet = self.project / "amp.kicad_sch"
        self.kicad_json = native.config / "kicad" / "10.0" / "kicad.json"
        self.kicad_json.parent.mkdir(parents=True)
        self.kicad_json.write_text(json.dumps(
            {"open_projects": [str(self.project / "amp.kicad_pro")]}, indent=2))
        self.settings = native.config / "Brivanel" / "lumo_user.json"
        self.settings.parent.mkdir(parents=True)
        self.settings.write_text(json.dumps({"email": ADDRESS, "accepted": True}))
        self.stored = self.settings.read_bytes()
        self.archive = native.archive_folder / "amp.zip"
        self.archive.parent.mkdir(parents=True, mode=0o700)  # as the program makes it
        self.archive.write_bytes(EARLIER)
        self.files = None  # the project as it stands before the run

    def open_in_kicad(self, *replies):
        if not replies:
            replies = ({"status": 1, "documents": [schematic(str(self.root_sheet))]},
                       {"status": 1})
        return self.kicad(*replies).url

    def run(self, url=None, env=None, prefix=(), args=(), timeout=120):
        self.files = snapshot(self.project)
        if url is None:
            url = self.open_in_kicad()
        extra = {"KICAD_API_SOCKET": url, **NO_PROXY, **(env or {})}
        return self.native.run(*args, env=extra, prefix=prefix, timeout=timeout)

    def report(self, result):
        assert len(result.results) == 1, result.log
        return result.results[0]

    def assert_nothing_lost(self, staged, names=None):
        """No partial file anywhere, the stored e-mail as it was, and the
        earlier archive either untouched or replaced by a whole new one."""
        assert self.settings.read_bytes() == self.stored
        assert sorted(os.listdir(self.settings.parent)) == ["lumo_user.json"]
        assert sorted(os.listdir(self.native.tmp)) == [self.native.archive_folder.name]
        assert sorted(os.listdir(self.native.archive_folder)) == ["amp.zip"]
        assert snapshot(self.project) == self.files, "the run wrote into the project"
        if not staged:
            assert self.archive.read_bytes() == EARLIER
            return
        with zipfile.ZipFile(self.archive) as z:
            assert z.testzip() is None
            listed = z.namelist()
        expected = HIERARCHY if names is None else names
        assert listed[:len(expected)] == expected
        assert sorted(listed[len(expected):]) == PROJECT_FILES


@pytest.fixture
def world(native, tmp_path, kicad):  # noqa: F811
    return World(native, tmp_path, kicad)


def opened(native, count=1, timeout=5.0):
    """What the recording xdg-open got (it runs detached, after lumo)."""
    deadline = time.monotonic() + timeout
    while len(native.opened()) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return native.opened()


def read_only(*paths):
    """A prefix under which `paths` are read-only even for root."""
    binds = "; ".join(f'mount --bind "{p}" "{p}"; mount -o remount,bind,ro "{p}"' for p in paths)
    return in_private_mounts(binds)


def strace_open_fails(path, nth):
    """A prefix that makes the nth open of `path` fail with EACCES."""
    return ("strace", "-f", "-qq", "-o", "/dev/null", "-P", str(path), "-e", "trace=openat",
            "-e", f"inject=openat:error=EACCES:when={nth}")


def instrumented():
    return b"__asan_init" in locations.LUMO_BIN.read_bytes()


def memory_cap():
    # AddressSanitizer reserves far more address space than it uses.
    return () if instrumented() else ("prlimit", "--as=4000000000")


def memory_cap_env():
    if not instrumented():
        return {}
    return {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":malloc_limit_mb=4000"}


def traced():
    # LeakSanitizer cannot run under a tracer.
    if not instrumented():
        return {}
    return {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}


# KiCad: every way the talk can fail ends the run before anything is written.

class MidReplyPeer:
    """Speaks nng's TCP handshake as a REP socket, takes the request, starts
    a reply announced as 1000 bytes, sends 8 of them and closes; it accepts
    no second connection."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.url = f"tcp://127.0.0.1:{self.listener.getsockname()[1]}"
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        conn, _ = self.listener.accept()
        self.listener.close()
        with conn:
            conn.sendall(b"\x00SP\x00\x00\x31\x00\x00")  # SP, protocol 0x31 (rep0)
            header = self.read(conn, 16)  # the peer's handshake, then the frame length
            request = self.read(conn, struct.unpack(">Q", header[8:])[0])
            conn.sendall(struct.pack(">Q", 1000) + request[:4] + b"\x12\x02\x08\x01")
            time.sleep(0.2)

    @staticmethod
    def read(conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                break
            data += chunk
        return data


KICAD_ROWS = [
    ("refused", "refused", "nng_dial failed: Connection refused"),
    ("never answers", [{"kind": "SILENCE"}], "IPC failed: Timed out"),
    ("closes mid-reply", "mid-reply", "IPC failed: Timed out"),
    ("zero bytes", [{"kind": "EMPTY"}], "IPC failed: empty or implausible reply"),
    ("over 16 MiB", [{"kind": "OVERSIZE", "size": 16 * 1024 * 1024 + 1, "status": 1}],
     "IPC failed: empty or implausible reply"),
]


@pytest.mark.parametrize("replies, text", [r[1:] for r in KICAD_ROWS],
                         ids=[r[0] for r in KICAD_ROWS])
def test_kicad_transport_fault(world, replies, text):
    if replies == "refused":
        url = unused_tcp_url()
    elif replies == "mid-reply":
        url = MidReplyPeer().url
    else:
        url = world.open_in_kicad(*replies)
    result = world.run(url)
    assert result.returncode == 1
    assert result.results == [text]
    assert result.stderr == f"Brivanel (error):\n{text}\n"
    world.assert_nothing_lost(staged=False)


GARBAGE = base64.b64encode(random.Random(7).randbytes(3000)).decode()


@pytest.mark.parametrize("reply, shown", [
    ({"kind": "RAW", "raw": GARBAGE}, "-1"),
    ({"documents": []}, "-1"),
    ({"status": 0}, "-1"),  # protobuf leaves a default 0 off the wire
    ({"status": 2}, "2"),
    ({"status": 5, "error_text": "no handler"}, "5"),
], ids=["garbage", "no status", "status 0", "status 2", "status 5"])
def test_kicad_answer_without_a_schematic(world, reply, shown):
    # A listed document is still saved first; then the run stops.
    if "kind" not in reply:
        reply = {**reply, "documents": [schematic(str(world.root_sheet))]}
    url = world.open_in_kicad(reply, {"status": 1})
    result = world.run(url)
    assert result.returncode == 1
    assert world.report(result).endswith(f"GetOpenDocuments status={shown}\n{NO_SCHEMATIC}")
    world.assert_nothing_lost(staged=False)


@pytest.mark.parametrize("save, line", [
    ({"status": 0}, "SaveDocument: status=-1\n\n"),  # 0 is the default: off the wire
    ({"status": 3, "error_text": "busy"}, "SaveDocument: status=3\n  busy\n\n"),
    ({"status": 5}, "SaveDocument: status=5  (AS_UNHANDLED - eeschema has no handler)\n\n"),
    ({"documents": []}, "SaveDocument: status=-1\n\n"),
    ({"kind": "SILENCE"}, "SaveDocument: transport error - Timed out\n\n"),
], ids=["status 0", "status 3", "status 5", "no status", "never answers"])
def test_save_fault_is_reported_and_the_run_goes_on(world, staging, save, line):  # noqa: F811
    url = world.open_in_kicad({"status": 1, "documents": [schematic(str(world.root_sheet))]}, save)
    result = world.run(url)
    assert result.returncode == 0, result.log
    report = world.report(result)
    assert report.startswith(line + "KiCad reports open schematic:\n")
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    world.assert_nothing_lost(staged=True)


# The service: the archive is whole and stays, the upload fails, the user
# gets the archive and its path.

PADDING = b'{"pad": "' + b"p" * (2 * 1024 * 1024) + b'"'

SERVICE_ROWS = [
    ("500", status_reply(500, {"error": "storage is full"}),
     "server returned HTTP 500 - storage is full"),
    ("404", raw_reply(404, b"<html>Not Found</html>", "text/html"), "server returned HTTP 404"),
    ("200 without url", status_reply(200, {"page": "https://x.test/"}),
     'reply carried no url: {"page": "https://x.test/"}'),
    ("http url", status_reply(200, {"url": "http://staging.example.test/s/1"}),
     'reply carried no url: {"url": "http://staging.example.test/s/1"}'),
    ("over 1 MiB", raw_reply(200, PADDING + b', "url": "https://late.test/x"}', "application/json"),
     "reply carried no url: " + PADDING[:200].decode()),
    ("untrusted certificate", "untrusted", CERT_REFUSED),
    ("another host name", "otherhost", CERT_REFUSED),
]


def assert_upload_failed(world, result, error):
    assert result.returncode == 0, result.log
    report = world.report(result)
    revealed = REVEALED.format(archive=world.archive)
    assert report.endswith(f"\nUPLOAD FAILED\n  {error}\n\n{revealed}"), report[-400:]
    assert opened(world.native) == [str(world.archive.parent)]


@pytest.mark.parametrize("reply, error", [r[1:] for r in SERVICE_ROWS],
                         ids=[r[0] for r in SERVICE_ROWS])
def test_service_fault_leaves_the_archive_for_a_manual_upload(world, staging, reply,  # noqa: F811
                                                              error):
    if isinstance(reply, str):
        staging.use_cert(reply)
    else:
        staging.reply(reply)
    result = world.run()
    assert_upload_failed(world, result, error)
    world.assert_nothing_lost(staged=True)


def test_service_refusing_the_connection(world, staging_certs):  # noqa: F811
    result = world.run()
    assert_upload_failed(world, result,
                         "request failed (libcurl error 7: Couldn't connect to server)")
    world.assert_nothing_lost(staged=True)


def test_service_resetting_the_connection_during_the_upload(world, staging_certs):  # noqa: F811
    # A sheet of 4 MiB that does not compress keeps the body on its way.
    big = world.project / "big.kicad_sch"
    big.write_bytes(b"(kicad_sch)\n" + random.Random(3).randbytes(4 * 1024 * 1024))
    add_sheet(world.root_sheet, "big.kicad_sch")
    server = ResettingServer(staging_certs, TEST_PORT)
    try:
        result = world.run()
    finally:
        server.close()
    assert len(server.heads) == 1 and server.heads[0].startswith(b"POST /stage HTTP/1.1\r\n")
    assert result.returncode == 0, result.log
    report = world.report(result)
    failure = report.split("\nUPLOAD FAILED\n  ", 1)[1]
    # 55: the send failed; 56: the reset surfaced while waiting for the reply.
    assert failure.split(")\n\n", 1)[0] in (
        "request failed (libcurl error 55: Failed sending data to the peer",
        "request failed (libcurl error 56: Failure when receiving data from the peer"), failure
    assert failure.endswith(")\n\n" + REVEALED.format(archive=world.archive))
    world.assert_nothing_lost(staged=True, names=["amp.kicad_sch", "big.kicad_sch", *HIERARCHY[1:]])


# The disk.

def test_sheet_that_cannot_be_read_is_left_out(world, staging):  # noqa: F811
    result = world.run(prefix=strace_open_fails(world.project / "channel.kicad_sch", 1),
                       env=traced())
    assert result.returncode == 0, result.log
    assert "files to submit (5, sheet hierarchy followed):\n" in world.report(result)
    world.assert_nothing_lost(staged=True, names=["amp.kicad_sch", "sub/tone.kicad_sch",
                                                  "power.kicad_sch"])


def test_every_file_is_opened_once_and_packed_as_the_walk_read_it(world, staging):  # noqa: F811
    # The archive is made from the bytes the walk read: no thread opens a
    # file of the project again.
    files = [world.project / name for name in HIERARCHY + PROJECT_FILES]
    trace = world.native.root / "opens.txt"
    watched = [arg for path in files for arg in ("-P", str(path))]
    result = world.run(prefix=("strace", "-f", "-qq", "-o", str(trace), "-e", "trace=openat",
                               *watched), env=traced())
    assert result.returncode == 0, result.log
    opens = [line for line in trace.read_text().splitlines() if "openat(" in line]
    for path in files:
        assert sum(f'"{path}"' in line for line in opens) == 1, (path, opens)
    world.assert_nothing_lost(staged=True)


def test_working_folder_that_cannot_be_made(world, staging):  # noqa: F811
    shutil.rmtree(world.archive.parent)
    result = world.run(prefix=read_only(world.native.tmp))
    assert result.returncode == 1
    assert world.report(result).endswith("\nzip failed: could not create the archive")
    assert staging.connections == 0
    assert os.listdir(world.native.tmp) == []
    assert world.settings.read_bytes() == world.stored


def test_disk_full_while_the_archive_is_written(world, staging):  # noqa: F811
    # A temporary folder of 16 KiB that holds the earlier archive: the new
    # one (with a sheet of 64 KiB that does not compress) cannot fit.
    (world.project / "noise.kicad_sch").write_bytes(b"(kicad_sch)\n" + random.Random(5).randbytes(64 * 1024))
    add_sheet(world.root_sheet, "noise.kicad_sch")
    tmp, folder = world.native.tmp, world.archive.parent
    after, earlier = world.native.root / "after", world.native.root / "amp.zip"
    after.mkdir()
    shutil.copy2(world.archive, earlier)  # the mount hides the real folder
    prefix = in_private_mounts(f'mount -t tmpfs -o size=16k tmpfs "{tmp}"; mkdir -m 700 "{folder}"; '
                               f'cp -a "{earlier}" "{folder}/"; '
                               f'trap \'cp -a "{folder}/." "{after}/"\' EXIT')
    result = world.run(prefix=prefix)
    assert result.returncode == 1
    assert world.report(result).endswith("\nzip failed: short write to the archive")
    assert staging.connections == 0
    # What the full folder held when lumo ended: the earlier archive alone.
    assert sorted(os.listdir(after)) == ["amp.zip"]
    assert (after / "amp.zip").read_bytes() == EARLIER
    world.assert_nothing_lost(staged=False)


def test_read_only_log(world, staging):  # noqa: F811
    log = world.native.work / "lumo_log.txt"
    log.write_bytes(b"[00:00:00] earlier\r\n")
    result = world.run(args=("--verbose",), prefix=read_only(log))
    assert result.returncode == 0
    # Nothing could be logged; the box still shows the whole report.
    assert log.read_bytes() == b"[00:00:00] earlier\r\n"
    assert result.stderr.startswith("Brivanel (information):\nSaveDocument: status=1")
    assert result.stderr.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL + "\n")
    assert len(staging.uploads) == 1
    world.assert_nothing_lost(staged=True)


def run_in_terminal(world, answers, prefix=()):
    world.files = snapshot(world.project)
    result, shown = world.native.run_in_terminal(
        answers, env={"KICAD_API_SOCKET": world.open_in_kicad(), **NO_PROXY}, prefix=prefix)
    return result.returncode, result.results, shown


def test_read_only_settings_folder_on_first_use(world, staging):  # noqa: F811
    # Consent is given, but cannot be stored: the upload still goes out with
    # the address, and nothing half-written is left.
    world.settings.unlink()
    line = (ADDRESS + "\n").encode()
    code, results, shown = run_in_terminal(world, [line, line],
                                           prefix=read_only(world.settings.parent))
    assert code == 0, shown
    assert results[0].endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS
    assert os.listdir(world.settings.parent) == []


# The input files.

BINARY = bytes(b for b in random.Random(11).randbytes(4096) if b not in b'"\\')
RELEASE = (locations.REPO / "resources" / "lumo.json").read_bytes()
STAGE_PATH_MISSING = 'lumo.json needs a relative "stage_path" such as "/stage":\n  '


@pytest.mark.parametrize("content", [
    b"", RELEASE[:10], BINARY, b" " * BIG + RELEASE,
], ids=["empty", "truncated", "binary", "very large"])
def test_tool_configuration_input(world, staging, content):  # noqa: F811
    (world.native.bin / "lumo.json").write_bytes(content)
    result = world.run()
    assert result.returncode == 0, result.log
    report = world.report(result)
    if content.endswith(RELEASE):
        assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    else:
        assert report.endswith("\nCONFIGURATION MISSING\n  " + STAGE_PATH_MISSING +
                               str(world.native.bin / "lumo.json") + "\n" +
                               CONFIG_REVEALED.format(archive=world.archive))
        assert staging.connections == 0
    world.assert_nothing_lost(staged=True)


@pytest.mark.parametrize("case", ["empty", "truncated", "binary", "very large"])
def test_kicad_settings_input(world, staging, case):  # noqa: F811
    listed = json.dumps({"open_projects": [str(world.project / "amp.kicad_pro")]})
    content = {"empty": b"",
               # Cut inside the path: the one entry names the folder above.
               "truncated": listed[:listed.index("/amp/amp.kicad_pro") + 3].encode(),
               "binary": BINARY,
               "very large": b'{"pad": "' + b"x" * BIG + b'", ' + listed[1:].encode()}[case]
    world.kicad_json.write_bytes(content)
    result = world.run()
    report = world.report(result)
    if case in ("empty", "binary"):
        assert result.returncode == 1
        assert "open_projects (0):\n" in report
        assert report.endswith("The user would be asked to pick the project here.")
        assert staging.connections == 0
        world.assert_nothing_lost(staged=False)
        return
    assert result.returncode == 0, report
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    if case == "very large":
        world.assert_nothing_lost(staged=True)
        return
    # The one entry left is taken as it stands: its folder is the one above
    # the project, so the sheets keep the project's folder in their names,
    # no project file is found, and the archive is named after the cut name.
    assert "(stem did not match; only one project open, using it)" in report
    with zipfile.ZipFile(world.archive.parent / "am.zip") as z:
        assert z.namelist() == ["amp/" + name for name in HIERARCHY]
    assert sorted(os.listdir(world.archive.parent)) == ["am.zip", "amp.zip"]
    assert world.archive.read_bytes() == EARLIER
    assert world.settings.read_bytes() == world.stored


@pytest.mark.parametrize("case", ["empty", "truncated", "binary", "very large"])
def test_catalogue_input(world, case):
    catalogue = world.native.bin / "i18n" / "lumo_en.txt"
    text = catalogue.read_bytes()
    line = next(l for l in text.splitlines() if l.startswith(b"api_disabled="))
    cut = text.index(b" so it cannot", text.index(line))  # the file ends inside the text
    content = {"empty": b"", "truncated": text[:cut], "binary": BINARY,
               "very large": b"; " + b"x" * BIG + b"\n" + text}[case]
    catalogue.write_bytes(content)
    result = world.run(url="")  # started outside KiCad: the catalogue's message
    assert result.returncode == 1
    text_of = line[len("api_disabled="):].decode()
    expected = {"empty": "api_disabled", "binary": "api_disabled",
                "truncated": text_of[:text_of.index(" so it cannot")],
                "very large": text_of.replace("\\n", "\n")}[case]
    assert result.results == [expected]
    world.assert_nothing_lost(staged=False)


def test_unreadable_catalogue_does_not_stop_an_upload(world, staging):  # noqa: F811
    (world.native.bin / "i18n" / "lumo_en.txt").write_bytes(BINARY)
    result = world.run()
    assert result.returncode == 0
    assert world.report(result).endswith("language: site=en  dialog=en\n\nSTAGED\n  " + PAGE +
                                         STAGED_TAIL)
    world.assert_nothing_lost(staged=True)


@pytest.mark.parametrize("case", ["empty", "truncated", "binary", "very large"])
def test_schematic_input(world, staging, case):  # noqa: F811
    text = world.root_sheet.read_bytes()
    cut = text.index(b'"channel.kicad_sch"') + 4  # inside the second Sheetfile value
    content = {"empty": b"", "truncated": text[:cut], "binary": BINARY,
               "very large": text + b"\n" + random.Random(2).randbytes(BIG)}[case]
    world.root_sheet.write_bytes(content)
    result = world.run()
    if case in ("empty", "binary"):
        # No KiCad schematic at all: nothing of it is sent.
        assert result.returncode == 1, result.log
        assert world.report(result).endswith(
            "\nzip failed: the root sheet is not a KiCad schematic:\n  " + str(world.root_sheet))
        assert staging.connections == 0
        world.assert_nothing_lost(staged=False)
        return
    assert result.returncode == 0, result.log
    if case == "truncated":
        # The value left open runs to the end of the file and names no
        # schematic: that is asked about, and with no terminal nothing is sent.
        assert world.report(result).endswith(" KB archive\n" + NOT_SHOWN)
        assert staging.connections == 0
    else:
        assert world.report(result).endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    names = {"truncated": ["amp.kicad_sch", "power.kicad_sch"], "very large": None}[case]
    world.assert_nothing_lost(staged=True, names=names)
    with zipfile.ZipFile(world.archive) as z:
        assert z.read("amp.kicad_sch") == content


@pytest.mark.parametrize("kind", ["device", "fifo"])
def test_sheet_that_is_no_regular_file_is_left_out(world, staging, kind):  # noqa: F811
    # A sheet value may name anything; a device that never ends or a pipe
    # that nobody writes must not stall the run or fill the memory.
    target = "/dev/zero"
    if kind == "fifo":
        target = str(world.project / "pipe.kicad_sch")
        os.mkfifo(target)
    add_sheet(world.root_sheet, target)
    result = world.run(prefix=memory_cap(), env=memory_cap_env(), timeout=30)
    assert result.returncode == 0, result.log[-1:]
    # Left out and asked about; with no terminal to ask on, nothing is sent.
    report = world.report(result)
    heading = {"device": "sheet reference(s) skipped (not a .kicad_sch file)",
               "fifo": "file(s) skipped (not a KiCad file)"}[kind]
    # A value as written is quoted; a path the walk reached is not.
    listed = runlog.quoted(target) if kind == "device" else target
    assert f"\n  1 {heading}:\n    {listed}\n" in report, report
    assert report.endswith(" KB archive\n" + NOT_SHOWN), report
    assert staging.connections == 0
    world.assert_nothing_lost(staged=True)
