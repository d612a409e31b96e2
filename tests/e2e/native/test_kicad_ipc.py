"""The Linux program against the KiCad stand-in: which schematic is open, the
save, and every way the talk with KiCad can fail before a schematic is known."""
import base64
import collections
import os
import pathlib
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pytest

from kicad_fixture import STANDIN, kicad, unused_tcp_url  # noqa: F401
import standin_driver  # noqa: E402  (its folder is on the path once kicad_fixture is imported)
from standin_driver import GET_OPEN_DOCUMENTS, SAVE_DOCUMENT, project_document, schematic

DOC = "/home/ann/amp/amp.kicad_sch"
NO_SCHEMATIC = "No schematic is open, so there is nothing to submit."


def only_result(result):
    assert len(result.results) == 1, result.log
    return result.results[0]


def run_against(native, url, token="", **kw):
    return native.run(env={"KICAD_API_SOCKET": url, "KICAD_API_TOKEN": token}, **kw)


def assert_well_formed(record, token):
    assert record["parsed"] and record["canonical"] and record["body_parsed"], record
    assert record["has_token"] and record["token"] == token
    assert record["has_client_name"] and record["client_name"] == "lumo"


@pytest.mark.parametrize("transport, token", [("tcp", "tok-7f3a"), ("ipc", "")])
def test_open_schematic_is_learned_and_saved(native, kicad, transport, token):
    long_name = "/home/ann/" + "d" * 150 + "/amp.kicad_sch"
    # A socket path of its own under /tmp: pytest's folders can pass the
    # length a Unix socket address allows.
    with tempfile.TemporaryDirectory(prefix="lumo-ipc-") as folder:
        url = "tcp://127.0.0.1:0" if transport == "tcp" else f"ipc://{folder}/kicad.sock"
        standin = kicad({"status": 1, "documents": [schematic(long_name), schematic(DOC)]},
                        {"status": 1}, url=url)
        result = run_against(native, standin.url, token)

    report = only_result(result)
    assert report.startswith("SaveDocument: status=1  (saved)\n\n"
                             "KiCad reports open schematic:\n  " + long_name + "\n\n"), report
    query, save = standin.records()
    for record in (query, save):
        assert_well_formed(record, token)
    assert query["type_url"] == GET_OPEN_DOCUMENTS
    assert query["document_type"] == 1
    if token == "":
        assert query["size"] == 76
    assert save["type_url"] == SAVE_DOCUMENT
    # The first listed entry, byte for byte (its length needs two bytes).
    assert save["saved_listed_index"] == 0
    assert save["document_file_name"] == long_name


@pytest.mark.parametrize("save_reply, lines", [
    ({"status": 5, "error_text": "no handler for SaveDocument"},
     "SaveDocument: status=5  (AS_UNHANDLED - eeschema has no handler)\n"
     "  no handler for SaveDocument\n\n"),
    ({"kind": "SILENCE"}, "SaveDocument: transport error - Timed out\n\n"),
], ids=["unhandled", "never-answers"])
def test_save_outcome_is_reported_and_the_run_goes_on(native, kicad, save_reply, lines):
    standin = kicad({"status": 1, "documents": [schematic(DOC)]}, save_reply)
    result = run_against(native, standin.url)
    report = only_result(result)
    learned = lines + "KiCad reports open schematic:\n  " + DOC + "\n\n"
    assert report.startswith(learned), report
    # Project resolution follows: the save's outcome did not end the run.
    assert len(report) > len(learned) and NO_SCHEMATIC not in report
    assert len(standin.records()) == 2


def oversize(size):
    return {"kind": "OVERSIZE", "size": size, "status": 1, "documents": [schematic(DOC)]}


@pytest.mark.parametrize("replies, text", [
    (None, "nng_dial failed: Connection refused"),
    ([{"kind": "SILENCE"}], "IPC failed: Timed out"),
    ([{"kind": "EMPTY"}], "IPC failed: empty or implausible reply"),
    ([oversize(16 * 1024 * 1024 + 1)], "IPC failed: empty or implausible reply"),
], ids=["nobody-listening", "never-answers", "zero-bytes", "over-16MiB"])
def test_transport_failure_shows_one_line(native, kicad, replies, text):
    standin = kicad(*replies) if replies is not None else None
    started = time.monotonic()
    result = run_against(native, standin.url if standin else unused_tcp_url())
    elapsed = time.monotonic() - started

    assert result.returncode == 1
    assert result.results == [text]
    assert text in result.stderr
    if standin:
        assert [r["type_url"] for r in standin.records()] == [GET_OPEN_DOCUMENTS]
    if "Timed out" in text:
        assert 4.5 <= elapsed < 15, elapsed
    else:
        assert elapsed < 4, elapsed


