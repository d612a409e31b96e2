"""How the Linux program's GTK windows look and fit, on a screen of a common
laptop (Xvfb at 1366x768, no window manager), driven with xdotool and read
from screenshots: the default button in the theme's blue (GTK's
suggested-action style) with Cancel before it, mirrored in Hebrew; the links
as Tab stops with their address as a tooltip and the same colour after a
click; a box whose text is too long for the screen, with its text in a
scrolling text area and OK on the screen; Ctrl+C in a box; the dialog with
text drawn 1.5 times as large, in every catalogue language."""
import json
import pathlib
import shutil
import subprocess
import sys

import pytest

from harness import locations
from harness.desktop import Desktop, Running, libx11, poll
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import url_reply
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from kicad_project import many_sheet_project  # noqa: E402
# The windows' own helpers: the example project, stored settings, pictures.
from test_desktop import (ADDRESS, BOX, CONFIG, HOST, NO_PROXY, PAGE, SETTINGS, assert_cancelled,
                          assert_saved, catalogue, hue_of, link_rows, outside_sheet, project,
                          store)  # noqa: E402

WIDTH, HEIGHT = 1366, 768
LANGUAGES = sorted(p.stem[len("lumo_"):] for p in locations.I18N.glob("lumo_*.txt"))


@pytest.fixture(scope="module")
def laptop_screen():
    screen = Desktop(f"{WIDTH}x{HEIGHT}x24")
    yield screen
    screen.close()


@pytest.fixture
def screen(laptop_screen):
    yield laptop_screen
    laptop_screen.stop_programs()


@pytest.fixture(autouse=True)
def steady_pictures(native):
    """No blinking caret and no animations, so that two pictures of a window
    in a row are the same (GTK reads the user's gtk-3.0/settings.ini)."""
    settings = native.config / "gtk-3.0" / "settings.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")


def configure(native, lang="en"):
    native.write_config(json.dumps({**CONFIG, "lang": lang}))


def open_settings(native, screen, env=None):
    run = Running(native, screen, "--settings", env=env)
    dialog = screen.wait_window(SETTINGS)
    screen.focus(dialog)
    return run, dialog


