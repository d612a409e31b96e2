"""The settings dialog of lumo.exe under Wine, driven like a user would with
xdotool: typing, Tab, Enter, Escape, Alt+F4, the close box and link clicks.
Most cases run through settings mode (`--settings`), which opens the dialog
with the stored address and logs what it returned."""
import json
import shutil
import subprocess
import time

import pytest

from harness import locations
from harness.both_clients import (EN, SAVED_LINE_LANGUAGES, catalogue, configure_german, settings_file,
                                  store_address, stored_address)
from harness.dialog_layout import BOXES
from harness.wine import BIN_WIN, wait_for

DIALOG = "settings$"  # every caption ends with the title argument ("settings", "probe")
PROBE_DIALOG = "probe$"
WARNING = "^Brivanel$"
HOST = f"localhost:{locations.TEST_PORT}"
SELECT_ALL = ("Home", "shift+End")  # the classic edit control knows no Ctrl+A
CONFIG = json.dumps({"stage_path": "/stage", "cda_path": "/{lang}/cda-page",
                     "learn_path": "/{lang}/learn-page"})


def xdo(session, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=session.env, capture_output=True,
                          text=True, timeout=120).stdout


def focus(session, wid):
    xdo(session, "windowfocus", "--sync", wid)


def typed(text):
    """An action: types text into the focused control."""
    return lambda session, wid: xdo(session, "type", "--delay", "4", text)


def pasted(text):
    """An action: pastes text through the X clipboard, which Wine imports;
    xdotool cannot type letters outside the keyboard map into Wine."""
    def paste(session, wid):
        subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), env=session.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        time.sleep(0.3)
        xdo(session, "key", "ctrl+v")
    return paste


def pressed(*keys):
    """An action: presses keys in the focused window."""
    return lambda session, wid: xdo(session, "key", "--delay", "60", *keys)


def perform(*actions):
    """An on_window handler that focuses the dialog, then runs the actions."""
    def handler(session, wid):
        focus(session, wid)
        for action in actions:
            action(session, wid)
            time.sleep(0.15)
    return handler


def close_boxes(session):
    """Closes the open warning boxes with Return and waits until they are gone."""
    for _ in range(3):
        boxes = session.windows(WARNING)
        if not boxes:
            return
        time.sleep(0.5)  # a box that has only just appeared may miss the key
        for box in boxes:
            session.key(box, "Return")
        wait_for(lambda: not session.windows(WARNING), timeout=3)


def run_settings(wine, handler, timeout=90):
    result = wine.run("--settings", on_window=handler, pattern=DIALOG, timeout=timeout)
    assert len(result.windows) == 1, result.windows
    return result


def assert_saved(wine, result, address, language="en"):
    assert result.returncode == 0, result.log
    assert f"SETTINGS saved: {address}  (language {language})" in result.log
    assert stored_address(wine) == address
    assert result.boxes == []


def assert_cancelled(result):
    assert result.returncode == 1, result.log
    assert result.log[-1] == "SETTINGS cancelled"
    assert not any(entry.startswith("SETTINGS saved") for entry in result.log)


@pytest.fixture
def configured(wine):
    wine.write_config(CONFIG)
    return wine


@pytest.mark.parametrize("address, enter", [
    ("anna@example.com", typed),
    (" lead@space.org", typed),          # kept with its leading space: nothing is trimmed
    ("jürgen.weiß@beispiel.de", pasted),  # non-ASCII survives the UTF-16 round trip
], ids=["plain", "leading-space", "non-ascii"])
def test_typing_both_addresses_and_enter_saves(configured, address, enter):
    handler = perform(enter(address), pressed("Tab"), enter(address), pressed("Return"))
    assert_saved(configured, run_settings(configured, handler), address)


@pytest.mark.parametrize("steps, saved", [
    # e-mail -> confirmation -> Send: Space on the focused Send button accepts
    ([typed("a@b.co"), pressed("Tab"), typed("a@b.co"), pressed("Tab", "space")], "a@b.co"),
    # the fourth stop is Cancel
    ([typed("a@b.co"), pressed("Tab"), typed("a@b.co"), pressed("Tab", "Tab", "space")], None),
    # Tab after Cancel wraps to the e-mail field, whose text is then selected
    ([typed("a@b.co"), pressed("Tab"), typed("a@b.co"), pressed("Tab", "Tab", "Tab"),
      typed("new@b.co"), pressed("Tab"), typed("new@b.co"), pressed("Return")], "new@b.co"),
    # Shift+Tab from the e-mail field goes back to Cancel
    ([typed("a@b.co"), pressed("shift+Tab", "space")], None),
], ids=["send-third", "cancel-fourth", "wraps-to-email", "shift-tab-to-cancel"])
def test_tab_order(configured, steps, saved):
    result = run_settings(configured, perform(*steps))
    if saved:
        assert_saved(configured, result, saved)
    else:
        assert_cancelled(result)
        assert not settings_file(configured).exists()


