"""The whole interactive run of the Linux program, KiCad to browser: the KiCad
stand-in lists the example project's root sheet, kicad.json names the
project, the archive is uploaded to the staging stand-in over real HTTPS, and
the recording xdg-open, xclip and wl-copy show what the user would get. The
consent dialog runs in a pseudo-terminal, as in a user's terminal; without a
terminal it counts as cancelled."""
import json
import os
import pathlib
import shutil
import subprocess
import time
import urllib.parse
import zipfile

import pytest

from harness import both_clients, desktop, locations, runlog
from harness.both_clients import (ADDRESS, CANCELLED, EN, HIERARCHY, REDIRECT_STATUSES,
                                  STAGED_TAIL, run_redirected, settings_file, store_address)
from kicad_fixture import kicad  # noqa: F401
from standin_driver import project_document
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import status_reply, url_reply

EXAMPLE = locations.REPO / "examples" / "amp"
# A page address with characters a shell would act on: it must reach
# xdg-open as one argument, unchanged.
PAGE = "https://staging.example.test/session/42?view=dft&lang=en;x=$(id)"
PROJECT_FILES = {"amp.kicad_dru", "amp.kicad_pro"}
NO_PROXY = {"http_proxy": None, "https_proxy": None, "HTTPS_PROXY": None, "ALL_PROXY": None,
            "all_proxy": None}
REVEALED = both_clients.REVEALED.of("native")

# Records its argument vector and what it read on standard input.
CLIPBOARD_RECORDER = """#!/bin/sh
input=$(cat)
printf '%s\\n%s' "$*" "$input" > "{log}.part" && mv "{log}.part" "{log}"
"""


@pytest.fixture
def amp(native):
    """The install with a copy of the example project in the user's home,
    kicad.json naming it, and recording clipboard tools early on PATH."""
    native.project = native.home / "kicad" / "amp"
    shutil.copytree(EXAMPLE, native.project)
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(native.project / "amp.kicad_pro")]}))
    for tool in ("xclip", "wl-copy"):
        native.add_tool(tool, CLIPBOARD_RECORDER.format(log=native.root / f"{tool}.txt"))
    return native


@pytest.fixture
def kicad_with_amp(kicad, amp):  # noqa: F811
    """A KiCad stand-in with the example's root sheet open, as KiCad names it."""
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": str(amp.project)}}
    return kicad({"status": 1, "documents": [document]}, {"status": 1})


def clipboard_call(native, tool, timeout=5.0):
    """(argument line, text) that the recording clipboard tool got, or None."""
    path = native.root / f"{tool}.txt"
    deadline = time.monotonic() + timeout
    while not path.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    if not path.exists():
        return None
    args, _, text = path.read_text().partition("\n")
    return args, text


def opened(native, count=1, timeout=5.0):
    """What the recording xdg-open got, once `count` calls arrived (the
    helpers run detached, so they may finish after lumo)."""
    deadline = time.monotonic() + timeout
    while len(native.opened()) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return native.opened()


def only_report(result):
    assert len(result.results) == 1, result.log
    return result.results[0]


def archive_written(report):
    """The archive path from the report's ARCHIVE WRITTEN block."""
    marker = "\nARCHIVE WRITTEN\n  "
    assert marker in report, report
    return pathlib.Path(report.split(marker, 1)[1].split("\n", 1)[0])


def assert_hierarchy(archive):
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        names = z.namelist()
    # The shared channel sheet is packed once; the sub-folder keeps its path.
    assert names[:4] == HIERARCHY and set(names[4:]) == PROJECT_FILES, names


def run_in_terminal(native, answers, env=None):
    return native.run_in_terminal(answers, env={**NO_PROXY, **(env or {})})


