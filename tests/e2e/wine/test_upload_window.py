"""The upload's progress window of lumo.exe under Wine, in whole runs: the
KiCad stand-in lists the example project (with one sheet made large enough
for a 2 MB archive), the staging stand-in reads the body slowly and answers
late, and xdotool and screenshots watch the window as a user would see it.
Wine's relay trace of CreateWindowExW tells which windows and controls the
program made, with their texts and styles."""
import getpass
import json
import os
import random
import subprocess
import time
import zipfile

import pytest

from harness import locations
import threading

from harness.desktop import send_delete_window
from harness.editor_window import EditorWindow, centre_of, geometry
from harness.wine import wait_for
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401

USER = getpass.getuser()
PROJECT = f"C:\\users\\{USER}\\Documents\\KiCad\\amp"
ARCHIVE = f"C:\\users\\{USER}\\Temp\\brivanel\\amp.zip"
ADDRESS = "ann.lee@example.com"
PAGE = "https://staging.example.test/session/42"
HOST = "localhost:" + str(locations.TEST_PORT)
WINDOW_CLASS = "LumoUploadProgress"
PROGRESS_CLASS = "msctls_progress32"
PBS_MARQUEE = 0x08
WS_EX_LAYOUTRTL = 0x00400000
WS_EX_NOINHERITLAYOUT = 0x00100000
WS_EX_RTLREADING = 0x00002000
CANCEL_REPORTS = {
    "sending": "\nCancelled - nothing was sent.\n",
    "waiting": "\nStopped waiting - the archive was sent, but no page was opened.\n",
}
SS_OWNERDRAW = 0x0D
STAGED_TAIL = ("\n\nOpening the browser.  Choose the Design-for-Test options and\n"
               "press Analyze there - that is what starts the job.\n")
BODY_RATE = 64 * 1024  # bytes a second the stand-in reads
PADDING = 2_700_000    # random letters in one sheet: about 2 MB deflated
# The window's layout below its text (upload_window_win32.cpp): the bar, 18
# pixels high, then 6 pixels, the amounts 16 high, 16 pixels, the 30 pixels
# high Cancel button and 16 more. Without a window manager the X window is
# the client area.
BAR_MIDDLE_FROM_BOTTOM = 16 + 30 + 16 + 16 + 6 + 9
FRAME = 3  # the border Wine draws itself around a window it does not leave to a manager
BUTTON_MIDDLE = (FRAME + 16 + 60, FRAME + 16 + 15)  # from the bottom corner on the button's side
BAR_EDGE = FRAME + 17  # the first column inside the bar's frame, from its side


def catalogue_text(code, key):
    lines = (locations.I18N / f"lumo_{code}.txt").read_text(encoding="utf-8").splitlines()
    texts = dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith(";"))
    if key in texts:
        return texts[key]
    return catalogue_text("en", key)  # the program's own fallback


def megabytes(size):
    """A size between 1 and 10 MiB as the window writes it: "2.0 MB"."""
    assert 1 << 20 <= size < 10 << 20
    return f"{size / (1 << 20):.1f} MB"


def window_texts(code, size_text):
    sending = catalogue_text(code, "upload_sending")
    for i, value in enumerate(["amp.zip", size_text, HOST]):
        sending = sending.replace("{%d}" % i, value)
    return sending, catalogue_text(code, "upload_waiting").replace("{0}", HOST)


@pytest.fixture
def world(wine, kicad, nng_dll):  # noqa: F811
    """lumo.exe with KiCad's DLLs, the example project open in the KiCad
    stand-in and a stored e-mail (so no dialog comes first)."""
    folder = wine.open_example_project(nng_dll, PROJECT, email=ADDRESS)
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": PROJECT}}
    wine.project = folder
    wine.kicad_url = kicad({"status": 1, "documents": [document]}, {"status": 1}).url
    yield wine
    for pid in explorers(wine.session):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def explorers(session):
    """The Explorer processes of this prefix."""
    found = []
    prefix = f"WINEPREFIX={session.prefix}".encode()
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if prefix in environ and argv[0].lower().endswith(b"explorer.exe"):
            found.append(int(entry))
    return found