def click_close_box(session, wid):
    """Clicks the caption's close box (top right of the window frame)."""
    geometry = xdo(session, "getwindowgeometry", wid)
    width = int(geometry.split("Geometry:")[1].split("x")[0])
    xdo(session, "mousemove", "--window", wid, width - 14, 11)
    xdo(session, "click", "1")


@pytest.mark.parametrize("close", ["Escape", "alt+F4", "close box"])
def test_cancel_keeps_the_stored_address(configured, close):
    before = store_address(configured, "kept@example.com")
    steps = [pressed(*SELECT_ALL), typed("other@example.com"), pressed("Tab"),
             typed("other@example.com")]
    if close == "close box":
        # Only Wine's virtual desktop draws a caption with a close box; the
        # exit code is then explorer's, so the log tells the outcome.
        result = configured.run("/desktop=closebox,640x520", f"{BIN_WIN}\\lumo.exe", "--settings",
                                exe="explorer", pattern=DIALOG, timeout=120,
                                on_window=perform(*steps, click_close_box))
        assert result.log[-1] == "SETTINGS cancelled"
    else:
        assert_cancelled(run_settings(configured, perform(*steps, pressed(close))))
    assert settings_file(configured).read_bytes() == before


def test_mismatch_warns_and_the_dialog_stays(configured):
    seen = {}

    def handler(session, wid):
        focus(session, wid)
        xdo(session, "type", "a@b.co")
        xdo(session, "key", "Tab")
        xdo(session, "type", "A@b.co")  # differs in letter case only
        xdo(session, "key", "Return")
        boxes = wait_for(lambda: session.windows(WARNING))
        seen["boxes"] = boxes
        close_boxes(session)
        seen["dialog_after"] = session.windows(DIALOG)
        # Still usable: click into the confirmation field, mend it and send.
        # (Without a window manager Wine activates nothing after the box, so a
        # click brings the keyboard back, as it would for a user.)
        click(session, wid, 200, 236)
        xdo(session, "key", *SELECT_ALL)
        xdo(session, "type", "a@b.co")
        xdo(session, "key", "Return")
        if wait_for(lambda: session.windows(WARNING), timeout=2):  # mending failed
            close_boxes(session)
            xdo(session, "key", "--window", wid, "Escape")

    result = configured.run("--settings", on_window=handler, pattern=DIALOG, timeout=90)
    assert len(seen["boxes"]) == 1
    assert seen["dialog_after"] == result.windows
    [box] = result.boxes
    assert (box.caption, box.style, box.owned) == ("Brivanel", 0x30, True)
    assert box.starts(EN["email_mismatch"])
    assert result.returncode == 0
    assert "SETTINGS saved: a@b.co  (language en)" in result.log
    # Left to right: neither the window nor a control has an extended style.
    window, controls = result.dialog()
    assert len(controls) == 14
    assert [window.ex_style] + [c.ex_style for c in controls] == [0] * 15
    # The boxes the fit check lays the texts out in are the ones made here.
    sizes = {c.id: (c.width, c.height) for c in controls}
    assert {key: sizes.get(box[0]) for key, box in BOXES.items()} == \
        {key: (box[2], box[3]) for key, box in BOXES.items()}


@pytest.mark.parametrize("address", ["no-at-sign.example.com", ""])
def test_an_address_without_an_at_sign_is_refused_with_a_warning(configured, address):
    seen = {}

    def handler(session, wid):
        focus(session, wid)
        if address:
            xdo(session, "type", address)
            xdo(session, "key", "Tab")
            xdo(session, "type", address)
        xdo(session, "key", "Return")
        seen["boxes"] = wait_for(lambda: session.windows(WARNING))
        close_boxes(session)
        seen["dialog_after"] = session.windows(DIALOG)
        # The keyboard is back in the first field: what is typed now replaces
        # the first address, Tab leads to the second. Had it stayed in the
        # second field, the two would differ (a second box); had it stayed
        # nowhere, Return would refuse the empty fields again.
        focus(session, wid)
        perform(pressed(*SELECT_ALL), typed("fixed@example.com"), pressed("Tab"),
                pressed(*SELECT_ALL), typed("fixed@example.com"), pressed("Return"))(session, wid)
        if wait_for(lambda: session.windows(WARNING), timeout=2):
            close_boxes(session)
            xdo(session, "key", "--window", wid, "Escape")

    result = configured.run("--settings", on_window=handler, pattern=DIALOG, timeout=90)
    assert len(seen["boxes"]) == 1 and seen["dialog_after"] == result.windows
    [box] = result.boxes
    assert (box.caption, box.style, box.owned) == ("Brivanel", 0x30, True)
    assert box.starts(EN["email_invalid"])
    assert result.returncode == 0, result.log
    assert result.log[-1] == "SETTINGS saved: fixed@example.com  (language en)"
    assert stored_address(configured) == "fixed@example.com"


