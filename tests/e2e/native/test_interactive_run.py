"""The whole interactive run of the Linux program, KiCad to browser: the KiCad
stand-in lists the example project's root sheet, kicad.json names the
project, the archive is uploaded to the staging stand-in over real HTTPS, and
the recording xdg-open, xclip and wl-copy show what the user would get. The
consent dialog runs in a pseudo-terminal, as in a user's terminal; without a
terminal it counts as cancelled."""
import json
import pathlib
import shutil
import socket
import time
import zipfile

import pytest

from harness import locations, runlog
from kicad_fixture import kicad  # noqa: F401
from standin_driver import project_document
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import StagingStandin, redirect_reply, status_reply, url_reply

EXAMPLE = locations.REPO / "examples" / "amp"
# A page address with characters a shell would act on: it must reach
# xdg-open as one argument, unchanged.
PAGE = "https://staging.example.test/session/42?view=dft&lang=en;x=$(id)"
ADDRESS = "ann.lee@example.com"
HIERARCHY = ["amp.kicad_sch", "sub/tone.kicad_sch", "channel.kicad_sch", "power.kicad_sch"]
PROJECT_FILES = {"amp.kicad_dru", "amp.kicad_pro"}
NO_PROXY = {"http_proxy": None, "https_proxy": None, "HTTPS_PROXY": None, "ALL_PROXY": None,
            "all_proxy": None}
STAGED_TAIL = ("\n\nOpening the browser.  Choose the Design-for-Test options and\n"
               "press Analyze there - that is what starts the job.\n")
REVEALED = ("The archive is selected in the file manager and its path is on the\n"
            "clipboard, so it can still be uploaded by hand.\n")
CANCELLED = "\nCancelled - nothing was sent.\n"
EN = dict(line.split("=", 1) for line in
          (locations.I18N / "lumo_en.txt").read_text(encoding="utf-8").splitlines()
          if "=" in line and not line.startswith(";"))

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


def settings_file(native):
    return native.config / "Brivanel" / "lumo_user.json"


def store_address(native, address):
    path = settings_file(native)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"email": address, "accepted": True}))
    return path.read_bytes()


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
                           "The archive is selected in the file manager, so it can still be "
                           f"uploaded\nby hand:\n  {archive}\n")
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


def test_missing_configuration_reveals_the_archive_without_asking(amp, kicad_with_amp, staging):  # noqa: F811
    amp.write_config(None)
    result, shown = run_in_terminal(amp, [], env={"KICAD_API_SOCKET": kicad_with_amp.url})

    assert result.returncode == 0, shown
    report = only_report(result)
    assert report.endswith("\nCONFIGURATION MISSING\n  lumo.json not found beside lumo.exe:\n  "
                           f"{amp.bin / 'lumo.json'}\n\nThe archive is selected in the file manager and "
                           "its path is on the\nclipboard, so it can be uploaded by hand.\n")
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
    if answer in ("cancel", "Return"):
        assert report.endswith(" KB archive\n" + CANCELLED), report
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



def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("status", [301, 302, 303, 307, 308])
def test_a_redirect_is_an_upload_failure_and_is_not_followed(amp, kicad_with_amp, staging,  # noqa: F811
                                                             staging_certs, status):  # noqa: F811
    store_address(amp, ADDRESS)
    with StagingStandin(staging_certs, unused_port()) as elsewhere:
        staging.reply(redirect_reply(status, f"https://localhost:{elsewhere.port}/stage"))
        result = amp.run(env={"KICAD_API_SOCKET": kicad_with_amp.url, **NO_PROXY})
        time.sleep(0.3)
        assert elsewhere.connections == 0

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