def slow(world, staging):  # noqa: F811
    """Pads one sheet with 2.7 MB of random letters (about 2 MB deflated) and
    paces the stand-in: the body read at BODY_RATE, the reply 5 s after.
    The paced stand-in also takes the segment size of a real network, so
    that the client's send buffer holds a few hundred kilobytes, not the
    megabytes it would take on loopback."""
    sheet = world.project / "power.kicad_sch"
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    padding = "".join(random.Random(7).choices(letters, k=PADDING))
    text = sheet.read_text(encoding="utf-8").rstrip()
    assert text.endswith(")")
    sheet.write_text(text[:-1] + f'  (comment "{padding}")\n)\n', encoding="utf-8")
    staging.pace(read_rate=BODY_RATE, reply_delay=5)


def run(world, handler, env=None):
    return world.run(env={"KICAD_API_SOCKET": world.kicad_url, **(env or {})},
                     pattern="^Brivanel$", on_window=handler, timeout=180)


def bar_runs(session, wid):
    """The runs of filled pixels (start, end) across the middle of the bar,
    in columns of the window, and the window's width and height."""
    png = subprocess.run(["import", "-display", session.display, "-window", str(wid), "png:-"],
                         capture_output=True, check=True, timeout=30).stdout
    ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                         capture_output=True, check=True, timeout=30).stdout
    magic, width, height, _, rgb = ppm.split(maxsplit=4)
    width, height = int(width), int(height)
    y = height - BAR_MIDDLE_FROM_BOTTOM
    row = rgb[y * width * 3:(y + 1) * width * 3]
    # The fill is the highlight colour (a blue); the frame and the empty
    # part are grey and white.
    filled = [row[3 * x + 2] > 180 and row[3 * x] < 140 for x in range(width)]
    runs, start = [], None
    for x, on in enumerate(filled + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((start, x))
            start = None
    return runs, width, height


def wait_window_gone(session, wid, timeout):
    return wait_for(lambda: wid not in session.windows(), timeout=timeout, every=0.02)


def progress_window(result):
    """The progress window's creation and its controls, from the trace."""
    return result.dialog(WINDOW_CLASS)


def test_a_slow_upload_shows_the_bytes_sent_then_the_wait_and_closes_before_the_browser(
        world, staging):  # noqa: F811
    slow(world, staging)
    seen = {}

    def watch(session, wid):
        # Sending: two pictures a second apart, the bar further along in the
        # second, filled from the left edge.
        first, width, _ = bar_runs(session, wid)
        time.sleep(1)
        second, _, _ = bar_runs(session, wid)
        seen["sending"] = (first, second, len(staging.uploads))
        # Waiting: once the stand-in has the whole body, two pictures show a
        # short block that moves, not a bar filled from the edge.
        assert wait_for(lambda: staging.uploads, timeout=60, every=0.1)
        time.sleep(0.5)
        blocks = []
        for _ in range(2):
            blocks.append(bar_runs(session, wid)[0])
            time.sleep(1)
        seen["waiting"] = blocks
        seen["width"] = width
        # The reply comes; the window is gone before the browser is asked.
        gone = wait_for(lambda: wid not in session.windows() or world.opened(), timeout=30,
                        every=0.02)
        seen["gone before the browser"] = gone is True and world.opened() == []

    result = run(world, watch)

    assert result.returncode == 0, result.stderr
    report, = result.results
    archive = world.archive_folder / "amp.zip"
    size = archive.stat().st_size
    assert 1_900_000 < size < 2_300_000, size
    assert report.endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL), report
    assert wait_for(world.opened) == [PAGE]
    upload, = staging.uploads
    assert upload.file.payload == archive.read_bytes()

    first, second, uploads = seen["sending"]
    assert uploads == 0, "the body was all in before the window was looked at"
    assert len(first) == len(second) == 1, seen
    assert first[0][0] == second[0][0] == BAR_EDGE, seen
    assert second[0][1] > first[0][1], seen  # further along a second later
    for runs in seen["waiting"]:
        assert len(runs) == 1, seen
        assert runs[0][1] - runs[0][0] < seen["width"] // 4, seen
    assert seen["waiting"][0] != seen["waiting"][1], seen
    assert seen["gone before the browser"], seen
    assert len(result.windows) == 1

    # The window as the trace tells it: the sending text, a bar with a
    # measure and the amounts, then the waiting text and a bar drawn by the
    # program (comctl32 5 has no moving bar of its own), all in the window.
    top, children = progress_window(result)
    assert (top.text, top.ex_style, top.parent) == ("Brivanel", 0, 0)
    sending, waiting = window_texts("en", megabytes(size))
    assert sending == f"Sending amp.zip ({megabytes(size)}) to {HOST}…"
    assert waiting == f"Waiting for a reply from {HOST}…"
    assert [(c.class_name, c.text) for c in children] == [
        ("STATIC", sending), (PROGRESS_CLASS, ""), ("STATIC", ""), ("BUTTON", "Cancel"),
        ("STATIC", waiting), ("STATIC", "")]
    assert children[1].style & PBS_MARQUEE == 0
    assert children[5].style & 0x1F == SS_OWNERDRAW