def test_prefilled_address_is_sent_at_once(configured):
    # A key added by hand is gone afterwards: the file was written anew.
    store_address(configured, "stored@example.com", extra=1)
    result = run_settings(configured, perform(pressed("Return")))
    assert_saved(configured, result, "stored@example.com")
    assert "extra" not in settings_file(configured).read_text()


def test_addresses_are_cut_at_511_units(configured):
    first = "a@" + "x" * 598
    second = first[:511] + "y" * 89  # differs only after unit 511
    handler = perform(typed(first), pressed("Tab"), typed(second), pressed("Return"))
    result = run_settings(configured, handler, timeout=180)
    assert_saved(configured, result, first[:511])


def link_point(row):
    """A point on the text of link 0 (cda) or 1 (learn), in client pixels."""
    return 40, 270 + 24 * row


def click(session, wid, x, y, count=1):
    xdo(session, "mousemove", "--window", wid, x, y)
    time.sleep(0.2)
    xdo(session, "click", "--repeat", count, "--delay", 80, "1")


def test_link_clicks_open_their_pages(configured):
    seen = {}

    def handler(session, wid):
        focus(session, wid)
        click(session, wid, *link_point(0))
        seen["first"] = wait_for(lambda: len(configured.opened()) >= 1)
        click(session, wid, *link_point(1))
        seen["second"] = wait_for(lambda: len(configured.opened()) >= 2)
        # A double click is one click plus a double-click notification,
        # which opens nothing more.
        click(session, wid, *link_point(1), count=2)
        wait_for(lambda: len(configured.opened()) >= 4, timeout=4)
        xdo(session, "key", "Escape")

    result = configured.run("--settings", on_window=handler, pattern=DIALOG, timeout=90)
    assert_cancelled(result)
    assert configured.opened() == [f"https://{HOST}/en/cda-page", f"https://{HOST}/en/learn-page",
                                   f"https://{HOST}/en/learn-page"]


def test_a_link_without_url_opens_nothing(wine):
    probe = locations.WIN_BUILD / "dialog_probe.exe"
    assert probe.exists(), f"no {probe}"
    shutil.copy2(probe, wine.bin)

    def handler(session, wid):
        focus(session, wid)
        click(session, wid, *link_point(0))  # cda: empty URL
        time.sleep(2)
        click(session, wid, *link_point(1))  # learn: set
        wait_for(lambda: wine.opened())
        xdo(session, "key", "Escape")

    result = wine.run("", "https://example.test/learn", on_window=handler,
                      pattern=PROBE_DIALOG, exe=f"{BIN_WIN}\\dialog_probe.exe", timeout=90)
    assert result.log == ["probe cancelled"]
    assert wine.opened() == ["https://example.test/learn"]


# Right to left ------------------------------------------------------------------

def ppm_pixels(png):
    """Width, height and RGB bytes of an image, through ImageMagick."""
    data = subprocess.run(["convert", str(png), "-depth", "8", "ppm:-"], capture_output=True,
                          check=True, timeout=60).stdout
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maxval
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


def field_edges(png, client_top):
    """Left and right columns of the e-mail field's border, found on its top
    edge (client y 172), inside the window frame."""
    width, _, rgb = ppm_pixels(png)
    y = client_top + 172
    drawn = [x for x in range(8, width - 8)
             if sum(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]) < 3 * 250]
    return width, drawn[0], drawn[-1]


def field_text_pixels(png, client_top, left):
    """The RGB bytes inside the e-mail field, from its left border on, over
    the rows of its text."""
    width, _, rgb = ppm_pixels(png)
    rows = range(client_top + 176, client_top + 193)
    return b"".join(rgb[(y * width + left + 2) * 3:(y * width + left + 300) * 3] for y in rows)


ADDRESS = "ann@keller.example.com"


def dialog_shot(wine, name, lang, keep_he=True):
    """Opens settings mode in Wine's virtual desktop (so the caption is drawn)
    with `lang` configured, types ADDRESS into the e-mail field and moves on
    to the next (so that no caret blinks in the first), keeps a screenshot of
    the dialog window among the test artifacts and returns its path."""
    wine.write_config(json.dumps({"stage_path": "/stage", "cda_path": "/{lang}/cda-page",
                                  "learn_path": "/{lang}/learn-page", "lang": lang}))
    if not keep_he:
        (wine.bin / "i18n" / "lumo_he.txt").unlink()
    shot = locations.ARTIFACTS / f"settings-dialog-{name}.png"
    shot.parent.mkdir(parents=True, exist_ok=True)

    def handler(session, wid):
        perform(typed(ADDRESS), pressed("Tab"))(session, wid)
        time.sleep(1.0)
        subprocess.run(["import", "-display", session.display, "-window", str(wid), str(shot)],
                       check=True, capture_output=True, timeout=60)
        focus(session, wid)
        xdo(session, "key", "Escape")

    result = wine.run(f"/desktop=shot-{name},640x520", f"{BIN_WIN}\\lumo.exe", "--settings",
                      exe="explorer", pattern=DIALOG, on_window=handler, timeout=120)
    assert result.log[-1] == "SETTINGS cancelled"
    return shot