def geometry(screen, wid):
    """(x, y, width, height) of a window on the screen."""
    values = dict(line.split("=", 1) for line in
                  screen.xdo("getwindowgeometry", "--shell", wid).split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def assert_on_screen(screen, wid):
    x, y, width, height = geometry(screen, wid)
    assert x >= 0 and y >= 0 and x + width <= WIDTH and y + height <= HEIGHT, (x, y, width, height)
    return width, height


# Pictures ----------------------------------------------------------------------------

def theme_blue(pixel):
    """Adwaita's blue of a suggested-action button (#3584e4) and its links."""
    hue = hue_of(pixel)
    return hue is not None and 200 <= hue <= 225


def blue_runs(row, shortest):
    """(first, last) columns of each stretch of at least `shortest` blue pixels."""
    runs, start = [], None
    for x, p in enumerate(row + [(0, 0, 0)]):
        if theme_blue(p):
            start = x if start is None else start
        elif start is not None:
            if x - start >= shortest:
                runs.append((start, x - 1))
            start = None
    return runs


def default_button(rows):
    """(left, right, top, bottom) of the one button filled with the theme's
    blue: rows that are mostly blue across 60 pixels or
    more (its white label leaves gaps). A link's text or underline and a
    focused field's frame are thin."""
    spans = {}
    for y, row in enumerate(rows):
        runs = blue_runs(row, 12)
        if runs and runs[-1][1] - runs[0][0] >= 60:
            filled = sum(b - a + 1 for a, b in runs)
            if filled * 2 >= runs[-1][1] - runs[0][0]:
                spans[y] = (runs[0][0], runs[-1][1])
    # The rows of the label may break the button in two: parts as wide as
    # each other, a label's height apart, are one button.
    bands, current = [], []
    for y in sorted(spans):
        if current and y != current[-1] + 1 and not (
                y - current[-1] <= 30 and abs(spans[y][0] - spans[current[0]][0]) <= 3 and
                abs(spans[y][1] - spans[current[0]][1]) <= 3):
            bands.append(current)
            current = []
        current.append(y)
    if current:
        bands.append(current)
    buttons = [band for band in bands if band[-1] - band[0] >= 15]
    assert len(buttons) == 1, [(b[0], b[-1]) for b in bands]
    band = buttons[0]
    return (min(spans[y][0] for y in band), max(spans[y][1] for y in band), band[0], band[-1])


def dark_columns(rows, top, bottom):
    """The columns of dark grey (text) pixels between two rows; the default
    button's frame is dark too, but blue."""
    return [x for row in rows[top:bottom + 1] for x, p in enumerate(row)
            if sum(p) < 3 * 120 and max(p) - min(p) < 40]


def assert_cancel_before_default(rows, width, mirrored):
    """The blue default button at the outer edge of its row and a button
    label (Cancel's) on its inner side: the left in a left-to-right window."""
    left, right, top, bottom = default_button(rows)
    dark = dark_columns(rows, top, bottom)
    assert dark, "no second button beside the default one"
    if mirrored:
        assert left < 40 and min(dark) > right, (left, right, min(dark), width)
    else:
        assert width - 1 - right < 40 and max(dark) < left, (left, right, max(dark), width)
    return left, right, top, bottom


# The default button and the order of the buttons ------------------------------------

@pytest.mark.parametrize("lang, mirrored", [("en", False), ("he", True)])
def test_the_dialog_marks_send_and_puts_cancel_before_it(native, screen, lang, mirrored):
    configure(native, lang)
    store(native, ADDRESS)
    run, dialog = open_settings(native, screen)
    screen.key("End")  # the prefilled address unselected: its highlight is blue too
    width, _, rows = screen.settled_pixels(dialog)
    screen.shot(dialog, locations.ARTIFACTS / f"gtk-dialog-buttons-{lang}.png")
    assert_cancel_before_default(rows, width, mirrored)
    screen.key("Return")  # the marked button is the one Enter presses
    assert_saved(native, run.finish(), ADDRESS, lang)


def press_default(screen, wid):
    """Clicks the middle of the window's blue default button."""
    _, _, rows = screen.settled_pixels(wid)
    left, right, top, bottom = default_button(rows)
    screen.click(wid, (left + right) // 2, (top + bottom) // 2)


def test_a_question_marks_the_answer_that_sends_nothing(native, screen, kicad, staging):  # noqa: F811
    project(native, listed=True)
    outside_sheet(native)
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch"}
    api = kicad({"status": 1, "documents": [document]}, {"status": 1})
    run = Running(native, screen, env={"KICAD_API_SOCKET": api.url, **NO_PROXY})
    box = screen.wait_window(BOX)
    width, _, rows = screen.settled_pixels(box)
    screen.shot(box, locations.ARTIFACTS / "gtk-question-buttons.png")
    # GTK's order, the button that goes on at the outer edge; the blue
    # default is the one before it, which sends nothing.
    left, right, top, bottom = default_button(rows)
    dark = [x for x in dark_columns(rows, top, bottom) if x > right]
    assert dark, "no button after the default one"
    # The buttons share the row: the default takes its inner half.
    assert right < width // 2 + 20 and max(dark) > width // 2, (left, right, max(dark), width)
    press_default(screen, box)  # "Don't send"
    result = run.finish()
    assert result.returncode == 0, result.stderr
    assert result.results[-1].endswith("\nCancelled - nothing was sent.\n")
    assert staging.connections == 0 and native.opened() == []


# The links -----------------------------------------------------------------------------

@pytest.mark.parametrize("key", ["Return", "space"])
def test_tab_reaches_each_link_and_a_key_opens_it(native, screen, key):
    configure(native)
    run, dialog = open_settings(native, screen)
    screen.type("a@b.co")
    screen.key("Tab")
    screen.type("a@b.co")
    pages = [f"https://{HOST}/en/cda-page", f"https://{HOST}/en/learn-page"]
    for count in (1, 2):
        screen.key("Tab", key)  # the next stop is the next link
        assert poll(lambda: len(native.opened()) >= count) and native.opened() == pages[:count]
        assert screen.windows(SETTINGS) == [dialog]  # a link leaves the dialog open
    screen.key("Tab", "Tab", "space")  # Cancel, then Send: the fields kept their text
    assert_saved(native, run.finish(), "a@b.co")


def link_colours(screen, wid, y, x):
    """The blue colours of a link's line of text, most common first."""
    _, _, rows = screen.settled_pixels(wid)
    counts = {}
    for row in rows[y - 8:y + 9]:
        for p in row[x:x + 200]:
            if theme_blue(p) or (hue_of(p) is not None and 250 < hue_of(p) <= 330):
                counts[p] = counts.get(p, 0) + 1
    return sorted(counts, key=counts.get, reverse=True)[:3]


def test_a_clicked_link_keeps_its_colour(native, screen):
    configure(native)
    run, dialog = open_settings(native, screen)
    links = link_rows(screen, dialog)
    assert len(links) == 2, links
    # The dialog opens where the pointer may rest over a link: no hover then
    # either.
    screen.xdo("mousemove", "0", "0")
    before = [link_colours(screen, dialog, y, x) for y, x in links]
    for count, (y, x) in enumerate(links, start=1):
        screen.click(dialog, x + 4, y)
        assert poll(lambda: len(native.opened()) >= count)
    screen.xdo("mousemove", "0", "0")  # no hover on the pictures
    # The link last clicked may still be drawn as under the pointer, or
    # under its tooltip, for a moment after the pointer left (a busy machine
    # repaints late): the colours must come back within a few seconds.
    seen = []

    def colours_back():
        seen.append([link_colours(screen, dialog, y, x) for y, x in links])
        return seen[-1] == before
    poll(colours_back, 5)
    screen.shot(dialog, locations.ARTIFACTS / "gtk-dialog-links-clicked.png")
    assert seen[-1] == before and before[0], (before, seen)
    screen.focus(dialog)
    screen.key("Escape")
    assert_cancelled(run.finish())


def tooltip_width(screen, dialog, y, x):
    """Hovers over a link and returns the width of the dark tooltip that
    appears below the pointer (0 when none appears within 3 s): the widest
    stretch of rows where the screen turned dark."""
    screen.xdo("mousemove", "--sync", "0", "0")
    _, _, before = screen.settled_pixels("root")
    screen.xdo("mousemove", "--sync", "--window", dialog, x + 4, y)
    _, origin_y, _, _ = geometry(screen, dialog)

    def dark_box():
        _, _, rows = screen.pixels("root")
        widths = []
        for y_on_screen in range(origin_y + y + 4, min(HEIGHT, origin_y + y + 90)):
            turned = [i for i, p in enumerate(rows[y_on_screen])
                      if sum(p) < 3 * 70 and p != before[y_on_screen][i]]
            if len(turned) > 20:
                widths.append(max(turned) - min(turned))
        return max(widths) if len(widths) >= 8 else 0
    return poll(dark_box, timeout=3.0, every=0.3)


def test_a_link_shows_its_address_as_a_tooltip(native, screen):
    """The probe's links: an empty one (no tooltip) and one with an address
    much longer than the link's own text (a tooltip as wide as it)."""
    probe = locations.LUMO_BIN.with_name("dialog_probe")
    shutil.copy2(probe, native.bin)
    long_address = "https://example.test/" + "a-long-path/" * 5 + "learn"
    run = Running(native, screen, "", long_address, exe=native.bin / probe.name)
    dialog = screen.wait_window("probe$")
    (cda_y, cda_x), (learn_y, learn_x) = link_rows(screen, dialog)
    assert tooltip_width(screen, dialog, cda_y, cda_x) == 0
    shown = tooltip_width(screen, dialog, learn_y, learn_x)
    screen.xdo("mousemove", "0", "0")
    # Wider than the link's text, and about as wide as the address in the
    # dialog's font (at least 6 px a letter).
    assert shown > 6 * len(long_address), shown
    screen.focus(dialog)
    screen.key("Escape")
    assert run.finish().log == ["probe cancelled"]


# A long box ---------------------------------------------------------------------------

def many_sheets(native, kicad, sheets, folder="many"):  # noqa: F811
    """A project of many sheets, listed in kicad.json and open in the KiCad
    stand-in; the --verbose report of its upload names every sheet."""
    native.project = native.home / "kicad" / folder
    root, _ = many_sheet_project(native.project, sheets=sheets)
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(native.project / "many.kicad_pro")]}))
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": root}
    return kicad({"status": 1, "documents": [document]}, {"status": 1})