def test_reply_of_exactly_16_mib_is_accepted(native, kicad):
    standin = kicad(oversize(16 * 1024 * 1024), {"status": 1})
    report = only_result(run_against(native, standin.url))
    assert report.startswith("SaveDocument: status=1  (saved)\n\n"
                             "KiCad reports open schematic:\n  " + DOC + "\n\n"), report[:200]


@pytest.mark.parametrize("replies, status, saved", [
    ([{"status": 1}], 1, False),
    ([{"kind": "RAW", "raw": base64.b64encode(b"\xff\xfe garbage \x00\x01").decode()}], -1, False),
    ([{"status": 1, "documents": [schematic(DOC)], "truncate_by": 3}], 1, False),
    ([{"status": 4, "documents": [schematic(DOC)]}, {"status": 1}], 4, True),
], ids=["no-document", "garbage", "truncated", "not-ready"])
def test_no_schematic_ends_with_the_whole_report(native, kicad, replies, status, saved):
    standin = kicad(*replies)
    result = run_against(native, standin.url)
    assert result.returncode == 1
    name = DOC if saved else "(none)"
    expected = (("SaveDocument: status=1  (saved)\n\n" if saved else "")
                + f"KiCad reports open schematic:\n  {name}\n\n"
                + f"GetOpenDocuments status={status}\n" + NO_SCHEMATIC)
    assert result.results == [expected]
    sent = [r["type_url"] for r in standin.records()]
    assert sent == [GET_OPEN_DOCUMENTS] + ([SAVE_DOCUMENT] if saved else [])


@pytest.mark.parametrize("path, project_file", [
    ("/home/ann/amp", "/home/ann/amp/amp.kicad_pro"),
    ("/home/ann/amp/", "/home/ann/amp/amp.kicad_pro"),
    ("/home/ann/x/main.kicad_pro", "/home/ann/x/main.kicad_pro"),
], ids=["folder", "folder-with-slash", "project-file"])
def test_project_named_instead_of_the_file_skips_kicad_json(native, kicad, path, project_file):
    standin = kicad({"status": 1, "documents": [project_document("amp", path)]}, {"status": 1})
    result = run_against(native, standin.url)
    report = only_result(result)
    folder = project_file.rsplit("/", 1)[0]
    assert report.startswith("SaveDocument: status=1  (saved)\n\n"
                             "KiCad reports open project:\n  " + project_file + "\n\n"
                             "RESOLVED\n  .kicad_pro : " + project_file + "\n"
                             "  project dir: " + folder + "\n\n"), report
    assert "KiCad data version" not in report and "open schematic" not in report
    # The walk came next (the folder does not exist here).
    assert result.returncode == 1
    assert "\n\nfiles to submit (0, sheet hierarchy followed):\n" in report
    query, save = standin.records()
    assert save["type_url"] == SAVE_DOCUMENT and save["saved_listed_index"] == 0


@pytest.mark.parametrize("document, status", [
    (project_document("amp", ""), 1),
    (project_document("", "/home/ann/amp"), 1),
    (project_document("amp", "/home/ann/amp"), 4),
], ids=["no-path", "folder-without-a-name", "not-ready"])
def test_project_that_names_no_files_is_no_schematic(native, kicad, document, status):
    standin = kicad({"status": status, "documents": [document]}, {"status": 1})
    result = run_against(native, standin.url)
    assert result.returncode == 1
    assert result.results == ["SaveDocument: status=1  (saved)\n\n"
                              "KiCad reports open schematic:\n  (none)\n\n"
                              f"GetOpenDocuments status={status}\n" + NO_SCHEMATIC]


# The socket file: only this user's own socket is dialed, never a link or a
# socket another user made (a peer posing as KiCad would learn the token
# and could name any file as the open schematic).

NOBODY = 65534