def test_first_use_asks_in_the_terminal_uploads_and_opens_the_page(amp, kicad_with_amp, staging):  # noqa: F811
    staging.reply(url_reply(PAGE))
    line = (ADDRESS + "\n").encode()
    result, shown = run_in_terminal(amp, [line, line],
                                    env={"KICAD_API_SOCKET": kicad_with_amp.url})

    assert result.returncode == 0, shown
    # The dialog's caption names the archive's stem.
    assert "\n== " + EN["title"].replace("{0}", "amp") + " ==\n" in shown
    report = only_report(result)
    assert report.endswith("language: site=en  dialog=en\n\nSTAGED\n  " + PAGE + STAGED_TAIL)
    assert "Brivanel (" not in shown  # no box without --verbose

    archive = archive_written(report)
    assert archive == amp.archive_folder / "amp.zip"
    assert_hierarchy(archive)
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS and upload.field("lang") == "en"
    assert upload.file.filename == "amp.zip"
    assert upload.file.payload == archive.read_bytes()

    assert opened(amp) == [PAGE]
    assert json.loads(settings_file(amp).read_text())["email"] == ADDRESS
    assert clipboard_call(amp, "xclip", timeout=0.3) is None


def test_second_use_uploads_at_once_and_verbose_shows_the_report(amp, kicad_with_amp, staging):  # noqa: F811
    # German configured but its catalogue missing: the site language and the
    # dialog's language part ways, and the line shows both.
    amp.write_config(json.dumps({"stage_path": "/stage", "lang": "de"}))
    (amp.bin / "i18n" / "lumo_de.txt").unlink()
    stored = store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))

    # No terminal: a dialog would have cancelled the run.
    result = amp.run("--verbose", env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY})

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith("language: site=de  dialog=en\n\nSTAGED\n  " + PAGE + STAGED_TAIL)
    # "started", the outcome, then with --verbose where the libraries came from.
    assert len(result.log) == 3, result.log
    assert [line.split(" loaded from ")[0] for line in runlog.libraries(result.log)] == [
        "libnng.so.1", "libz.so.1"]
    assert result.stderr == "Brivanel (information):\n" + report + "\n"
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS and upload.field("lang") == "de"
    assert opened(amp) == [PAGE]
    assert settings_file(amp).read_bytes() == stored


@pytest.mark.parametrize("form", ["folder", "project file"])
def test_project_named_by_kicad_is_collected_without_kicad_json(amp, kicad, staging, form):  # noqa: F811
    # KiCad lists the root sheet by its sheet path and names the project;
    # kicad.json is not there to match against.
    shutil.rmtree(amp.config / "kicad")
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    project_file = amp.project / "amp.kicad_pro"
    path = amp.project if form == "folder" else project_file
    standin = kicad({"status": 1, "documents": [project_document("amp", str(path))]},
                    {"status": 1})

    result = amp.run(env={"KICAD_API_SOCKET": standin.url, **NO_PROXY})

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.startswith("SaveDocument: status=1  (saved)\n\n"
                             f"KiCad reports open project:\n  {project_file}\n\n"
                             f"RESOLVED\n  .kicad_pro : {project_file}\n"
                             f"  project dir: {amp.project}\n\n"
                             "files to submit (6, sheet hierarchy followed):\n"), report
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    archive = archive_written(report)
    assert_hierarchy(archive)
    assert staging.uploads[0].file.payload == archive.read_bytes()


def without_xdg_open(native):
    """A PATH on which no xdg-open is found."""
    (native.fakebin / "xdg-open").unlink()
    folders = [native.fakebin] + [pathlib.Path(f) for f in
                                  native.environment()["PATH"].split(":")[1:]]
    return ":".join(str(f) for f in folders if not (f / "xdg-open").exists())


@pytest.mark.parametrize("xdg_open", ["missing", "no browser", "cannot start"])
def test_page_that_cannot_be_opened_goes_on_the_clipboard_with_a_box(amp, kicad_with_amp, staging,  # noqa: F811
                                                                     xdg_open):
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    env = {"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY}
    if xdg_open == "missing":
        env["PATH"] = without_xdg_open(amp)
    else:
        # xdg-open exits with 3 when it finds no way to open a URL.
        amp.add_tool("xdg-open", "#!/bin/sh\nexit 3\n" if xdg_open == "no browser"
                     else "#!/nonexistent/interpreter\n")

    result = amp.run(env=env)

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)  # the report stays as it is
    assert result.stderr == ("Brivanel (information):\nThe browser could not be opened. "
                             "The page address is on the clipboard:\n  " + PAGE + "\n")
    assert clipboard_call(amp, "xclip") == ("-selection clipboard", PAGE)
    assert len(result.log) == 2, result.log  # "started" and the outcome