def clipboard(screen):
    proc = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          env={**screen.env, "PATH": "/usr/bin:/bin"}, timeout=30)
    return proc.stdout.decode("utf-8", "replace") if proc.returncode == 0 else None


def white_area(rows):
    """(left, right, top, bottom) of the rows that are white across a long
    stretch: the text area's background (the window itself is grey, and the
    icon's white is narrow)."""
    spans = []
    for y, row in enumerate(rows):
        start, best = None, (0, -1)
        for x, p in enumerate(row + [(0, 0, 0)]):
            if p == (255, 255, 255):
                start = x if start is None else start
            elif start is not None:
                best = max(best, (start, x - 1), key=lambda s: s[1] - s[0])
                start = None
        if best[1] - best[0] > 100:
            spans.append((y, best))
    assert spans, "no text area"
    return (min(s[0] for _, s in spans), max(s[1] for _, s in spans), spans[0][0], spans[-1][0])


def test_a_long_report_scrolls_in_a_box_that_fits_the_screen(native, screen, kicad,  # noqa: F811
                                                            staging):
    api = many_sheets(native, kicad, sheets=40)
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    run = Running(native, screen, "--verbose",
                  env={"KICAD_API_SOCKET": api.url, **NO_PROXY})
    box = screen.wait_window(BOX)
    assert run.running()
    width, height = assert_on_screen(screen, box)
    _, _, rows = screen.settled_pixels(box)
    screen.shot(box, locations.ARTIFACTS / "gtk-box-long-report.png")
    # The text area: selectable, so a drag along its first line picks a part
    # of it, and Ctrl+C copies just that part.
    left, right, top, bottom = white_area(rows)
    assert bottom - top > 200 and bottom < height - 40, (top, bottom, height)
    screen.xdo("mousemove", "--sync", "--window", box, left + 3, top + 10, check=True)
    screen.xdo("mousedown", "1", check=True)
    screen.xdo("mousemove", "--sync", "--window", box, left + 60, top + 12, check=True)
    screen.xdo("mousemove", "--sync", "--window", box, left + 120, top + 12, check=True)
    screen.xdo("mouseup", "1", check=True)
    screen.settled_pixels(box)
    screen.shot(box, locations.ARTIFACTS / "gtk-box-long-report-selected.png")
    screen.key("ctrl+c")
    part = poll(lambda: clipboard(screen))
    assert part and "\n" not in part, part
    # Read-only: typing changes nothing, and Ctrl+A, Ctrl+C then copy it all.
    screen.type("typed")
    screen.key("ctrl+a", "ctrl+c")
    whole = poll(lambda: (text := clipboard(screen)) and text != part and text)
    # OK is on the screen and pressable (a click in the text first takes
    # away the selection, which is blue too).
    screen.click(box, left + 3, top + 10)
    press_default(screen, box)
    result = run.finish()
    assert result.returncode == 0, result.stderr
    report = result.results[-1]
    assert report.count("\n") >= 40, report
    assert whole == report
    first_line = report.splitlines()[0]
    assert first_line.startswith(part) and len(part) < len(first_line), (part, first_line)
    assert poll(native.opened) == [PAGE]