CANCELS = [
    # phase, how, locale
    ("sending", "button", None),
    ("waiting", "button", None),
    ("sending", "Escape", None),
    ("waiting", "close box", None),
    ("sending", "button", "he_IL.UTF-8"),
]


@pytest.mark.parametrize("phase, how, locale", CANCELS,
                         ids=["-".join(filter(None, (p, h.replace(" ", "-"), (l or "")[:2])))
                              for p, h, l in CANCELS])
def test_cancel_just_stops_and_says_what_became_of_the_archive(world, staging, phase, how,  # noqa: F811
                                                               locale):
    slow(world, staging)
    rtl = locale is not None
    seen = {}

    def cancel(session, wid):
        if phase == "sending":
            assert wait_for(lambda: bar_runs(session, wid)[0], timeout=20), "no bar drawn"
            seen["body in"] = len(staging.uploads)
        else:
            assert wait_for(lambda: staging.uploads, timeout=60, every=0.1)
            time.sleep(0.5)
        runs, width, height = bar_runs(session, wid)
        seen["runs"], seen["width"] = runs, width
        xdo = ["xdotool"]
        if how == "button":
            # On the right, or on the left in the mirrored window.
            x = BUTTON_MIDDLE[0] if rtl else width - BUTTON_MIDDLE[0]
            steps = [["mousemove", "--window", str(wid), str(x), str(height - BUTTON_MIDDLE[1])],
                     ["click", "1"]]
        elif how == "Escape":
            # The window never takes the keyboard itself: a click on its
            # text gives it the keyboard, then Escape cancels.
            steps = [["mousemove", "--window", str(wid), "40", "24"], ["click", "1"],
                     ["key", "Escape"]]
        else:
            steps = []
        # Return is not Cancel: the suites close every "Brivanel" box with it.
        session.key(wid, "Return")
        time.sleep(0.3)
        seen["after Return"] = wid in session.windows()
        # The clock starts at the step that cancels, not at the ones that
        # aim the pointer or give the window the keyboard.
        for step in steps[:-1]:
            subprocess.run(xdo + step, env=session.env, capture_output=True, timeout=30)
        started = time.monotonic()
        seen["read at cancel"] = staging.receiving[0]
        for step in steps[-1:]:
            subprocess.run(xdo + step, env=session.env, capture_output=True, timeout=30)
        if how == "close box":
            send_delete_window(session.display, wid)
        seen["gone"] = wait_window_gone(session, wid, timeout=5)
        seen["took"] = time.monotonic() - started
        seen["started"] = started

    result = run(world, cancel, env={"LC_ALL": locale} if locale else None)
    ended = time.monotonic() - seen["started"]

    assert result.returncode == 0, result.stderr
    assert seen["after Return"], "Return closed the window"
    # The upload and its window end within a second of the cancel, and the
    # run soon after. The run's end also counts the harness's own waits for
    # the report box (a 0.3 s paint wait, 0.15 s polls, xdotool calls), so
    # it has room for a slow machine; the second is held by the window.
    assert seen["gone"] and seen["took"] < 1.0, seen
    assert ended < 2.5, ended
    report, = result.results
    assert report.endswith(CANCEL_REPORTS[phase]), report
    assert "UPLOAD FAILED" not in report
    with zipfile.ZipFile(world.archive_folder / "amp.zip") as z:
        assert z.testzip() is None
    # Nothing revealed, the clipboard untouched, no browser.
    assert "Call shell32.ShellExecuteW(" not in result.trace
    assert "Call user32.OpenClipboard(" not in result.trace
    time.sleep(1)
    assert world.opened() == []
    if phase == "sending":
        assert seen["body in"] == 0
        assert seen["runs"] and seen["runs"][0][1 if rtl else 0] == (
            seen["width"] - BAR_EDGE if rtl else BAR_EDGE), seen
        # The stand-in saw the connection end before the body was in: what
        # the socket still held reached it, and no more.
        assert wait_for(lambda: staging.broken_uploads == 1, timeout=30) and staging.uploads == []
        after = staging.receiving[0] - seen["read at cancel"]
        print(f"read by the stand-in after Cancel: {after} bytes")

    top, children = progress_window(result)
    if rtl:
        # Mirrored: the window passes no layout on; the texts read right to
        # left and the bar fills from the right.
        assert top.ex_style == WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT
        assert {c.class_name: c.ex_style for c in children} == {
            "STATIC": WS_EX_LAYOUTRTL | WS_EX_RTLREADING,
            PROGRESS_CLASS: WS_EX_LAYOUTRTL,
            "BUTTON": WS_EX_LAYOUTRTL | WS_EX_RTLREADING}
        size = (world.archive_folder / "amp.zip").stat().st_size
        assert children[0].text == window_texts("he", megabytes(size))[0]
        assert children[3].text == catalogue_text("he", "cancel")


