"""The progress window of a long upload, in the Linux program's graphical
session (Xvfb, no window manager) and without one. The staging stand-in is
made slow on purpose: it reads the body at 64 KiB/s and answers only after a
delay, so a 2 MB archive takes half a minute. The window is told from the
result box (also captioned "Brivanel") by its role, "lumo-upload"."""
import base64
import ctypes
import json
import os
import shutil
import subprocess
import time

import pytest

from harness import locations, runlog
from harness.desktop import Running, libx11, poll
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import url_reply

EXAMPLE = locations.REPO / "examples" / "amp"
PAGE = "https://staging.example.test/session/7?view=dft"
ADDRESS = "ann.lee@example.com"
HOST = f"localhost:{locations.TEST_PORT}"
NO_PROXY = {k: None for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy")}
BOX = "^Brivanel$"
ROLE = "lumo-upload"
RATE = 65536
CANCELLED = "\nUPLOAD FAILED\n  cancelled by the user\n\n"
REVEALED = ("The archive's folder is open and its path is on the clipboard, so it\n"
            "can still be uploaded by hand.\n")
# Records its argument vector and what it read on standard input.
CLIPBOARD_RECORDER = """#!/bin/sh
input=$(cat)
printf '%s\\n%s' "$*" "$input" > "{log}.part" && mv "{log}.part" "{log}"
"""


def catalogue(name):
    lines = (locations.I18N / name).read_text(encoding="utf-8").splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith(";"))


EN = catalogue("lumo_en.txt")


@pytest.fixture(autouse=True)
def steady_pictures(native):
    """No blinking caret and no animations, so that two pictures differ only
    where the bar moved."""
    settings = native.config / "gtk-3.0" / "settings.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")


def make_project(native, noise_bytes):
    """The example project with `noise_bytes` of random text (base64, so it
    stays UTF-8 without a zero byte, as design rules must be) in its design
    rules: the archive is about 3/4 of that, deflate gains little on it."""
    native.project = native.home / "kicad" / "amp"
    shutil.copytree(EXAMPLE, native.project)
    rules = native.project / "amp.kicad_dru"
    noise = base64.b64encode(os.urandom(noise_bytes * 3 // 4)).decode()
    with rules.open("a", encoding="utf-8") as out:
        for start in range(0, len(noise), 76):
            out.write("# " + noise[start:start + 76] + "\n")
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(native.project / "amp.kicad_pro")]}))
    path = native.config / "Brivanel" / "lumo_user.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"email": ADDRESS, "accepted": True}))
    for tool in ("xclip", "wl-copy"):
        native.add_tool(tool, CLIPBOARD_RECORDER.format(log=native.root / f"{tool}.txt"))
    return native


@pytest.fixture
def big(native):
    """A project whose archive is some 2 MB: half a minute at 64 KiB/s."""
    return make_project(native, 2_800_000)


@pytest.fixture
def small(native):
    return make_project(native, 0)


@pytest.fixture
def open_amp(kicad):  # noqa: F811
    def start(native):
        document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                    "project": {"name": "amp", "path": str(native.project)}}
        return {"KICAD_API_SOCKET": kicad({"status": 1, "documents": [document]},
                                          {"status": 1}).url, **NO_PROXY}
    return start


def role(display, wid):
    """The window's WM_WINDOW_ROLE, read with libX11 (xdotool can only set it)."""
    x11 = libx11()
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    handle = x11.XOpenDisplay(display.encode())
    assert handle, f"cannot open {display}"
    try:
        atom = x11.XInternAtom(handle, b"WM_WINDOW_ROLE", 0)
        kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = x11.XGetWindowProperty(handle, wid, atom, 0, 256, 0, 0, ctypes.byref(kind),
                                        ctypes.byref(size), ctypes.byref(count),
                                        ctypes.byref(left), ctypes.byref(data))
        if status != 0 or not data.value:
            return ""
        try:
            return ctypes.string_at(data.value, count.value).decode()
        finally:
            x11.XFree(data)
    finally:
        x11.XCloseDisplay(handle)


def upload_windows(desktop):
    return [w for w in desktop.windows(BOX) if role(desktop.display, w) == ROLE]


def wait_upload_window(desktop, timeout=20.0):
    found = poll(lambda: upload_windows(desktop), timeout)
    assert found, f"no upload window within {timeout} s"
    return found[0]


def bar_length(desktop, wid):
    """The filled part of the progress bar, in pixels: the widest run of the
    theme's blue in one row of the window's picture."""
    _, _, rows = desktop.pixels(wid)
    best = 0
    for row in rows:
        run = longest = 0
        for r, g, b in row:
            run = run + 1 if b > 150 and b - r > 60 else 0
            longest = max(longest, run)
        best = max(best, longest)
    return best


def diagnostics(result):
    return [line for line in runlog.diagnostics(result.log) if line.startswith("upload window")]