def test_a_long_report_box_fits_the_screen_with_text_one_and_a_half_times_as_large(
        native, screen, kicad, staging):  # noqa: F811
    # The room the box keeps beside its text grows with the text.
    # Lines wider than the screen: the project's folder name is long.
    api = many_sheets(native, kicad, sheets=40, folder="many-" + "x" * 120)
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    run = Running(native, screen, "--verbose",
                  env={"KICAD_API_SOCKET": api.url, "GDK_DPI_SCALE": "1.5", **NO_PROXY})
    box = screen.wait_window(BOX)
    assert_on_screen(screen, box)
    screen.settled_pixels(box)
    screen.shot(box, locations.ARTIFACTS / "gtk-box-long-report-1.5x.png")
    press_default(screen, box)
    assert run.finish().returncode == 0


def test_ctrl_c_copies_the_whole_text_of_a_box(native, screen):
    configure(native, "de")
    run = Running(native, screen)  # no API connection: the error box
    box = screen.wait_window(BOX)
    screen.focus(box)
    screen.key("ctrl+c")
    copied = poll(lambda: clipboard(screen))
    screen.key("Return")
    result = run.finish()
    assert result.returncode == 1
    assert copied == catalogue("lumo_de.txt")["api_disabled"].replace("\\n", "\n")
    assert copied == result.results[-1]


