"""The progress window of a long upload, in the Linux program's graphical
session (Xvfb, no window manager) and without one. The staging stand-in is
made slow on purpose: it reads the body at 64 KiB/s and answers only after a
delay, so a 2 MB archive takes half a minute. The window is told from the
result box (also captioned "Brivanel") by its role, "lumo-upload"."""
import base64
import json
import os
import shutil
import subprocess
import time

import pytest

from harness import locations, runlog
from harness.desktop import Running, poll, window_property
from harness.editor_window import EditorWindow, centre_of, geometry, transient_for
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
CANCEL_REPORTS = {
    "sending": "\nCancelled - nothing was sent.\n",
    "waiting": "\nStopped waiting - the archive was sent, but no page was opened.\n",
}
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
def editor(desktop, tmp_path):
    """KiCad's editor window, active as the program starts."""
    window = EditorWindow(desktop.env, tmp_path)
    yield window
    window.close(desktop.display)


@pytest.fixture
def open_amp(kicad):  # noqa: F811
    def start(native):
        document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                    "project": {"name": "amp", "path": str(native.project)}}
        return {"KICAD_API_SOCKET": kicad({"status": 1, "documents": [document]},
                                          {"status": 1}).url, **NO_PROXY}
    return start


def role(display, wid):
    """The window's WM_WINDOW_ROLE (xdotool can only set it)."""
    return window_property(display, wid, "WM_WINDOW_ROLE").decode()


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
def test_cancel_just_stops_and_says_what_became_of_the_archive(big, open_amp, desktop, staging,  # noqa: F811
                                                               phase):
    if phase == "sending":
        staging.pace(read_rate=RATE)
    else:
        big.project.joinpath("amp.kicad_dru").write_text("(version 1)\n")
        staging.pace(reply_delay=60)
    run = Running(big, desktop, env=open_amp(big))
    window = wait_upload_window(desktop)
    if phase == "waiting":
        assert poll(lambda: staging.uploads, 20), "the body never arrived"
        time.sleep(0.5)  # the window looks every 50 ms
    else:
        time.sleep(0.5)

    # A click gives the window the keyboard; then Tab reaches Cancel.
    desktop.focus(window)
    desktop.key("Tab", "space")
    pressed = time.monotonic()
    result = run.finish(timeout=10)
    took = time.monotonic() - pressed

    assert took < 1.0, took
    assert result.returncode == 0, result.stderr
    report = only_report(result)
    assert report.endswith(CANCEL_REPORTS[phase]), report
    assert "UPLOAD FAILED" not in report
    # Nothing revealed, nothing on the clipboard, no browser.
    time.sleep(0.5)
    assert big.opened() == []
    assert not (big.root / "xclip.txt").exists() and not (big.root / "wl-copy.txt").exists()
    assert upload_windows(desktop) == []
    if phase == "sending":
        assert poll(lambda: staging.broken_uploads, 5) == 1 and staging.uploads == []


def test_keys_typed_into_kicad_stay_there_while_the_window_appears(big, open_amp, desktop,  # noqa: F811
                                                                   staging, editor):
    staging.pace(read_rate=RATE * 8, reply_delay=1)
    staging.reply(url_reply(PAGE))
    run = Running(big, desktop, env=open_amp(big))
    # The user goes on typing in KiCad as the window comes up: Space and
    # Return, which would press a focused Cancel, and letters.
    typed = 0
    window = None
    deadline = time.monotonic() + 20
    placed = owner = None
    while run.running() and time.monotonic() < deadline and (window is None or typed < 40):
        desktop.xdo("key", "--delay", "20", "space", "Return", "a", check=True)
        typed += 3
        found = upload_windows(desktop)
        if found and window is None:
            window = found[0]
            placed = geometry(desktop.env, window)
            owner = transient_for(desktop.display, window)
    result = run.finish(timeout=60)

    assert result.returncode == 0, result.stderr
    assert f"\nSTAGED\n  {PAGE}\n" in only_report(result), only_report(result)
    assert window is not None, "no upload window"
    assert opened(big) == [PAGE]
    # Every key reached KiCad's window, none the upload's.
    assert poll(lambda: len(editor.keys()) == typed, 5), (len(editor.keys()), typed)
    assert editor.keys() == ["space", "Return", "a"] * (typed // 3)
    # Over KiCad's window, in its middle, and transient for it.
    assert owner == editor.wid
    centre = centre_of(placed)
    expected = editor.centre()
    assert abs(centre[0] - expected[0]) <= 2 and abs(centre[1] - expected[1]) <= 2, \
        (placed, editor.geometry)


def test_the_bar_follows_what_the_service_has_received(big, open_amp, desktop, staging):  # noqa: F811
    staging.pace(read_rate=RATE, reply_delay=3)
    staging.reply(url_reply(PAGE))
    run = Running(big, desktop, env=open_amp(big))
    window = wait_upload_window(desktop)
    width = geometry(desktop.env, window)[2]
    bar_width = width - 2 * 16  # the window's margins
    samples = []
    waiting_at = None
    while run.running() and waiting_at is None:
        received, total = staging.receiving
        shown = bar_length(desktop, window) / bar_width
        after = staging.receiving[0]
        if total and shown < 0.3 and received > 0.8 * total:
            # The bar gave way to the waiting block.
            waiting_at = received / total
            break
        if total:
            samples.append((shown, received / total, after / total))
        time.sleep(1.0)
    result = run.finish(timeout=60)
    assert result.returncode == 0, result.stderr

    # The body takes half a minute: one sample a second, each within 10
    # points of what the stand-in had read while the picture was taken.
    assert len(samples) > 15, samples
    worst = max(min(abs(shown - before), abs(shown - after)) if not before <= shown <= after
                else 0 for shown, before, after in samples)
    print(f"bar vs received, worst of {len(samples)} samples: {worst * 100:.1f} points")
    assert worst <= 0.10, samples
    # Waiting only once the stand-in had the whole body (but for what its
    # small receive buffer held).
    assert waiting_at is not None and waiting_at > 0.97, (waiting_at, samples[-3:])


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
