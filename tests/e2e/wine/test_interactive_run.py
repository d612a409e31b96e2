"""The whole interactive run of lumo.exe under Wine, KiCad to browser: the
native KiCad stand-in lists the example project's root sheet, kicad.json in
the prefix names the project, the consent dialog is answered with xdotool,
the archive goes to the staging stand-in over WinHTTP, and the recording
xdg-open, the X clipboard and the Explorer process show what the user gets."""
import getpass
import json
import os
import re
import shutil
import subprocess
import time
import zipfile

import pytest

from harness import both_clients, locations
from harness.both_clients import (ADDRESS, CANCELLED, EN, HIERARCHY, REDIRECT_STATUSES, STAGED_TAIL,
                                  catalogue, catalogue_text, run_redirected, settings_file,
                                  store_address)
from harness.wine import decode_debugstr, wait_for
from kicad_fixture import kicad  # noqa: F401
from standin_driver import project_document
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import status_reply, url_reply

USER = getpass.getuser()
PROJECT = f"C:\\users\\{USER}\\Documents\\KiCad\\amp"
ARCHIVE = f"C:\\users\\{USER}\\Temp\\brivanel\\amp.zip"
PAGE = "https://staging.example.test/session/42?view=dft"
MB_ICONERROR, MB_ICONINFORMATION = 0x10, 0x40
REVEALED = both_clients.REVEALED.of("wine")
CAPTION = EN["title"].replace("{0}", "amp")


def explorers(session):
    """(pid, arguments) of the Explorer processes of this prefix that were
    asked to select a file."""
    found = []
    prefix = f"WINEPREFIX={session.prefix}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if (prefix in environ and argv and argv[0].lower().endswith("explorer.exe")
                and any(a.startswith("/select,") for a in argv[1:])):
            found.append((int(entry), argv[1:]))
    return found


SHELL_EXECUTE = re.compile(r'(\w+):Call shell32\.ShellExecuteW\(\w+,\w+ L"(?:[^"\\]|\\.)*",\w+ L"((?:[^"\\]|\\.)*)",'
                           r'(?:\w+ L"((?:[^"\\]|\\.)*)"|\w+),')
SHELL_EXECUTED = re.compile(r'(\w+):Ret  shell32\.ShellExecuteW\(\) retval=(\w+)')


def explorer_selections(result):
    """The parameters of each Explorer that lumo started (ShellExecuteW of
    explorer.exe answering more than 32), from Wine's relay trace. The trace,
    not the process list: Wine's Explorer may end at once (seen while another
    program held the clipboard), which is no concern of lumo's."""
    pending, started = {}, []
    for line in result.trace.splitlines():
        call = SHELL_EXECUTE.match(line)
        if call:
            pending[call[1]] = (decode_debugstr(call[2], True), decode_debugstr(call[3] or "", True))
            continue
        ret = SHELL_EXECUTED.match(line)
        if ret and ret[1] in pending:
            program, parameters = pending.pop(ret[1])
            if program.lower() == "explorer.exe" and int(ret[2], 16) > 32:
                started.append(parameters)
    return started


@pytest.fixture
def amp(wine, nng_dll):
    """The install with KiCad's nng.dll and zlib1.dll, the example project in
    the user's documents and kicad.json naming it. The Explorer windows a run
    opens are closed afterwards, so no later test meets them."""
    wine.open_example_project(nng_dll, PROJECT)
    yield wine
    for pid, _ in explorers(wine.session):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


@pytest.fixture
def kicad_with_amp(kicad):  # noqa: F811
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": PROJECT}}
    return kicad({"status": 1, "documents": [document]}, {"status": 1})


@pytest.fixture
def clipboard(wine_session):
    """Puts a sentinel on the X clipboard (so an earlier run's path cannot
    pass for this one's) and returns a reader of the clipboard."""
    env = wine_session.env
    holder = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], env=env,
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    holder.stdin.write(b"sentinel before the run")
    holder.stdin.close()

    def read():
        proc = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                              capture_output=True, timeout=20)
        return proc.stdout.decode("utf-8", "replace")

    assert wait_for(lambda: read() == "sentinel before the run")
    yield read
    holder.kill()
    holder.wait()


def window_name(session, wid):
    return subprocess.run(["xdotool", "getwindowname", str(wid)], env=session.env,
                          capture_output=True, text=True).stdout.rstrip("\n")