def socket_owned_by_nobody(path):
    """A listening Unix socket at `path` that belongs to another user."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(str(path))
    listener.listen(4)
    listener.setblocking(False)
    os.chown(path, NOBODY, NOBODY)
    return listener


@pytest.mark.parametrize("kind", ["another user's socket", "a regular file", "a link to KiCad's socket"])
def test_a_socket_file_that_is_not_the_users_own_is_not_dialed(native, kicad, kind):
    with tempfile.TemporaryDirectory(prefix="lumo-ipc-") as folder:
        path = pathlib.Path(folder) / "api.sock"
        listener = standin = None
        if kind == "another user's socket":
            listener = socket_owned_by_nobody(path)
            text = "the KiCad socket does not belong to this user:"
        elif kind == "a regular file":
            path.write_text("")
            text = "the KiCad socket is a link or not a socket:"
        else:
            standin = kicad({"status": 1, "documents": [schematic(DOC)]}, {"status": 1},
                            url=f"ipc://{folder}/real.sock")
            path.symlink_to(pathlib.Path(folder) / "real.sock")
            text = "the KiCad socket is a link or not a socket:"
        result = run_against(native, f"ipc://{path}", "tok-7f3a")
        if listener is not None:
            with pytest.raises(BlockingIOError):
                listener.accept()  # nobody connected
            listener.close()

    assert result.returncode == 1
    assert result.results == [f"{text}\n  {path}"]
    assert result.stderr == f"Brivanel (error):\n{text}\n  {path}\n"
    if standin is not None:
        assert standin.records() == []


def test_addresses_that_name_no_socket_of_this_user_are_refused(native):
    with tempfile.TemporaryDirectory(prefix="lumo-ipc-") as folder:
        shared = pathlib.Path(folder) / "shared"
        shared.mkdir()
        shared.chmod(0o777)
        theirs = pathlib.Path(folder) / "theirs"
        theirs.mkdir()
        os.chown(theirs, NOBODY, NOBODY)
        listeners = []
        for where in (shared, theirs):
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(str(where / "api.sock"))
            listener.listen(4)
            listener.setblocking(False)
            listeners.append(listener)
        cases = [
            (f"ipc://{folder}/api.sock", f"the KiCad socket does not exist:\n  {folder}/api.sock"),
            (f"unix://{shared}/api.sock", "the KiCad socket address is not an ipc:// or tcp:// "
             f"address:\n  unix://{shared}/api.sock"),
            ("abstract://kicad-api", "the KiCad socket address is not an ipc:// or tcp:// "
             "address:\n  abstract://kicad-api"),
            (f"ipc://{shared}/api.sock",
             f"the KiCad socket's folder can be changed by another user:\n  {shared}"),
            (f"ipc://{theirs}/api.sock",
             f"the KiCad socket's folder can be changed by another user:\n  {theirs}"),
        ]
        results = [run_against(native, url, "tok-7f3a") for url, _ in cases]
        for listener in listeners:
            with pytest.raises(BlockingIOError):
                listener.accept()  # nobody connected
            listener.close()
    for (url, text), result in zip(cases, results):
        assert result.returncode == 1, url
        assert result.results[-1] == text, url


def standin_of_nobody(folder, replies):
    """A KiCad stand-in run as another user, listening in a folder of its own
    below `folder` (which that user may enter); returns it and its socket."""
    own = folder / "nobody"
    (own / "standin").mkdir(parents=True)
    for made in (own, own / "standin"):
        os.chown(made, NOBODY, NOBODY)
    standin = standin_driver.KicadStandin(STANDIN, replies, own / "standin",
                                          url=f"ipc://{own}/api.sock", user=NOBODY)
    return standin, own / "api.sock"


REPLIES = ({"status": 1, "documents": [schematic(DOC)]}, {"status": 1})


def test_a_socket_served_by_another_user_is_refused_after_the_dial(native):
    # Everything the file shows is right (this user's socket in this user's
    # private folder), but the process behind it runs as nobody: only the
    # peer's user, asked of the connection itself, tells.
    with tempfile.TemporaryDirectory(prefix="lumo-ipc-") as name:
        folder = pathlib.Path(name)
        folder.chmod(0o755)
        standin, served = standin_of_nobody(folder, REPLIES)
        with standin:
            path = folder / "api.sock"
            os.rename(served, path)
            os.chown(path, os.geteuid(), os.getegid())
            folder.chmod(0o700)
            result = run_against(native, f"ipc://{path}", "tok-7f3a")
            records = standin.records()
    assert result.returncode == 1
    assert result.results == [f"the KiCad socket is served by another user:\n  {path}"]
    assert records == []


SWAPPER = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = (os.fsencode(p) for p in sys.argv[1:3])
while True:
    libc.renameat2(-100, a, -100, b, 2)  # AT_FDCWD, RENAME_EXCHANGE
"""