def test_keys_typed_into_kicad_stay_there_while_the_window_appears(world, staging,  # noqa: F811
                                                                   tmp_path):
    slow(world, staging)
    staging.pace(read_rate=BODY_RATE * 8, reply_delay=1)
    editor = EditorWindow(world.session.env, tmp_path)
    typed = [0]
    stop = threading.Event()

    def type_on():
        # Space and Return would press a focused Cancel; letters are just typed.
        while not stop.is_set():
            subprocess.run(["xdotool", "key", "--delay", "20", "space", "Return", "a"],
                           env=world.session.env, capture_output=True, timeout=30)
            typed[0] += 3

    def watch(session, wid):
        time.sleep(1.5)  # typing on while the window is up
        stop.set()
        seen["up"] = wid in session.windows()

    seen = {}
    typist = threading.Thread(target=type_on)
    typist.start()
    try:
        result = run(world, watch)
    finally:
        stop.set()
        typist.join()
        editor.close(world.session.display)

    assert result.returncode == 0, result.stderr
    assert result.results[0].endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL), result.results[0]
    assert seen["up"] and len(result.windows) == 1
    assert wait_for(lambda: len(editor.keys()) == typed[0], timeout=5), (len(editor.keys()), typed)
    assert editor.keys() == ["space", "Return", "a"] * (typed[0] // 3)


def test_the_window_is_centred_over_the_window_in_front_at_the_start(world, staging):  # noqa: F811
    slow(world, staging)
    session = world.session
    notepad = subprocess.Popen(["wine", "notepad"], env=session.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        front = wait_for(lambda: session.windows("Notepad"), timeout=30)
        assert front, "notepad did not start"
        # Where Wine put it: a move made from outside Wine is not one it knows.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(front[0])], env=session.env,
                       capture_output=True, timeout=30)
        front_box = geometry(session.env, front[0])
        placed = {}

        def watch(session, wid):
            placed["box"] = geometry(session.env, wid)
            send_delete_window(session.display, wid)  # Cancel, to end the run

        result = run(world, watch)
    finally:
        for wid in session.windows("Notepad"):
            send_delete_window(session.display, wid)
        notepad.wait(timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.results[0].endswith(CANCEL_REPORTS["sending"])
    centre, expected = centre_of(placed["box"]), centre_of(front_box)
    assert abs(centre[0] - expected[0]) <= 3 and abs(centre[1] - expected[1]) <= 3, \
        (placed, front_box)


def test_a_fast_upload_makes_no_window(world, staging):  # noqa: F811
    names = []

    def note(session, wid):
        names.append(subprocess.run(["xdotool", "getwindowname", str(wid)], env=session.env,
                                    capture_output=True, text=True).stdout.strip())

    result = run(world, note)

    assert result.returncode == 0, result.stderr
    assert result.results[0].endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    assert len(staging.uploads) == 1
    assert wait_for(world.opened) == [PAGE]
    assert names == []
    # The class is not even created for a moment (the slow run above shows
    # the trace would name it).
    assert "CreateWindowExW" in result.trace
    assert [c for c in result.created if c.class_name == WINDOW_CLASS] == []


@pytest.fixture(autouse=True)
def windows_drawn_by_wine(wine_session):
    """Windows that Wine frames itself, as when no window manager runs (the
    suites have none): in its default mode Wine leaves the frame to a
    manager and, hiding a window, waits 2 s for one to say it is gone, which
    would hide how soon the window goes."""
    key = "HKCU\\Software\\Wine\\X11 Driver"
    wine_session.wine(["wine", "reg", "add", key, "/v", "Managed", "/d", "N", "/f"])
    yield
    wine_session.wine(["wine", "reg", "delete", key, "/v", "Managed", "/f"])


def test_a_long_file_name_is_shortened_in_the_text_and_whole_in_a_tooltip(world, kicad, staging):  # noqa: F811
    name = "amplifier-board-with-a-long-project-name-rev-b"
    for suffix in (".kicad_pro", ".kicad_sch"):
        (world.project / f"amp{suffix}").rename(world.project / f"{name}{suffix}")
    settings = world.appdata / "kicad" / "10.0" / "kicad.json"
    settings.write_text(json.dumps({"open_projects": [f"{PROJECT}\\{name}.kicad_pro"]}))
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": f"{name}.kicad_sch"}
    world.kicad_url = kicad({"status": 1, "documents": [document]}, {"status": 1}).url
    slow(world, staging)
    shown = []

    result = run(world, lambda session, wid: shown.append(wid))

    assert result.returncode == 0, result.stderr
    assert shown, "no upload window"
    assert result.results[0].endswith("\nSTAGED\n  " + PAGE + STAGED_TAIL)
    top, children = progress_window(result)
    text = children[0].text
    assert text.startswith("Sending amplifier-board-") and f"{name}.zip" not in text, text
    # Made by the window's thread for the window: its text is the whole name
    # (handed over in a record that the trace does not show). A name that
    # fits (amp.zip in the other tests) makes none.
    tips = [c for c in result.created if c.class_name.lower() == "tooltips_class32"]
    assert len(tips) == 1 and tips[0].thread == top.thread and tips[0].parent != 0, tips
