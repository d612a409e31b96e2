"""The whole interactive run of lumo.exe under Wine, KiCad to browser: the
native KiCad stand-in lists the example project's root sheet, kicad.json in
the prefix names the project, the consent dialog is answered with xdotool,
the archive goes to the staging stand-in over WinHTTP, and the recording
xdg-open, the X clipboard and the Explorer process show what the user gets."""
import getpass
import json
import os
import shutil
import subprocess
import time
import zipfile

import pytest

from harness import locations
from harness.wine import wait_for
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import status_reply, url_reply

USER = getpass.getuser()
PROJECT = f"C:\\users\\{USER}\\Documents\\KiCad\\amp"
ARCHIVE = f"C:\\users\\{USER}\\Temp\\brivanel\\amp.zip"
PAGE = "https://staging.example.test/session/42?view=dft"
ADDRESS = "ann.lee@example.com"
HIERARCHY = ["amp.kicad_sch", "sub/tone.kicad_sch", "channel.kicad_sch", "power.kicad_sch"]
MB_ICONERROR, MB_ICONINFORMATION = 0x10, 0x40
STAGED_TAIL = ("\n\nOpening the browser.  Choose the Design-for-Test options and\n"
               "press Analyze there - that is what starts the job.\n")
REVEALED = ("The archive is selected in Explorer and its path is on the\n"
            "clipboard, so it can still be uploaded by hand.\n")
CANCELLED = "\nCancelled - nothing was sent.\n"
EN = dict(line.split("=", 1) for line in
          (locations.I18N / "lumo_en.txt").read_text(encoding="utf-8").splitlines()
          if "=" in line and not line.startswith(";"))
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


@pytest.fixture
def amp(wine, nng_dll):
    """The install with KiCad's nng.dll and zlib1.dll, the example project in
    the user's documents and kicad.json naming it. The Explorer windows a run
    opens are closed afterwards, so no later test meets them."""
    wine.add_dll(nng_dll)
    wine.add_dll(locations.ZLIB_DLL)
    folder = wine.session.host_path(PROJECT)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(locations.REPO / "examples" / "amp", folder)
    settings = wine.appdata / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text(json.dumps({"open_projects": [PROJECT + "\\amp.kicad_pro"]}))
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


def settings_file(wine):
    return wine.appdata / "Brivanel" / "lumo_user.json"


def store_address(wine, address):
    path = settings_file(wine)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"email": address, "accepted": True}))
    return path.read_bytes()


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


def assert_revealed(amp, clipboard):
    # The clipboard holds the full path as Unicode text, and Explorer was
    # started with the archive selected.
    wait_for(lambda: clipboard() == ARCHIVE)
    assert clipboard() == ARCHIVE
    started = wait_for(lambda: explorers(amp.session))
    assert [args for _, args in started] == [[f"/select,{ARCHIVE}"]]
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
    assert_revealed(amp, clipboard)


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
    assert_revealed(amp, clipboard)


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
    assert explorers(amp.session) == [] and amp.opened() == []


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