def test_without_a_clipboard_tool_the_report_gives_the_path(amp, kicad_with_amp, staging):  # noqa: F811
    store_address(amp, ADDRESS)
    staging.reply(status_reply(503, {"error": "maintenance"}))

    # Only the recording xdg-open is on PATH: no xclip, no wl-copy.
    for tool in ("xclip", "wl-copy"):
        (amp.fakebin / tool).unlink()
    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY,
                          "PATH": str(amp.fakebin)})

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    archive = archive_written(report)
    assert report.endswith("\n\nUPLOAD FAILED\n  server returned HTTP 503 - maintenance\n\n"
                           "The archive's folder is open, so it can still be uploaded by hand:\n"
                           f"  {archive}\n")
    assert opened(amp) == [str(archive.parent)]


@pytest.mark.parametrize("session, tool", [({}, "xclip"), ({"WAYLAND_DISPLAY": "wayland-0"}, "wl-copy")],
                         ids=["x11", "wayland"])
def test_upload_failure_reveals_the_archive(amp, kicad_with_amp, staging, session, tool):  # noqa: F811
    store_address(amp, ADDRESS)
    staging.reply(status_reply(503, {"error": "maintenance"}))

    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY, **session})

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith("language: site=en  dialog=en\n\nUPLOAD FAILED\n"
                           "  server returned HTTP 503 - maintenance\n\n" + REVEALED)
    archive = archive_written(report)
    assert archive.is_file() and len(staging.uploads) == 1
    # The clipboard tool of the session gets the path; the file manager its folder.
    assert clipboard_call(amp, tool) == (
        "-selection clipboard" if tool == "xclip" else "", str(archive))
    assert opened(amp) == [str(archive.parent)]


FILE_MANAGER = locations.NATIVE_BUILD / "file_manager_standin"
# Starts the file manager stand-in in the session, waits until it owns its
# name, then runs the command that follows with the PATH given (if any).
IN_SESSION = ('standin=$1 record=$2 answer=$3 path=$4; shift 4; "$standin" "$record" "$answer" & '
              'n=0; while [ ! -e "$record.ready" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; '
              '[ -z "$path" ] || PATH=$path; exec "$@"')
FAILING_XCLIP = "#!/bin/sh\ncat >/dev/null\necho \"Error: Can't open display: (null)\" >&2\nexit 1\n"
SELECTED = ("The archive is selected in the file manager and its path is on the\n"
            "clipboard, so it can still be uploaded by hand.\n")


@pytest.mark.parametrize("caller, answer, copies, tail", [
    ("gdbus", "ok", True, SELECTED),
    ("gdbus", "ok", False, "The archive is selected in the file manager, so it can still be uploaded\n"
                           "by hand:\n  {archive}\n"),
    ("gdbus", "error", True, REVEALED),
    ("gdbus", "silent", False, "The archive's folder is open, so it can still be uploaded by hand:\n"
                               "  {archive}\n"),
    ("dbus-send", "ok", True, SELECTED),
    ("dbus-send", "error", True, REVEALED),
], ids=["selected-and-copied", "selected-not-copied", "refused", "never-answers",
        "dbus-send-selected", "dbus-send-refused"])
def test_the_session_file_manager_selects_the_archive(amp, kicad_with_amp, staging,  # noqa: F811
                                                      caller, answer, copies, tail):
    # A session bus of its own with a file manager on it that records its
    # calls; xdg-open is asked only when the file manager did not answer.
    store_address(amp, ADDRESS)
    staging.reply(status_reply(503, {"error": "maintenance"}))
    if not copies:
        amp.add_tool("xclip", FAILING_XCLIP)
    record = amp.root / "file_manager.txt"
    path = ""
    if caller == "dbus-send":
        # dbus-send and what the recording tools use, but no gdbus to prefer.
        only = amp.root / "dbus-send-only"
        only.mkdir()
        for program in ("dbus-send", "cat", "mv"):
            (only / program).symlink_to(shutil.which(program))
        path = f"{amp.fakebin}:{only}"

    started = time.monotonic()
    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY},
                     prefix=("dbus-run-session", "--", "sh", "-c", IN_SESSION, "sh",
                             str(FILE_MANAGER), str(record), answer, path))
    elapsed = time.monotonic() - started

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    archive = archive_written(report)
    assert report.endswith("\n\nUPLOAD FAILED\n  server returned HTTP 503 - maintenance\n\n"
                           + tail.format(archive=archive)), report
    # One ShowItems call with the archive's URI and an empty startup id.
    uri = "file://" + urllib.parse.quote(str(archive), safe="/~")
    assert record.read_text() == f"ShowItems [{uri}] startup=\n"
    time.sleep(0.3)  # a detached xdg-open would have had time to record
    assert amp.opened() == ([] if answer == "ok" else [str(archive.parent)])
    if answer == "silent":
        assert elapsed >= 2.0  # the call's own time-out ran out first