# Large text -----------------------------------------------------------------------------

@pytest.mark.parametrize("lang", LANGUAGES)
def test_the_dialog_fits_the_screen_with_text_one_and_a_half_times_as_large(native, screen, lang):
    configure(native, lang)
    run, dialog = open_settings(native, screen, env={"GDK_DPI_SCALE": "1.5"})
    width, height = assert_on_screen(screen, dialog)
    screen.shot(dialog, locations.ARTIFACTS / f"gtk-dialog-1.5x-{lang}.png")
    _, _, rows = screen.settled_pixels(dialog)
    # Larger than at the usual size, and the buttons are inside: the footer
    # below them ends above the window's bottom edge.
    assert width > 600, width
    assert_cancel_before_default(rows, width, mirrored=lang in ("he", "ar"))
    screen.key("Escape")
    assert_cancelled(run.finish())


class XResources:
    """X resources as xrdb sets them: the RESOURCE_MANAGER property of the
    root window, written through libX11, and deleted again on close (the
    tests' Xvfb never resets, so nothing else would take it away)."""

    def __init__(self, display, text):
        import ctypes
        self.x11 = x11 = libx11()
        self.display = x11.XOpenDisplay(display.encode())
        assert self.display, f"cannot open {display}"
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        data = text.encode()
        string = 31  # XA_STRING
        x11.XChangeProperty(self.display, x11.XDefaultRootWindow(self.display),
                            x11.XInternAtom(self.display, b"RESOURCE_MANAGER", 0), string, 8,
                            0, data, len(data))  # 0: PropModeReplace
        x11.XFlush(self.display)
        self.property = x11.XInternAtom(self.display, b"RESOURCE_MANAGER", 0)

    def close(self):
        self.x11.XDeleteProperty(self.display, self.x11.XDefaultRootWindow(self.display),
                                 self.property)
        self.x11.XCloseDisplay(self.display)


def test_the_dialog_fits_the_screen_at_144_dpi(native, screen):
    """Xft.dpi from the X resources, as a desktop's display settings set it."""
    configure(native, "ja")
    resources = XResources(screen.display, "Xft.dpi:\t144\n")
    try:
        run, dialog = open_settings(native, screen)
        width, _ = assert_on_screen(screen, dialog)
        screen.shot(dialog, locations.ARTIFACTS / "gtk-dialog-144dpi-ja.png")
        _, _, rows = screen.settled_pixels(dialog)
    finally:
        resources.close()
    assert width > 600, width
    assert_cancel_before_default(rows, width, mirrored=False)
    screen.key("Escape")
    assert_cancelled(run.finish())