def answering(address=None):
    """An on_window handler for the pattern "^Brivanel" (which xdotool matches
    without regard to case): closes boxes, answers the dialog with `address`
    typed twice and Return, or with Escape when no address is given, and
    leaves other windows (Explorer on the "brivanel" folder) alone. Its
    `names` lists every window it was handed."""
    def handler(session, wid):
        name = window_name(session, wid)
        handler.names.append(name)
        if name == "Brivanel":
            session.key(wid, "Return")
        elif name == CAPTION:
            xdo = ["xdotool"]
            subprocess.run(xdo + ["windowfocus", "--sync", str(wid)], env=session.env, timeout=30)
            if address is None:
                keys = [xdo + ["key", "Escape"]]
            else:
                keys = [xdo + ["type", "--delay", "4", address], xdo + ["key", "Tab"],
                        xdo + ["type", "--delay", "4", address], xdo + ["key", "Return"]]
            for argv in keys:
                subprocess.run(argv, env=session.env, timeout=60)
                time.sleep(0.15)
    handler.names = []
    return handler


def run(wine, kicad_standin, handler, *args):
    return wine.run(*args, env={"KICAD_API_SOCKET": kicad_standin.url}, pattern="^Brivanel",
                    on_window=handler, timeout=120)


def answered(result, amp, staging, clipboard, report, key):
    """After a question: Cancel (Escape, or Return on the default) sent,
    copied and opened nothing (None); OK uploaded the archive and opened the
    page (the archive's entry names)."""
    if key != "send":
        assert report.endswith(" KB archive\n" + CANCELLED), report
        assert staging.connections == 0
        time.sleep(1)
        assert clipboard() == "sentinel before the run"
        assert explorer_selections(result) == [] and explorers(amp.session) == []
        assert amp.opened() == []
        return None
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    upload, = staging.uploads
    archive = amp.archive_folder / "amp.zip"
    assert upload.file.payload == archive.read_bytes()
    assert wait_for(amp.opened) == [PAGE]
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        return z.namelist()


def only_report(result):
    assert len(result.results) == 1, result.log
    return result.results[0]


def test_first_use_shows_the_dialog_uploads_and_opens_the_page(amp, kicad_with_amp, staging):  # noqa: F811
    staging.reply(url_reply(PAGE))
    handler = answering(ADDRESS)

    result = run(amp, kicad_with_amp, handler)

    assert result.returncode == 0, result.stderr
    assert handler.names == [CAPTION]  # the dialog, and no box without --verbose
    report = only_report(result)
    assert f"\nARCHIVE WRITTEN\n  {ARCHIVE}\n" in report
    assert report.endswith("language: site=en  dialog=en\n\nSTAGED\n  " + PAGE + STAGED_TAIL)
    assert result.boxes == []

    archive = amp.archive_folder / "amp.zip"
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS and upload.field("lang") == "en"
    assert upload.file.filename == "amp.zip" and upload.file.payload == archive.read_bytes()
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        assert z.namelist()[:4] == HIERARCHY
        assert sorted(z.namelist()[4:]) == ["amp.kicad_dru", "amp.kicad_pro"]
    # ShellExecuteW of the page ends in xdg-open.
    assert wait_for(amp.opened) == [PAGE]
    assert json.loads(settings_file(amp).read_text())["email"] == ADDRESS


def test_second_use_uploads_at_once_and_verbose_shows_the_report(amp, kicad_with_amp, staging):  # noqa: F811
    # German configured but its catalogue missing: the two languages part ways.
    amp.write_config(json.dumps({"stage_path": "/stage", "lang": "de"}))
    (amp.bin / "i18n" / "lumo_de.txt").unlink()
    stored = store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    handler = answering()

    result = run(amp, kicad_with_amp, handler, "--verbose")

    assert result.returncode == 0, result.stderr
    assert handler.names == ["Brivanel"]
    report = only_report(result)
    assert report.endswith("language: site=de  dialog=en\n\nSTAGED\n  " + PAGE + STAGED_TAIL)
    box, = result.boxes
    assert (box.caption, box.style, box.owned) == ("Brivanel", MB_ICONINFORMATION, False)
    assert box.starts(report) and report.startswith("SaveDocument: status=1  (saved)\n")
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS and upload.field("lang") == "de"
    assert wait_for(amp.opened) == [PAGE]
    assert settings_file(amp).read_bytes() == stored