@pytest.fixture
def wayland_session(tmp_path):
    """A Wayland compositor (weston, drawing into its own Xvfb, which gives
    it a seat; its headless back end has none, and wl-copy needs one): the
    environment of a client of it, without an X display."""
    if shutil.which("weston") is None or shutil.which("wl-copy") is None:
        pytest.skip("needs weston and wl-clipboard")
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    xvfb, display = desktop.start_xvfb()
    env = {**os.environ, "DISPLAY": display, "XDG_RUNTIME_DIR": str(runtime)}
    weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--socket=wayland-lumo",
                               "--idle-time=0"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert desktop.poll(lambda: (runtime / "wayland-lumo").exists()), "weston did not start"
        yield {"WAYLAND_DISPLAY": "wayland-lumo", "XDG_RUNTIME_DIR": str(runtime)}
    finally:
        weston.terminate()
        weston.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)


def test_under_wayland_the_real_wl_copy_takes_the_path(amp, kicad_with_amp, staging,  # noqa: F811
                                                       wayland_session):
    store_address(amp, ADDRESS)
    staging.reply(status_reply(503, {"error": "maintenance"}))
    for tool in ("xclip", "wl-copy"):
        (amp.fakebin / tool).unlink()

    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY, **wayland_session})

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith("\n\nUPLOAD FAILED\n  server returned HTTP 503 - maintenance\n\n"
                           + REVEALED), report
    archive = archive_written(report)
    pasted = subprocess.run(["wl-paste", "--no-newline"], env={**os.environ, **wayland_session},
                            capture_output=True, timeout=10)
    assert pasted.returncode == 0 and pasted.stdout.decode() == str(archive), pasted


def test_missing_configuration_reveals_the_archive_without_asking(amp, kicad_with_amp, staging):  # noqa: F811
    amp.write_config(None)
    result, shown = run_in_terminal(amp, [], env={"KICAD_API_SOCKET": kicad_with_amp.url})

    assert result.returncode == 0, shown
    report = only_report(result)
    assert report.endswith("\nCONFIGURATION MISSING\n  lumo.json not found beside lumo.exe:\n  "
                           f"{amp.bin / 'lumo.json'}\n\nThe archive's folder is open and its path is on the "
                           "clipboard, so it\ncan be uploaded by hand.\n")
    assert "language:" not in report
    assert EN["title"].replace("{0}", "amp") not in shown  # a terminal was there, no dialog
    archive = archive_written(report)
    assert clipboard_call(amp, "xclip") == ("-selection clipboard", str(archive))
    assert opened(amp) == [str(archive.parent)]
    assert staging.connections == 0
    assert not settings_file(amp).exists()


@pytest.mark.parametrize("how", ["escape", "end of input", "no terminal"])
def test_cancelled_dialog_sends_and_saves_nothing(amp, kicad_with_amp, staging, how):  # noqa: F811
    env = {"KICAD_API_SOCKET": kicad_with_amp.url}
    if how == "no terminal":
        result = amp.run(env=env)
    else:
        answers = [b"\x1b\n"] if how == "escape" else [ADDRESS.encode() + b"\n", b"\x04"]
        result, shown = run_in_terminal(amp, answers, env=env)
        assert EN["title"].replace("{0}", "amp") in shown

    assert result.returncode == 0
    report = only_report(result)
    # Only what came before, then the cancel line.
    assert report.endswith(" KB archive\n" + CANCELLED), report
    assert "language:" not in report
    assert len(result.log) == 2, result.log  # "started" and the outcome
    assert staging.connections == 0
    assert not settings_file(amp).exists()
    time.sleep(0.5)  # a detached helper would have had time to record
    assert amp.opened() == []
    assert clipboard_call(amp, "xclip", timeout=0) is None