def only_report(result):
    assert len(result.results) == 1, result.log
    return result.results[0]


def opened(native, count=1, timeout=5.0):
    poll(lambda: len(native.opened()) >= count, timeout)
    return native.opened()


def test_a_slow_upload_shows_the_bytes_sent_then_the_wait(big, open_amp, desktop, staging):  # noqa: F811
    staging.pace(read_rate=RATE, reply_delay=4)
    staging.reply(url_reply(PAGE))
    run = Running(big, desktop, "--verbose", env=open_amp(big))

    window = wait_upload_window(desktop)
    assert desktop.name(window) == "Brivanel"
    first = bar_length(desktop, window)
    time.sleep(1.0)
    second = bar_length(desktop, window)
    # About 1/32 of the bar a second; the first picture may be of an empty bar.
    assert second > first, (first, second)

    # Once the stand-in has the whole body, the window waits for the reply,
    # then goes before the browser opens.
    assert poll(lambda: staging.uploads, 60), "the body never arrived"
    desktop.wait_gone(window, timeout=10)
    box = desktop.wait_window(BOX)  # the report, as --verbose shows it
    assert role(desktop.display, box) != ROLE
    desktop.focus(box)
    desktop.key("Return")
    result = run.finish()

    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert f"\nSTAGED\n  {PAGE}\n" in report
    assert opened(big) == [PAGE]
    size = staging.uploads[0].file.payload
    assert 1_900_000 < len(size) < 2_300_000
    archive_mb = f"{len(size) / 1048576:.1f} MB"
    assert diagnostics(result) == [
        "upload window: " + EN["upload_sending"].format("amp.zip", archive_mb, HOST),
        "upload window: waiting for the reply",
    ]


@pytest.mark.parametrize("phase", ["sending", "waiting"])
def test_cancel_ends_the_upload_and_reveals_the_archive(big, open_amp, desktop, staging, phase):  # noqa: F811
    if phase == "sending":
        staging.pace(read_rate=RATE)
    else:
        big.project.joinpath("amp.kicad_dru").write_text("(version 1)\n")
        staging.pace(reply_delay=60)
    run = Running(big, desktop, env=open_amp(big))
    window = wait_upload_window(desktop)
    if phase == "waiting":
        assert poll(lambda: staging.uploads, 20), "the body never arrived"
    else:
        time.sleep(0.5)

    desktop.focus(window)
    desktop.key("Tab", "space")
    pressed = time.monotonic()
    result = run.finish(timeout=10)
    took = time.monotonic() - pressed

    assert took < 1.0, took
    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith(CANCELLED + REVEALED), report
    archive = report.split("\nARCHIVE WRITTEN\n  ", 1)[1].split("\n", 1)[0]
    # The file manager got the archive's folder; the browser nothing.
    assert opened(big) == [os.path.dirname(archive)]
    assert upload_windows(desktop) == []
    if phase == "sending":
        assert poll(lambda: staging.broken_uploads, 5) == 1 and staging.uploads == []


def test_a_quick_upload_shows_no_window(small, open_amp, desktop, staging):  # noqa: F811
    staging.reply(url_reply(PAGE))
    run = Running(small, desktop, env=open_amp(small))
    seen = []
    while run.running():
        seen += upload_windows(desktop)
        time.sleep(0.02)
    result = run.finish()
    assert result.returncode == 0, result.stderr
    assert seen == []
    assert opened(small) == [PAGE]


def test_without_a_session_the_run_log_is_unchanged_and_stderr_silent(big, open_amp, staging):  # noqa: F811
    quick = big.run(env=open_amp(big))
    staging.pace(read_rate=RATE * 16, reply_delay=1)
    slow = big.run(env=open_amp(big))
    for result in (quick, slow):
        assert result.returncode == 0, result.stderr
        assert result.stderr == ""
    # The run log is appended: the slow run wrote the same entries as the
    # quick one, and no diagnostics.
    assert len(quick.log) == 2 and slow.log == quick.log * 2
    assert "\nSTAGED\n  https://staging.example.test/session/42\n" in quick.log[1]


def test_a_terminal_gets_one_progress_line(big, open_amp, staging):  # noqa: F811
    staging.pace(read_rate=RATE * 16, reply_delay=1)
    result, shown = big.run_in_terminal([], env=open_amp(big))
    assert result.returncode == 0, shown
    sending = EN["upload_sending"].format("amp.zip", "", HOST).split(" ()")[0]
    lines = [line for line in shown.split("\n") if sending in line]
    assert len(lines) == 1, shown
    # Rewritten in place, percentages rising, ended by the wait and a newline.
    steps = lines[0].split("\r")
    assert EN["upload_waiting"].format(HOST) in steps[-1]
    assert len(steps) > 3, steps
    assert only_report(result).count("STAGED") == 1