def assert_revealed(amp, clipboard, result):
    # The clipboard holds the full path as Unicode text, and Explorer was
    # started with the archive selected.
    wait_for(lambda: clipboard() == ARCHIVE)
    assert clipboard() == ARCHIVE
    assert explorer_selections(result) == [f'/select,"{ARCHIVE}"']
    assert amp.opened() == []


def test_upload_failure_reveals_the_archive(amp, kicad_with_amp, staging, clipboard):  # noqa: F811
    store_address(amp, ADDRESS)
    staging.reply(status_reply(503, {"error": "maintenance"}))

    result = run(amp, kicad_with_amp, answering())

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith("language: site=en  dialog=en\n\nUPLOAD FAILED\n"
                           "  server returned HTTP 503 - maintenance\n\n" + REVEALED)
    assert len(staging.uploads) == 1 and (amp.archive_folder / "amp.zip").is_file()
    assert_revealed(amp, clipboard, result)


def test_missing_configuration_reveals_the_archive_without_the_dialog(amp, kicad_with_amp, staging,  # noqa: F811
                                                                      clipboard):
    amp.write_config(None)
    handler = answering(ADDRESS)

    result = run(amp, kicad_with_amp, handler)

    assert result.returncode == 0, result.stderr
    assert CAPTION not in handler.names
    report = only_report(result)
    assert report.endswith("\nCONFIGURATION MISSING\n  lumo.json not found beside lumo.exe:\n"
                           "  C:\\Program Files\\KiCad\\10.0\\bin\\lumo.json\n\n"
                           "The archive is selected in Explorer and its path is on the\n"
                           "clipboard, so it can be uploaded by hand.\n")
    assert staging.connections == 0
    assert not settings_file(amp).exists()
    assert_revealed(amp, clipboard, result)


@pytest.mark.parametrize("path", [PROJECT, PROJECT + "\\amp.kicad_pro"], ids=["folder", "project-file"])
def test_project_named_by_kicad_is_collected_without_kicad_json(amp, kicad, staging, path):  # noqa: F811
    shutil.rmtree(amp.appdata / "kicad")
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    standin = kicad({"status": 1, "documents": [project_document("amp", path)]}, {"status": 1})

    result = run(amp, standin, answering())

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    project_file = PROJECT + "\\amp.kicad_pro"
    assert report.startswith("SaveDocument: status=1  (saved)\n\n"
                             f"KiCad reports open project:\n  {project_file}\n\n"
                             f"RESOLVED\n  .kicad_pro : {project_file}\n"
                             f"  project dir: {PROJECT}\n\n"
                             "files to submit (6, sheet hierarchy followed):\n"), report
    assert f"\nARCHIVE WRITTEN\n  {ARCHIVE}\n" in report
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    with zipfile.ZipFile(amp.archive_folder / "amp.zip") as z:
        assert z.testzip() is None and z.namelist()[:4] == HIERARCHY
    assert wait_for(amp.opened) == [PAGE]


CLIPBOARD_HOLDER = locations.WIN_BUILD / "clipboard_holder.exe"
OPEN_CLIPBOARD = re.compile(r"Call user32\.OpenClipboard\((\w+)\)")
OPENED_CLIPBOARD = re.compile(r"Ret  user32\.OpenClipboard\(\) retval=(\w+)")
GAVE_UP = "the clipboard stayed held by another program - nothing copied"


def clipboard_opens(trace):
    """(owner window, opened) of each OpenClipboard call in a relay trace."""
    owners = [int(h, 16) for h in OPEN_CLIPBOARD.findall(trace)]
    results = [int(r, 16) != 0 for r in OPENED_CLIPBOARD.findall(trace)]
    assert len(owners) == len(results), trace[-2000:]
    return list(zip(owners, results))


@pytest.mark.parametrize("hold_ms, arrives", [(250, True), (2500, False)],
                         ids=["released-in-time", "held-too-long"])