def test_socket_that_cannot_be_opened_shows_one_line(amp):
    # With four descriptors the real libnng cannot set up its socket (nng_dial
    # gets "Out of files" with five): the open itself fails.
    result = amp.run(env={"KICAD_API_SOCKET": "tcp://127.0.0.1:9"}, prefix=("prlimit", "--nofile=4"))
    assert result.returncode == 1
    assert result.results == ["nng_req0_open failed."]
    assert result.stderr == "Brivanel (error):\nnng_req0_open failed.\n"


def test_staging_failure_ends_the_run_before_the_upload(amp, kicad_with_amp, staging):  # noqa: F811
    # The temporary folder is a file, so the working folder cannot be made.
    blocker = amp.root / "not-a-folder"
    blocker.write_text("")
    store_address(amp, ADDRESS)

    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, "TMPDIR": str(blocker)})

    assert result.returncode == 1
    report = only_report(result)
    assert "files to submit (6, sheet hierarchy followed):\n" in report
    assert report.endswith("\nzip failed: could not create the archive")
    assert result.stderr == "Brivanel (error):\n" + report + "\n"
    assert staging.connections == 0
    time.sleep(0.3)
    assert amp.opened() == []


QUESTION = ("1 sheet(s) of this schematic could not be read and are not in the archive:\n"
            "    {}\n\nSend the archive without them?")
PROMPT = '"ok": Send without them.  Enter, "cancel" or Ctrl+D: Don\'t send.  Answer: '


@pytest.mark.parametrize("answer", ["ok", "Return", "cancel", "no terminal"])
def test_a_sheet_that_could_not_be_read_is_asked_about_before_sending(amp, kicad_with_amp, staging, answer):  # noqa: F811
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    missing = amp.project / "sub" / "tone.kicad_sch"
    missing.unlink()
    env = {"KICAD_API_SOCKET": kicad_with_amp.url}
    if answer == "no terminal":
        result = amp.run(env={**env, **NO_PROXY})
        shown = result.stderr
    else:
        typed = {"ok": b"ok\n", "Return": b"\n", "cancel": b"cancel\n"}[answer]
        result, shown = run_in_terminal(amp, [typed], env=env)
        # The safe answer is the default: Return sends nothing.
        assert PROMPT in shown

    assert result.returncode == 0, shown
    # Named as it lies in the project folder.
    assert "Brivanel (question):\n" + QUESTION.format("sub/tone.kicad_sch") + "\n" in shown
    report = only_report(result)
    assert f"\n  1 sheet(s) could not be read:\n    {missing}\n\nARCHIVE WRITTEN\n" in report
    assert len(result.log) == 2, result.log  # "started" and the outcome
    if answer != "ok":
        # With no terminal to ask on, nobody agreed: that is a Cancel too.
        reason = "\nthe question could not be shown" if answer == "no terminal" else ""
        assert report.endswith(" KB archive\n" + reason + CANCELLED), report
        assert staging.connections == 0
        time.sleep(0.3)
        assert amp.opened() == []
        return
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    upload, = staging.uploads
    with zipfile.ZipFile(archive_written(report)) as z:
        assert z.testzip() is None
        assert "sub/tone.kicad_sch" not in z.namelist()
        assert upload.file.payload == archive_written(report).read_bytes()


def test_a_root_sheet_that_cannot_be_read_ends_the_run_with_the_error_box(amp, kicad_with_amp, staging):  # noqa: F811
    store_address(amp, ADDRESS)
    (amp.project / "amp.kicad_sch").unlink()

    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY})

    assert result.returncode == 1
    report = only_report(result)
    assert report.endswith("files to submit (0, sheet hierarchy followed):\n\nzip failed: "
                           f"the root sheet could not be read:\n  {amp.project / 'amp.kicad_sch'}")
    assert result.stderr == "Brivanel (error):\n" + report + "\n"
    assert staging.connections == 0
    assert not amp.archive_folder.exists()