def test_hebrew_is_mirrored_and_a_fallback_is_not(wine):
    assert (wine.bin / "i18n" / "lumo_he.txt").exists()
    shots = {name: dialog_shot(wine, name, lang, keep)
             for name, lang, keep in [("en", "en", True), ("he", "he", True),
                                      ("he-fallback", "he", False)]}
    en, he, fallback = (field_edges(shots[name], client_top=22)
                        for name in ("en", "he", "he-fallback"))
    width, left, right = en
    assert he[0] == width
    # Mirrored: the field keeps its size and its margins swap sides.
    assert (he[1], he[2]) == (width - 1 - right, width - 1 - left)
    assert left < width - 1 - right  # the layout itself is not symmetric
    assert fallback == en
    # The address itself is not mirrored: from the field's left border on,
    # it looks as it does in the English dialog.
    typed_en = field_text_pixels(shots["en"], 22, en[1])
    assert min(typed_en) < 128  # the text is there
    assert field_text_pixels(shots["he"], 22, he[1]) == typed_en


@pytest.mark.parametrize("lang", ["he", "ar"])
def test_right_to_left_texts_boxes_and_fields(wine, lang):
    """The styles the trace shows: the window mirrored without passing its
    layout on, every catalogue text mirrored and read right to left, the two
    fields and the English footer left to right; both warnings right to left
    and right aligned. Wine does not apply the reading order as Windows does,
    so the styles are what can be checked here; the address is read back as
    typed."""
    wine.write_config(json.dumps({"stage_path": "/stage", "lang": lang}))
    texts = catalogue(lang)

    def handler(session, wid):
        focus(session, wid)
        xdo(session, "key", "Return")  # both fields empty: email_invalid
        wait_for(lambda: session.windows(WARNING))
        close_boxes(session)
        focus(session, wid)  # the keyboard is in the first field again
        perform(typed(ADDRESS), pressed("Tab"), typed(ADDRESS.upper()),
                pressed("Return"))(session, wid)  # email_mismatch
        wait_for(lambda: session.windows(WARNING))
        close_boxes(session)
        focus(session, wid)  # back in the second field, where Return was pressed
        perform(pressed(*SELECT_ALL), typed(ADDRESS), pressed("Return"))(session, wid)

    result = wine.run("--settings", on_window=handler, pattern=DIALOG, timeout=90)
    assert result.returncode == 0, result.log
    assert result.log[-1] == f"SETTINGS saved: {ADDRESS}  (language {lang})"
    assert stored_address(wine) == ADDRESS

    assert [(b.style, b.owned) for b in result.boxes] == [(0x180030, True)] * 2
    assert result.boxes[0].starts(texts["email_invalid"])
    assert result.boxes[1].starts(texts["email_mismatch"])

    window, controls = result.dialog()
    assert window.ex_style == 0x00500000  # WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT
    left_to_right = {200, 201, 106}  # the two fields, the footer
    assert {c.id for c in controls} >= left_to_right and len(controls) == 14
    for control in controls:
        expected = 0 if control.id in left_to_right else 0x00402000  # LAYOUTRTL | RTLREADING
        assert control.ex_style == expected, control


# Settings mode --------------------------------------------------------------------

@pytest.mark.parametrize("catalogue_present, language", SAVED_LINE_LANGUAGES)
def test_saved_line_names_the_catalogue_language(wine, catalogue_present, language):
    configure_german(wine, catalogue_present)

    def handler(session, wid):
        focus(session, wid)
        click(session, wid, *link_point(0))
        wait_for(lambda: wine.opened())
        focus(session, wid)
        perform(typed("de@example.de"), pressed("Tab"), typed("de@example.de"),
                pressed("Return"))(session, wid)

    result = run_settings(wine, handler)
    assert_saved(wine, result, "de@example.de", language)
    # The links take the configured language even when its catalogue is missing.
    assert wine.opened() == [f"https://{HOST}/de/cda-page"]


def test_settings_mode_without_any_configuration(wine):
    wine.write_config(None)
    handler = perform(typed("solo@example.com"), pressed("Tab"), typed("solo@example.com"),
                      pressed("Return"))
    result = run_settings(wine, handler)
    assert_saved(wine, result, "solo@example.com", "en")