def test_held_clipboard_is_tried_again(amp, kicad_with_amp, clipboard, hold_ms, arrives):  # noqa: F811
    # A second Windows program holds the clipboard open from before the run
    # until hold_ms after the archive appears, so the first try meets it held.
    amp.write_config(None)
    ready = amp.work / "holding"
    holder = subprocess.Popen(["wine", str(CLIPBOARD_HOLDER), "C:\\work\\" + amp.work.name +
                               "\\holding", ARCHIVE, str(hold_ms)], env=amp.session.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        assert wait_for(ready.exists, timeout=60)
        result = run(amp, kicad_with_amp, answering())
        assert holder.wait(timeout=60) == 0
    finally:
        if holder.poll() is None:
            holder.kill()

    assert result.returncode == 0, result.stderr
    opens = clipboard_opens(result.trace)
    # Always with a window of lumo's own as the owner; refused while held.
    assert opens and all(owner != 0 for owner, _ in opens), opens
    assert opens[0][1] is False
    if arrives:
        assert [ok for _, ok in opens][-1] is True and len(opens) <= 10
        assert wait_for(lambda: clipboard() == ARCHIVE)
    else:
        assert len(opens) == 10 and not any(ok for _, ok in opens), opens
        time.sleep(1)
        assert clipboard() == "sentinel before the run"
    # Explorer's text stays; a path that never reached the clipboard adds a line.
    assert only_report(result).endswith(
        "The archive is selected in Explorer and its path is on the\n"
        "clipboard, so it can be uploaded by hand.\n"
        + ("" if arrives else "The path could not be put on the clipboard.\n"))
    # Explorer is started either way; the retries leave the log as it is.
    assert explorer_selections(result) == [f'/select,"{ARCHIVE}"']
    assert len(result.log) == 2 and result.log[0] == "started", result.log


@pytest.mark.parametrize("locale, code, rtl", [(None, "en", 0), ("ar_EG.UTF-8", "ar", 0x180000)],
                         ids=["English", "Arabic"])
def test_page_the_browser_cannot_open_goes_on_the_clipboard(amp, kicad_with_amp, staging,  # noqa: F811
                                                            clipboard, locale, code, rtl):
    # Without Wine's winebrowser the https association cannot start, and
    # ShellExecuteW answers 32 or less (11 here).
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    handler = answering()
    env = {"KICAD_API_SOCKET": kicad_with_amp.url,
           "WINEDLLOVERRIDES": "mscoree,mshtml=;winebrowser.exe=d",
           **({"LC_ALL": locale} if locale else {})}

    result = amp.run(env=env, pattern="^Brivanel", on_window=handler, timeout=120)

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    box, = result.boxes
    assert (box.caption, box.style, box.owned) == ("Brivanel", MB_ICONINFORMATION | rtl, False)
    assert box.text == catalogue(code)["browser_failed"] + "\n  " + PAGE
    if code == "en":
        assert box.text == ("The browser could not be opened. The page address is on the "
                            "clipboard:\n  " + PAGE)
    assert handler.names == ["Brivanel"]
    assert len(result.log) == 2 and result.log[0] == "started", result.log
    assert wait_for(lambda: clipboard() == PAGE)
    assert amp.opened() == []


def test_cancelled_dialog_sends_saves_and_copies_nothing(amp, kicad_with_amp, staging, clipboard):  # noqa: F811
    handler = answering()  # Escape in the dialog

    result = run(amp, kicad_with_amp, handler)

    assert result.returncode == 0, result.stderr
    assert handler.names == [CAPTION]
    report = only_report(result)
    assert report.endswith(" KB archive\n" + CANCELLED), report
    assert staging.connections == 0
    assert not settings_file(amp).exists()
    time.sleep(1)
    assert clipboard() == "sentinel before the run"
    assert explorer_selections(result) == [] and explorers(amp.session) == []
    assert amp.opened() == []


def test_staging_failure_shows_the_report_in_an_error_box(amp, kicad_with_amp, staging):  # noqa: F811
    # A file where the working folder belongs: the archive cannot be created.
    blocker = amp.archive_folder
    blocker.parent.mkdir(parents=True, exist_ok=True)
    blocker.write_text("")
    try:
        store_address(amp, ADDRESS)
        result = run(amp, kicad_with_amp, answering())
    finally:
        blocker.unlink()

    assert result.returncode == 1
    report = only_report(result)
    assert "files to submit (6, sheet hierarchy followed):\n" in report
    assert report.endswith("\nzip failed: could not create the archive")
    box, = result.boxes
    assert box.style == MB_ICONERROR and box.starts(report)
    assert staging.connections == 0


MB_OKCANCEL, MB_ICONWARNING, MB_DEFBUTTON2 = 0x1, 0x30, 0x100
QUESTION_STYLE = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2
# Named as it lies in the project folder; the box then says what its two
# buttons do.
QUESTION = ("1 sheet(s) of this schematic could not be read and are not in the archive:\n"
            "    sub\\tone.kicad_sch\n\nSend the archive without them?\n\n"
            "OK: Send without them.\nCancel: Don't send - nothing is sent.")
# The keys of an answer: Cancel is the default that Return presses; Tab
# moves on to OK.
ANSWER_KEYS = {"send": ["Tab", "Return"], "Return": ["Return"], "Escape": ["Escape"]}


@pytest.mark.parametrize("key", ["send", "Return", "Escape"])
def test_a_sheet_that_could_not_be_read_is_asked_about_before_sending(amp, kicad_with_amp, staging,  # noqa: F811
                                                                      clipboard, key):
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    (amp.session.host_path(PROJECT) / "sub" / "tone.kicad_sch").unlink()

    def handler(session, wid):
        handler.names.append(window_name(session, wid))
        session.key(wid, *ANSWER_KEYS[key])
    handler.names = []

    result = run(amp, kicad_with_amp, handler)

    assert result.returncode == 0, result.stderr
    assert handler.names == ["Brivanel"]
    box, = result.boxes
    assert (box.caption, box.style, box.owned) == ("Brivanel", QUESTION_STYLE, False)
    assert box.starts(QUESTION), box.text
    report = only_report(result)
    assert f"\n  1 sheet(s) could not be read:\n    {PROJECT}\\sub\\tone.kicad_sch\n\nARCHIVE WRITTEN\n" in report
    names = answered(result, amp, staging, clipboard, report, key)
    assert names is None or ("sub/tone.kicad_sch" not in names and names[0] == "amp.kicad_sch")


def english(key):
    return catalogue_text("en", key).replace("\\n", "\n")


def leave_out_one_of_each(amp):
    """A sheet that cannot be read, a reference naming no schematic, one
    naming a share, a file that is no KiCad file, a sheet in the KiCad 5
    form, and KiCad 10's local history holding an unsaved edit of the root
    sheet. Returns the left-out question as the box must show it."""
    folder = amp.session.host_path(PROJECT)
    (folder / "sub" / "tone.kicad_sch").unlink()
    (folder / "fake.kicad_sch").write_text("not a schematic\n")
    (folder / "old.sch").write_text("EESchema Schematic File Version 4\nEELAYER 30 0\n")
    root = folder / "amp.kicad_sch"
    text = root.read_text(encoding="utf-8")
    end = text.rindex(")")
    blocks = "".join(f'  (sheet (property "Sheetfile" "{v}"))\n'
                     for v in ["notes.txt", "\\\\\\\\host\\\\share\\\\x.kicad_sch",
                               "fake.kicad_sch", "old.sch"])
    root.write_text(text[:end] + blocks + text[end:], encoding="utf-8")
    history = folder / ".history" / "amp.kicad_sch"
    history.parent.mkdir()
    history.write_text("(kicad_sch (version 20250114))\n")
    saved_at = time.time() - 60
    os.utime(root, (saved_at, saved_at))
    # Listed as they lie in the project folder.
    groups = [("unreadable_sheets", "sub\\tone.kicad_sch"),
              ("not_schematic_references", "notes.txt"),
              ("not_local_references", "\\\\host\\share\\x.kicad_sch"),
              ("not_kicad_files", "fake.kicad_sch"),
              ("kicad5_sheets", "old.sch")]
    return with_buttons("".join(english(key).replace("{0}", "1") + f"\n    {item}\n"
                                for key, item in groups)
                        + "\n" + english("unreadable_sheets_question"), "send_without_them")


def with_buttons(question, proceed_key):
    """A question as the Windows box shows it: then what OK and Cancel do."""
    return (question + "\n\n" + english("question_buttons").replace("{0}", english(proceed_key))
            .replace("{1}", english("dont_send")))


@pytest.mark.parametrize("keys", [["Escape"], ["send", "Return"], ["send", "send"]],
                         ids=["cancel-unsaved", "default-left-out", "send-both"])
def test_unsaved_changes_then_what_is_left_out_are_asked_before_sending(amp, kicad_with_amp,  # noqa: F811
                                                                        staging, clipboard, keys):
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    left_out = leave_out_one_of_each(amp)
    saved = (amp.session.host_path(PROJECT) / "amp.kicad_sch").read_bytes()
    answers = list(keys)

    def handler(session, wid):
        session.key(wid, *ANSWER_KEYS[answers.pop(0)])

    result = run(amp, kicad_with_amp, handler)

    assert result.returncode == 0, result.stderr
    assert answers == []
    unsaved = with_buttons(english("unsaved_sheets").replace("{0}", "1") + "\n    amp.kicad_sch\n\n"
                           + english("unsaved_question"), "send_saved_version")
    assert len(result.boxes) == len(keys), result.boxes
    for box, question in zip(result.boxes, [unsaved, left_out]):
        assert (box.caption, box.style) == ("Brivanel", QUESTION_STYLE)
        assert box.starts(question), box.text
    report = only_report(result)
    assert "\n  1 sheet(s) have changes that are not saved in KiCad:\n    amp.kicad_sch\n" in report
    names = answered(result, amp, staging, clipboard, report, keys[-1])
    if names is not None:
        assert [n for n in names if n.endswith(".sch") or ".history" in n] == []
        with zipfile.ZipFile(amp.archive_folder / "amp.zip") as z:
            assert z.read("amp.kicad_sch") == saved


OUTSIDE = f"C:\\users\\{USER}\\Documents\\KiCad\\common\\psu.kicad_sch"


def name_a_sheet_outside(amp):
    """Moves the power sheet into a folder beside the project, named from the
    root sheet as ../common/psu.kicad_sch; returns its bytes."""
    folder = amp.session.host_path(PROJECT)
    moved = amp.session.host_path(OUTSIDE)
    shutil.rmtree(moved.parent, ignore_errors=True)  # an earlier test's, in the same prefix
    moved.parent.mkdir(parents=True)
    (folder / "power.kicad_sch").rename(moved)
    root = folder / "amp.kicad_sch"
    text = root.read_text(encoding="utf-8")
    assert '"Sheetfile" "power.kicad_sch"' in text
    root.write_text(text.replace('"Sheetfile" "power.kicad_sch"',
                                 '"Sheetfile" "../common/psu.kicad_sch"'), encoding="utf-8")
    return moved.read_bytes()


@pytest.mark.parametrize("locale, code, key, rtl", [
    (None, "en", "send", 0),
    (None, "en", "Return", 0),
    ("de_DE.UTF-8", "de", "send", 0),
    ("he_IL.UTF-8", "he", "Escape", 0x180000),  # MB_RTLREADING | MB_RIGHT
], ids=["OK", "Return-is-Cancel", "German-OK", "Hebrew-Cancel"])
def test_a_sheet_from_outside_the_project_is_asked_about_before_sending(amp, kicad_with_amp, staging,  # noqa: F811
                                                                        clipboard, locale, code, key,
                                                                        rtl):
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    outside_bytes = name_a_sheet_outside(amp)

    def handler(session, wid):
        handler.names.append(window_name(session, wid))
        session.key(wid, *ANSWER_KEYS[key])
    handler.names = []
    env = {"KICAD_API_SOCKET": kicad_with_amp.url, **({"LC_ALL": locale} if locale else {})}

    try:
        result = amp.run(env=env, pattern="^Brivanel", on_window=handler, timeout=120)
    finally:
        shutil.rmtree(amp.session.host_path(OUTSIDE).parent, ignore_errors=True)

    assert result.returncode == 0, result.stderr
    assert handler.names == ["Brivanel"]
    box, = result.boxes
    assert (box.caption, box.style, box.owned) == ("Brivanel", QUESTION_STYLE | rtl, False)
    buttons = (catalogue_text(code, "question_buttons").replace("\\n", "\n")
               .replace("{0}", catalogue_text(code, "send_them_too"))
               .replace("{1}", catalogue_text(code, "dont_send")))
    question = (catalogue_text(code, "outside_sheets").replace("{0}", "1") + f"\n    {OUTSIDE}\n\n"
                + catalogue_text(code, "outside_sheets_question") + "\n\n" + buttons)
    assert box.starts(question), box.text
    if code == "en":
        assert question == ("1 sheet(s) of this schematic lie outside its project folder:\n"
                            f"    {OUTSIDE}\n\nSend them too?\n\n"
                            "OK: Send them too.\nCancel: Don't send - nothing is sent.")
    report = only_report(result)
    # The run log stays English whatever the box speaks.
    assert f"\n  1 sheet(s) live OUTSIDE the project dir:\n    {OUTSIDE}\n\nARCHIVE WRITTEN\n" in report
    if answered(result, amp, staging, clipboard, report, key) is not None:
        with zipfile.ZipFile(amp.archive_folder / "amp.zip") as z:
            assert z.read("psu.kicad_sch") == outside_bytes


def test_a_root_sheet_that_cannot_be_read_shows_the_error_box(amp, kicad_with_amp, staging):  # noqa: F811
    store_address(amp, ADDRESS)
    (amp.session.host_path(PROJECT) / "amp.kicad_sch").unlink()

    result = run(amp, kicad_with_amp, answering())

    assert result.returncode == 1
    report = only_report(result)
    assert report.endswith("files to submit (0, sheet hierarchy followed):\n\nzip failed: "
                           f"the root sheet could not be read:\n  {PROJECT}\\amp.kicad_sch")
    box, = result.boxes
    assert box.style == MB_ICONERROR and box.starts(report)
    assert staging.connections == 0
    assert not (amp.archive_folder / "amp.zip").exists()


@pytest.mark.parametrize("status", REDIRECT_STATUSES.of("wine"))
def test_a_redirect_is_an_upload_failure_and_is_not_followed(amp, kicad_with_amp, staging,  # noqa: F811
                                                             staging_certs, clipboard, status):  # noqa: F811
    store_address(amp, ADDRESS)
    result = run_redirected(staging, staging_certs, status, settle=0.5,
                            run=lambda: run(amp, kicad_with_amp, answering()))

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith(f"\n\nUPLOAD FAILED\n  server returned HTTP {status}\n\n" + REVEALED)
    assert len(staging.uploads) == 1
    assert_revealed(amp, clipboard, result)


@pytest.mark.parametrize("page, error", [
    ("https://x/ a", "the service returned an unusable page address"),
    ('https://x/"', "the service returned an unusable page address"),
    ("javascript:alert(1)", 'reply carried no url: {"url": "javascript:alert(1)"}'),
], ids=["space", "quote", "javascript"])
def test_an_unusable_page_address_is_an_upload_failure(amp, kicad_with_amp, staging, clipboard,  # noqa: F811
                                                       page, error):
    store_address(amp, ADDRESS)
    staging.reply(url_reply(page))

    result = run(amp, kicad_with_amp, answering())

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith(f"\n\nUPLOAD FAILED\n  {error}\n\n" + REVEALED), report
    # Explorer and the clipboard got the archive; nothing opened the page.
    assert_revealed(amp, clipboard, result)


NO_SCHEMATIC = "No schematic is open, so there is nothing to submit."
NOT_OF_THE_PROJECT = "the root sheet KiCad named is not a schematic of the project:"


@pytest.mark.parametrize("root, inside", [
    (f"C:\\users\\{USER}\\Documents\\KiCad\\elsewhere\\amp.kicad_sch", False),
    ("..\\elsewhere\\amp.kicad_sch", False),
    # Windows compares paths with A-Z folded: this one is the project's.
    (f"c:\\USERS\\{USER}\\documents\\kicad\\AMP\\amp.kicad_sch", True),
], ids=["absolute-outside", "climbing", "inside-in-another-case"])
def test_only_a_root_sheet_of_the_project_is_walked(amp, kicad, staging, root, inside):  # noqa: F811
    elsewhere = amp.session.host_path(PROJECT).parent / "elsewhere"
    shutil.rmtree(elsewhere, ignore_errors=True)
    elsewhere.mkdir()
    shutil.copy(amp.session.host_path(PROJECT) / "amp.kicad_sch", elsewhere / "amp.kicad_sch")
    store_address(amp, ADDRESS)
    staging.reply(url_reply(PAGE))
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": root}
    standin = kicad({"status": 1, "documents": [document]}, {"status": 1})

    result = run(amp, standin, answering())

    report = only_report(result)
    if inside:
        assert result.returncode == 0, result.stderr
        assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL), report
        assert len(staging.uploads) == 1
        return
    assert result.returncode == 1
    assert report.endswith(f"\n\n{NO_SCHEMATIC}\n  {NOT_OF_THE_PROJECT}\n  {root}"), report
    box, = result.boxes
    assert box.style == MB_ICONERROR and box.starts(report)
    assert staging.connections == 0
    assert not (amp.archive_folder / "amp.zip").exists()