NO_SCHEMATIC = "No schematic is open, so there is nothing to submit."
NOT_OF_THE_PROJECT = "the root sheet KiCad named is not a schematic of the project:"


def schematic_document(file_name):
    """An open schematic as KiCad lists it, by its file name alone."""
    return {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": file_name}


@pytest.mark.parametrize("named", ["a key file", "a schematic outside the project",
                                   "a project name that climbs out"])
def test_a_root_sheet_outside_the_project_is_not_read_or_sent(amp, kicad, staging, named):  # noqa: F811
    # Each would be read and uploaded if the walk started from it.
    outside = amp.home / "elsewhere" / "amp.kicad_sch"
    outside.parent.mkdir()
    shutil.copy(amp.project / "amp.kicad_sch", outside)
    (amp.home / ".ssh").mkdir()
    (amp.home / ".ssh" / "id_rsa").write_text("-----BEGIN OPENSSH PRIVATE KEY-----\n")
    if named == "a key file":
        document, root = schematic_document("~/.ssh/id_rsa"), "~/.ssh/id_rsa"
    elif named == "a schematic outside the project":
        document, root = schematic_document(str(outside)), str(outside)
    else:
        document = project_document("../../elsewhere/amp", str(amp.project))
        root = "../../elsewhere/amp.kicad_sch"
    store_address(amp, ADDRESS)
    standin = kicad({"status": 1, "documents": [document]}, {"status": 1})

    result = amp.run(env={"KICAD_API_SOCKET": standin.url, **NO_PROXY})

    assert result.returncode == 1
    report = only_report(result)
    assert report.endswith(f"\n\n{NO_SCHEMATIC}\n  {NOT_OF_THE_PROJECT}\n  {root}"), report
    assert "files to submit" not in report
    assert result.stderr == "Brivanel (error):\n" + report + "\n"
    assert staging.connections == 0
    assert not amp.archive_folder.exists()
    time.sleep(0.3)
    assert amp.opened() == []



@pytest.mark.parametrize("status", REDIRECT_STATUSES.of("native"))
def test_a_redirect_is_an_upload_failure_and_is_not_followed(amp, kicad_with_amp, staging,  # noqa: F811
                                                             staging_certs, status):  # noqa: F811
    store_address(amp, ADDRESS)
    result = run_redirected(staging, staging_certs, status, settle=0.3, run=lambda: amp.run(
        env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY}))

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith(f"\n\nUPLOAD FAILED\n  server returned HTTP {status}\n\n" + REVEALED)
    assert len(staging.uploads) == 1
    archive = archive_written(report)
    assert opened(amp) == [str(archive.parent)]
    assert clipboard_call(amp, "xclip") == ("-selection clipboard", str(archive))


UNUSABLE = "the service returned an unusable page address"


@pytest.mark.parametrize("page, error", [
    ("https://x/ a", UNUSABLE),
    ('https://x/"', UNUSABLE),
    ("https://x/<b>", UNUSABLE),
    ("https://x/\r\nhttps://y/", UNUSABLE),
    # Not HTTPS at all: the reply counts as one without a page address.
    ("http://staging.example.test/s/1", 'reply carried no url: {"url": "http://staging.example.test/s/1"}'),
    ("javascript:alert(1)", 'reply carried no url: {"url": "javascript:alert(1)"}'),
], ids=["space", "quote", "angle-brackets", "line-break", "http", "javascript"])
def test_an_unusable_page_address_is_an_upload_failure(amp, kicad_with_amp, staging, page, error):  # noqa: F811
    store_address(amp, ADDRESS)
    staging.reply(url_reply(page))

    result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY})

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith(f"\n\nUPLOAD FAILED\n  {error}\n\n" + REVEALED), report
    assert "STAGED" not in report
    # The file manager got the archive's folder and the clipboard its path;
    # neither ever saw the page.
    archive = archive_written(report)
    assert opened(amp) == [str(archive.parent)]
    assert clipboard_call(amp, "xclip") == ("-selection clipboard", str(archive))
    assert result.stderr == ""