def test_a_socket_swapped_in_while_lumo_dials_never_gets_the_token(native, kicad):
    # KiCad's socket is reached through a folder link that another user owns
    # and keeps exchanging with a link to their own folder, where their own
    # stand-in listens. Whatever each run saw of the file, the connection
    # it made is checked for its peer: the token never reaches that user.
    runs = 50
    with tempfile.TemporaryDirectory(prefix="lumo-race-") as name:
        folder = pathlib.Path(name)
        folder.chmod(0o777)
        kicad_folder = folder / "kicad"
        kicad_folder.mkdir(mode=0o755)
        real = kicad(*REPLIES * runs, url=f"ipc://{kicad_folder}/api.sock")
        theirs, _ = standin_of_nobody(folder, REPLIES * runs)
        with theirs:
            for link, target in (("cur", kicad_folder), ("alt", folder / "nobody")):
                os.symlink(target, folder / link)
                os.lchown(folder / link, NOBODY, NOBODY)
            swapper = subprocess.Popen([sys.executable, "-c", SWAPPER, str(folder / "cur"),
                                        str(folder / "alt")], user=NOBODY, group=NOBODY)
            try:
                results = [run_against(native, f"ipc://{folder}/cur/api.sock", f"tok-{i}")
                           for i in range(runs)]
            finally:
                swapper.kill()
                swapper.wait()
            stolen = [r for r in theirs.records() if r.get("has_token")]
        outcomes = collections.Counter(r.results[-1].split("\n")[0] if r.results else "none"
                                       for r in results)
    assert stolen == [], outcomes
    # Each run reached KiCad, was refused by one of the checks, or lost its
    # exchange to the swap (a connection closed under it).
    assert all(text == "SaveDocument: status=1  (saved)" or text.startswith(
        ("the KiCad socket does not belong", "the KiCad socket's folder can be changed",
         "the KiCad socket is served by another user", "IPC failed: "))
        for text in outcomes), outcomes


# Library loading. The system's libnng is hidden inside a private mount
# namespace by mounting /dev/null over its files, so these need root.

def library_files(prefix):
    """The real files of the shared objects the loader's cache knows as prefix*."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    found = set()
    for line in listing.splitlines():
        name, sep, path = line.strip().partition(" => ")
        if sep and name.startswith(prefix):
            found.add(os.path.realpath(path))
    return sorted(found)


@pytest.fixture
def hide_system_nng():
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("needs a private mount namespace (unshare -m, root)")
    files = library_files("libnng.so")
    assert files, "libnng is not installed"
    script = ("for f in " + " ".join(shlex.quote(f) for f in files) +
              '; do mount --bind /dev/null "$f" || exit 99; done; exec "$@"')
    return ("unshare", "-m", "sh", "-c", script, "hide-nng")


def test_no_library_anywhere(native, hide_system_nng):
    result = run_against(native, unused_tcp_url(), prefix=hide_system_nng)
    assert result.returncode == 1
    assert result.results == ["nng.dll could not be loaded."]


def test_library_without_the_entry_points(native, tmp_path):
    # Any shared object lacking nng's entry points will do: zlib, under
    # nng's soname, first on the search path.
    fake = tmp_path / "fake"
    fake.mkdir()
    shutil.copy(library_files("libz.so.1")[0], fake / "libnng.so.1")
    result = native.run(env={"KICAD_API_SOCKET": unused_tcp_url(), "LD_LIBRARY_PATH": str(fake)})
    assert result.returncode == 1
    assert result.results == ["nng.dll does not export the expected entry points."]


def test_development_name_is_the_fallback(native, tmp_path, hide_system_nng):
    folder = tmp_path / "dev"
    folder.mkdir()
    shutil.copy(library_files("libnng.so")[0], folder / "libnng.so")
    url = unused_tcp_url()
    result = native.run(env={"KICAD_API_SOCKET": url, "LD_LIBRARY_PATH": str(folder)},
                        prefix=hide_system_nng)
    assert result.results == ["nng_dial failed: Connection refused"]


def required_only_folder():
    folder = STANDIN.parent / "required_only"
    assert (folder / "libnng.so.1").exists(), f"no {folder}/libnng.so.1"
    return folder


def test_library_with_only_the_required_entry_points(native, kicad):
    # No nng_close, nng_socket_set_ms, nng_free or nng_strerror: the exchange
    # still works, and a failed dial has no library text to show.
    # Without nng_free the library's reply buffers cannot be given back, so a
    # leak checker would rightly count them.
    folder = str(required_only_folder())
    standin = kicad({"status": 1, "documents": [schematic(DOC)]}, {"status": 1})
    no_leak_check = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
    report = only_result(native.run(env={"KICAD_API_SOCKET": standin.url,
                                         "LD_LIBRARY_PATH": folder, **no_leak_check}))
    assert report.startswith("SaveDocument: status=1  (saved)\n\n"
                             "KiCad reports open schematic:\n  " + DOC + "\n\n"), report

    result = native.run(env={"KICAD_API_SOCKET": unused_tcp_url(), "LD_LIBRARY_PATH": folder})
    assert result.results[1:] == ["nng_dial failed: error"]  # the log holds both runs
