"""The Linux program in a graphical session (Xvfb, no window manager): every
message box is a GTK message dialog captioned "Brivanel" that the run waits
for, and the settings dialog is a GTK window, both driven with xdotool as a
user would: windows found by caption, typing, Tab, Return, Escape, clicks.
Without a session the program keeps to standard error and the terminal
(test_dialog.py); the case of a display that cannot be opened is there too."""
import colorsys
import json
import os
import pathlib
import shutil
import subprocess
import time
import zipfile

import pytest

from harness import locations, runlog
from harness.desktop import Running, poll, shift_down
from harness.editor_window import EditorWindow, centre_of, geometry, transient_for
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import url_reply


def catalogue(name):
    lines = (locations.I18N / name).read_text(encoding="utf-8").splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith(";"))


EN = catalogue("lumo_en.txt")
BOX = "^Brivanel$"
SETTINGS = "settings$"  # settings mode's caption ends with its title argument
HOST = f"localhost:{locations.TEST_PORT}"
CONFIG = {"stage_path": "/stage", "cda_path": "/{lang}/cda-page", "learn_path": "/{lang}/learn-page"}
EXAMPLE = locations.REPO / "examples" / "amp"
PAGE = "https://staging.example.test/session/7?view=dft"
ADDRESS = "ann.lee@example.com"
NO_PROXY = {k: None for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy")}


def settings_file(native):
    return native.config / "Brivanel" / "lumo_user.json"


def store(native, address):
    path = settings_file(native)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"email": address, "accepted": True}), encoding="utf-8")
    return path.read_bytes()


def stored(native):
    path = settings_file(native)
    return json.loads(path.read_text(encoding="utf-8"))["email"] if path.exists() else None


@pytest.fixture(autouse=True)
def steady_pictures(native):
    """No blinking caret and no animations (a focus frame fades in), so that
    pictures of a window are the same from one moment to the next (GTK reads
    the user's gtk-3.0/settings.ini)."""
    settings = native.config / "gtk-3.0" / "settings.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")


@pytest.fixture
def configured(native):
    native.write_config(json.dumps(CONFIG))
    return native


# Pictures -----------------------------------------------------------------------

def hue_of(pixel):
    """The hue in degrees of a strongly coloured pixel, else None."""
    if max(pixel) - min(pixel) < 60:
        return None
    r, g, b = (c / 255 for c in pixel)
    return colorsys.rgb_to_hsv(r, g, b)[0] * 360


def icon_kind(desktop, wid):
    """The kind the box's icon shows, from the theme's pictures: a red sign
    (error), an orange triangle (warning), a grey bulb (information, nearly
    nothing coloured)."""
    _, _, rows = desktop.settled_pixels(wid)
    # Blue is the theme's (the default button, a focus frame), not the icon's.
    hues = [h for row in rows for h in map(hue_of, row) if h is not None and not 190 <= h <= 250]
    red = sum(1 for h in hues if h < 15 or h > 345)
    orange = sum(1 for h in hues if 15 <= h < 60)
    if len(hues) < 100:
        return "information"
    return "error" if red > orange else "warning"


# Message boxes ----------------------------------------------------------------------

def project(native, listed):
    """The example project in the user's home; kicad.json lists it when
    `listed`, else no project at all."""
    native.project = native.home / "kicad" / "amp"
    shutil.copytree(EXAMPLE, native.project)
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    projects = [str(native.project / "amp.kicad_pro")] if listed else []
    settings.write_text(json.dumps({"open_projects": projects}))


def open_schematic(kicad):  # noqa: F811
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch"}
    return kicad({"status": 1, "documents": [document]}, {"status": 1})


def no_api(native, kicad, staging):  # noqa: F811
    return [], {}


def no_project(native, kicad, staging):  # noqa: F811
    project(native, listed=False)
    return [], {"KICAD_API_SOCKET": open_schematic(kicad).url}


def verbose_upload(native, kicad, staging):  # noqa: F811
    project(native, listed=True)
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    return ["--verbose"], {"KICAD_API_SOCKET": open_schematic(kicad).url, **NO_PROXY}


@pytest.mark.parametrize("setup, level, code, ends", [
    (no_api, "error", 1, EN["api_disabled"].replace("\\n", "\n")),
    (no_project, "warning", 1, "The user would be asked to pick the project here."),
    (verbose_upload, "information", 0, "that is what starts the job.\n"),
], ids=["error", "warning", "information"])
def test_each_kind_of_box_is_a_window_the_run_waits_for(native, desktop, kicad, staging,  # noqa: F811
                                                        setup, level, code, ends):
    args, env = setup(native, kicad, staging)
    run = Running(native, desktop, *args, env=env)
    box = desktop.wait_window(BOX)
    assert desktop.windows(BOX) == [box]
    assert icon_kind(desktop, box) == level
    assert run.running()  # waits for the user
    desktop.focus(box)
    desktop.key("Return")
    result = run.finish()
    assert result.returncode == code, result.stderr
    assert desktop.windows(BOX) == []
    # The same text went to standard error and into the RESULT block.
    report = result.results[-1]
    assert report.endswith(ends), report
    assert f"Brivanel ({level}):\n{report}\n" in result.stderr
    if setup is verbose_upload:
        assert poll(native.opened) == [PAGE]


def test_without_its_window_module_the_run_keeps_to_the_log(native, desktop):
    """A plugin folder that lost lumo-desktop.so: no window, no hang, and the
    log says why the box went only to standard error."""
    (native.bin / locations.DESKTOP_MODULE.name).unlink()
    run = Running(native, desktop)
    result = run.finish(timeout=10)
    assert result.returncode == 1, result.stderr
    assert desktop.windows(BOX) == []
    assert f"Brivanel (error):\n{result.results[-1]}\n" in result.stderr
    # "started" and the outcome alone; the reason is a diagnostic of --verbose.
    assert len(result.log) == 2 and result.log[0] == "started", result.log
    (native.work / "lumo_log.txt").unlink()
    result = Running(native, desktop, "--verbose").finish(timeout=10)
    assert result.log[:2] == ["started", "RESULT:\r\n" + result.results[-1] + "\r\n----"]
    assert any(line.startswith("desktop windows unavailable: ") and "lumo-desktop.so" in line
               for line in runlog.diagnostics(result.log)), result.log


def icon_side(desktop, wid):
    """'left' or 'right': the half of the box that holds its red error sign."""
    width, _, rows = desktop.settled_pixels(wid)
    red = [x for row in rows for x, p in enumerate(row)
           if (h := hue_of(p)) is not None and (h < 15 or h > 345)]
    assert red, "no error sign"
    return "left" if sum(red) / len(red) < width / 2 else "right"


@pytest.mark.parametrize("lang, side", [("en", "left"), ("he", "right")])
def test_a_box_in_a_right_to_left_language_is_mirrored(native, desktop, lang, side):
    native.write_config(json.dumps({**CONFIG, "lang": lang}))
    run = Running(native, desktop)  # no API connection: the error box
    box = desktop.wait_window(BOX)
    assert icon_side(desktop, box) == side
    desktop.focus(box)
    desktop.key("Return")
    result = run.finish()
    assert result.returncode == 1
    text = catalogue(f"lumo_{lang}.txt")["api_disabled"].replace("\\n", "\n")
    assert result.results[-1] == text


# The settings dialog -----------------------------------------------------------------

def open_dialog(native, desktop):
    """Settings mode's dialog, with the keyboard."""
    run = Running(native, desktop, "--settings")
    dialog = desktop.wait_window(SETTINGS)
    desktop.focus(dialog)
    return run, dialog


def assert_saved(native, result, address, language="en"):
    assert result.returncode == 0, result.log
    assert result.log[-1] == f"SETTINGS saved: {address}  (language {language})"
    assert stored(native) == address


def assert_cancelled(result):
    assert result.returncode == 1, result.log
    assert result.log[-1] == "SETTINGS cancelled"


def test_caption_typing_and_enter_save(configured, desktop):
    run, dialog = open_dialog(configured, desktop)
    assert desktop.name(dialog) == EN["title"].replace("{0}", "settings")
    address = "jürgen.weiß@beispiel.de"  # non-ASCII survives the round trip
    desktop.paste(address)
    desktop.key("Tab")
    desktop.paste(address)
    desktop.key("Return")
    assert_saved(configured, run.finish(), address)


@pytest.mark.parametrize("keys, saved", [
    # e-mail -> confirmation -> the two links -> Cancel -> Send: Space on the
    # focused Send button accepts
    (["a@b.co", "Tab", "a@b.co", "Tab", "Tab", "Tab", "Tab", "space"], "a@b.co"),
    # the fifth stop is Cancel
    (["a@b.co", "Tab", "a@b.co", "Tab", "Tab", "Tab", "space"], None),
    # Tab after Send wraps to the e-mail field, whose text it selects
    (["a@b.co", "Tab", "a@b.co", "Tab", "Tab", "Tab", "Tab", "Tab", "new@b.co", "Tab", "new@b.co",
      "Return"], "new@b.co"),
    # Shift+Tab from the e-mail field goes back to Send, then to Cancel
    (["a@b.co", "shift+Tab", "shift+Tab", "space"], None),
], ids=["send-sixth", "cancel-fifth", "wraps-to-email", "shift-tab-to-cancel"])
def test_tab_order(configured, desktop, keys, saved):
    run, _ = open_dialog(configured, desktop)
    for step in keys:
        if "@" in step:
            desktop.type(step)
        else:
            desktop.key(step)
    result = run.finish()
    if saved:
        assert_saved(configured, result, saved)
    else:
        assert_cancelled(result)
        assert not settings_file(configured).exists()


def warning_then_back(desktop, dialog, run):
    """Waits for the dialog's warning box, checks it, closes it with Return
    and gives the keyboard back to the dialog, which is still open."""
    box = desktop.wait_window(BOX)
    assert icon_kind(desktop, box) == "warning"
    assert desktop.windows(SETTINGS) == [dialog] and run.running()
    desktop.focus(box)
    desktop.key("Return")
    desktop.wait_gone(box)
    assert desktop.windows(SETTINGS) == [dialog]
    desktop.focus(dialog)


def test_return_in_the_first_field_moves_on_to_the_second(configured, desktop):
    run, dialog = open_dialog(configured, desktop)
    desktop.type("a@b.co")
    desktop.key("Return")  # no warning while the second field is still empty
    time.sleep(0.3)
    assert desktop.windows(BOX) == [] and run.running()
    desktop.type("a@b.co")
    desktop.key("Return")
    assert_saved(configured, run.finish(), "a@b.co")


def test_mismatch_warns_and_the_dialog_stays(configured, desktop):
    run, dialog = open_dialog(configured, desktop)
    desktop.type("a@b.co")
    desktop.key("Tab")
    desktop.type("A@b.co")  # differs in letter case only
    desktop.key("Return")
    warning_then_back(desktop, dialog, run)
    # The confirmation field still has the keyboard and its text: mend it.
    desktop.key("ctrl+a")
    desktop.type("a@b.co")
    desktop.key("Return")
    assert_saved(configured, run.finish(), "a@b.co")


@pytest.mark.parametrize("typed", ["no-at-sign.example.com", ""])
def test_no_address_warns_and_puts_the_keyboard_in_the_first_field(configured, desktop, typed):
    run, dialog = open_dialog(configured, desktop)
    if typed:
        desktop.type(typed)
        desktop.key("Tab")
        desktop.type(typed)
    else:
        desktop.key("Return")  # from the empty first field on to the second
    desktop.key("Return")
    warning_then_back(desktop, dialog, run)
    # Typing goes to the e-mail field (its text selected, so replaced), Tab
    # to the confirmation field; typed anywhere else, Return would warn again.
    desktop.type("x@y.z")
    desktop.key("Tab")
    desktop.type("x@y.z")
    desktop.key("Return")
    assert_saved(configured, run.finish(), "x@y.z")
    assert desktop.windows(BOX) == []


@pytest.mark.parametrize("close", ["Escape", "close box", "Cancel"])
def test_cancel_keeps_the_stored_address(configured, desktop, close):
    before = store(configured, "kept@example.com")
    run, dialog = open_dialog(configured, desktop)
    desktop.type("other@example.com")  # replaces the prefilled, selected text
    desktop.key("Tab")
    desktop.type("other@example.com")
    if close == "Escape":
        desktop.key("Escape")
    elif close == "close box":
        desktop.close_box(dialog)
    else:
        # past the two links to Cancel, and Return on it
        desktop.key("Tab", "Tab", "Tab", "Return")
    assert_cancelled(run.finish())
    assert settings_file(configured).read_bytes() == before


def test_prefilled_address_is_sent_at_once(configured, desktop):
    store(configured, "stored@example.com")
    run, _ = open_dialog(configured, desktop)
    desktop.key("Return")
    assert_saved(configured, run.finish(), "stored@example.com")


def link_rows(desktop, wid):
    """The middle row and first column of each link's text, top to bottom,
    found by the theme's link colour (blue text on the window). Rows with
    only a few blue pixels (the sides of a focused field's blue frame) and
    bands of one or two rows (its top and bottom) are no text."""
    _, _, rows = desktop.settled_pixels(wid)

    def blue(pixel):
        hue = hue_of(pixel)
        return hue is not None and 190 <= hue <= 250
    marked = []
    for y, row in enumerate(rows):
        xs = [x for x, p in enumerate(row) if blue(p)]
        if len(xs) >= 10:
            marked.append((y, xs[0], len(xs)))
    bands, current = [], []
    for y, x, count in marked:
        if current and y > current[-1][0] + 1:
            bands.append(current)
            current = []
        current.append((y, x, count))
    if current:
        bands.append(current)
    # The default button is a band of blue that is mostly filled.
    text = [band for band in bands if len(band) > 4 and not filled_band(band, rows, blue)]
    return [(band[len(band) // 2][0], min(x for _, x, _ in band)) for band in text]


def filled_band(band, rows, blue):
    """True when most rows of the band are blue across one stretch (a filled
    button), where a line of text has gaps between and inside its letters."""
    def longest_run(row):
        best = run = 0
        for p in row:
            run = run + 1 if blue(p) else 0
            best = max(best, run)
        return best
    wide = sum(1 for y, _, _ in band if longest_run(rows[y]) >= 40)
    return wide > len(band) // 2


def test_link_clicks_open_their_pages(configured, desktop):
    run, dialog = open_dialog(configured, desktop)
    links = link_rows(desktop, dialog)
    assert len(links) == 2, links
    for count, (y, x) in enumerate(links, start=1):
        desktop.click(dialog, x + 4, y)
        assert len(poll(lambda: len(configured.opened()) >= count and configured.opened())) == count
    desktop.focus(dialog)
    desktop.key("Escape")
    assert_cancelled(run.finish())
    assert configured.opened() == [f"https://{HOST}/en/cda-page", f"https://{HOST}/en/learn-page"]


def test_a_link_without_url_opens_nothing(native, desktop):
    # Passes links the program never does; from the build under test, so that
    # it matches the window module copied beside it.
    probe = locations.LUMO_BIN.with_name("dialog_probe")
    assert probe.exists(), f"no {probe}"
    shutil.copy2(probe, native.bin)
    run = Running(native, desktop, "", "https://example.test/learn", exe=native.bin / probe.name)
    dialog = desktop.wait_window("probe$")
    (cda_y, cda_x), (learn_y, learn_x) = link_rows(desktop, dialog)
    desktop.click(dialog, cda_x + 4, cda_y)  # empty: shown as a link, opens nothing
    desktop.click(dialog, learn_x + 4, learn_y)
    assert poll(native.opened) == ["https://example.test/learn"]
    desktop.focus(dialog)
    desktop.key("Escape")
    assert run.finish().log == ["probe cancelled"]
    assert native.opened() == ["https://example.test/learn"]


def test_shift_held_at_launch_opens_the_settings(configured, desktop):
    store(configured, "stored@example.com")
    # Held by an xdotool that stays connected: the X server lets go of the
    # keys of a client that leaves.
    holder = subprocess.Popen(["xdotool", "keydown", "shift", "sleep", "30", "keyup", "shift"],
                              env={**os.environ, **desktop.env})
    try:
        assert poll(lambda: shift_down(desktop.display))
        run = Running(configured, desktop)  # as KiCad starts it, Shift held on the button
        dialog = desktop.wait_window(SETTINGS)
    finally:
        holder.kill()
        holder.wait()
        desktop.xdo("keyup", "shift", check=True)
    desktop.focus(dialog)
    desktop.key("Escape")
    result = run.finish()
    assert result.returncode == 1
    assert result.log == ["shift held at launch - opening settings", "SETTINGS cancelled"]


def test_first_use_asks_in_a_window_and_uploads(native, desktop, kicad, staging):  # noqa: F811
    project(native, listed=True)
    staging.reply(url_reply(PAGE))
    run = Running(native, desktop, env={"KICAD_API_SOCKET": open_schematic(kicad).url, **NO_PROXY})
    dialog = desktop.wait_window("amp$")  # the caption names the archive's stem
    assert desktop.name(dialog) == EN["title"].replace("{0}", "amp")
    desktop.focus(dialog)
    desktop.type(ADDRESS)
    desktop.key("Tab")
    desktop.type(ADDRESS)
    desktop.key("Return")
    result = run.finish()
    assert result.returncode == 0, result.stderr
    assert result.results[-1].endswith("that is what starts the job.\n")
    assert desktop.windows(BOX) == []  # no box without --verbose
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS
    assert poll(native.opened) == [PAGE]
    assert stored(native) == ADDRESS


# The questions before the upload ---------------------------------------------------------

def outside_sheet(native):
    """The example's power sheet moved into a folder beside the project and
    named from the root sheet as ../common/psu.kicad_sch."""
    common = native.project.parent / "common"
    common.mkdir()
    moved = common / "psu.kicad_sch"
    (native.project / "power.kicad_sch").rename(moved)
    root = native.project / "amp.kicad_sch"
    text = root.read_text(encoding="utf-8")
    assert '"Sheetfile" "power.kicad_sch"' in text
    root.write_text(text.replace('"Sheetfile" "power.kicad_sch"',
                                 '"Sheetfile" "../common/psu.kicad_sch"'), encoding="utf-8")
    return moved


def listed(path, most=60):
    """A path as a question lists it: longer than `most` code points, its
    middle gives way to "…"."""
    path = str(path)
    if len(path) <= most:
        return path
    head = (most - 1) // 2
    return path[:head] + "…" + path[len(path) - (most - 1 - head):]


def outside_question(path):
    return ("1 sheet(s) of this schematic lie outside its project folder:\n"
            f"    {listed(path)}\n\nSend them too?")


def unreadable_question(path):
    return ("1 sheet(s) of this schematic could not be read and are not in the archive:\n"
            f"    {path}\n\nSend the archive without them?")


# The keys that answer a question: Return presses the default, "Don't
# send"; Tab first moves on to the button that sends.
ANSWER_KEYS = {"send": ["Tab", "Return"], "Return": ["Return"], "Escape": ["Escape"]}


def answer_boxes(desktop, run, keys):
    """Answers one warning box after the other with `keys` (each box a new
    window, found once the one before is gone)."""
    for key in keys:
        box = desktop.wait_window(BOX)
        assert icon_kind(desktop, box) == "warning"
        assert run.running()  # waits for the answer
        desktop.focus(box)
        desktop.key(*ANSWER_KEYS[key])
        desktop.wait_gone(box)


def assert_sent_with(native, staging, result, outside):  # noqa: F811
    assert result.results[-1].endswith("that is what starts the job.\n"), result.results[-1]
    upload, = staging.uploads
    archive = next(native.archive_folder.glob("*.zip"))
    assert upload.file.payload == archive.read_bytes()
    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        assert z.read("psu.kicad_sch") == outside.read_bytes()
    assert poll(native.opened) == [PAGE]


def assert_nothing_sent(native, staging, result):  # noqa: F811
    assert result.results[-1].endswith(" KB archive\n\nCancelled - nothing was sent.\n")
    assert staging.connections == 0
    time.sleep(0.3)
    assert native.opened() == []


@pytest.mark.parametrize("key", ["send", "Return", "Escape"])
def test_a_sheet_from_outside_the_project_is_asked_about_in_a_window(native, desktop, kicad,  # noqa: F811
                                                                     staging, key):
    project(native, listed=True)
    outside = outside_sheet(native)
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    run = Running(native, desktop, env={"KICAD_API_SOCKET": open_schematic(kicad).url, **NO_PROXY})
    answer_boxes(desktop, run, [key])
    result = run.finish()
    assert result.returncode == 0, result.stderr
    assert desktop.windows(BOX) == []  # one question, and no box after it
    assert result.stderr.count("Brivanel (question):") == 1
    assert f"Brivanel (question):\n{outside_question(outside)}\n" in result.stderr
    # The run log keeps its own English listing.
    assert f"\n  1 sheet(s) live OUTSIDE the project dir:\n    {outside}\n" in result.results[-1]
    if key == "send":
        assert_sent_with(native, staging, result, outside)
    else:
        assert_nothing_sent(native, staging, result)


def run_answering(native, desktop, kicad, staging, keys, questions):  # noqa: F811
    """A run with a stored address that answers its boxes with `keys`; the
    first len(keys) of `questions` must have been asked, in that order."""
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    run = Running(native, desktop, env={"KICAD_API_SOCKET": open_schematic(kicad).url, **NO_PROXY})
    answer_boxes(desktop, run, keys)
    result = run.finish()
    assert result.returncode == 0, result.stderr
    assert desktop.windows(BOX) == []
    shown_at = [result.stderr.find(f"Brivanel (question):\n{q}\n") for q in questions[:len(keys)]]
    assert -1 not in shown_at and shown_at == sorted(shown_at), result.stderr
    assert result.stderr.count("Brivanel (question):") == len(keys)
    return result


@pytest.mark.parametrize("keys", [["Escape"], ["send", "Return"], ["send", "send"]],
                         ids=["cancel-first", "default-second", "send-both"])
def test_the_unreadable_sheets_are_asked_about_before_the_outside_ones(native, desktop, kicad,  # noqa: F811
                                                                       staging, keys):
    project(native, listed=True)
    outside = outside_sheet(native)
    missing = native.project / "sub" / "tone.kicad_sch"
    missing.unlink()
    # The sheet inside the project folder is named as it lies there.
    result = run_answering(native, desktop, kicad, staging, keys,
                           [unreadable_question("sub/tone.kicad_sch"), outside_question(outside)])
    if keys == ["send", "send"]:
        assert_sent_with(native, staging, result, outside)
    else:
        assert_nothing_sent(native, staging, result)


def add_sheets(root, values):
    """Sheet blocks naming `values`, in the schematic's own list."""
    text = root.read_text(encoding="utf-8")
    end = text.rindex(")")
    blocks = "".join(f'  (sheet (property "Sheetfile" "{v}"))\n' for v in values)
    root.write_text(text[:end] + blocks + text[end:], encoding="utf-8")


def unsaved_edit(native):
    """KiCad 10's local history holding an edit of the root sheet that is not
    saved: newer than the sheet, other bytes."""
    sheet = native.project / "amp.kicad_sch"
    kept = native.project / ".history" / "amp.kicad_sch"
    kept.parent.mkdir()
    kept.write_text('(kicad_sch (version 20250114) (generator "eeschema"))\n', encoding="utf-8")
    saved_at = time.time() - 60
    os.utime(sheet, (saved_at, saved_at))
    return kept


def every_left_out_group(native):
    """One of each: a sheet that cannot be read, a reference naming no
    schematic, one naming a share, a file that is no KiCad file, a sheet in
    the KiCad 5 form. Returns the groups as the question lists them."""
    missing = native.project / "sub" / "tone.kicad_sch"
    missing.unlink()
    (native.project / "fake.kicad_sch").write_text("not a schematic\n")
    (native.project / "old.sch").write_text("EESchema Schematic File Version 4\nEELAYER 30 0\n")
    add_sheets(native.project / "amp.kicad_sch",
               ["notes.txt", "//host/share/x.kicad_sch", "fake.kicad_sch", "old.sch"])
    # Listed as the project names them, relative to its folder.
    return [("unreadable_sheets", "sub/tone.kicad_sch"), ("not_schematic_references", "notes.txt"),
            ("not_local_references", "//host/share/x.kicad_sch"),
            ("not_kicad_files", "fake.kicad_sch"), ("kicad5_sheets", "old.sch")]


def left_out_question(groups):
    return ("".join(EN[key].replace("{0}", "1") + f"\n    {item}\n" for key, item in groups)
            + "\n" + EN["unreadable_sheets_question"])


def unsaved_question(names):
    return (EN["unsaved_sheets"].replace("{0}", str(len(names))) + "\n"
            + "".join(f"    {n}\n" for n in names) + "\n" + EN["unsaved_question"].replace("\\n", "\n"))


@pytest.mark.parametrize("keys", [["Escape"], ["send", "Return"], ["send", "send", "Escape"],
                                  ["send", "send", "send"]],
                         ids=["cancel-unsaved", "default-left-out", "cancel-outside", "send-all"])
def test_unsaved_changes_then_what_is_left_out_then_outside_sheets(native, desktop, kicad,  # noqa: F811
                                                                  staging, keys):
    project(native, listed=True)
    outside = outside_sheet(native)
    groups = every_left_out_group(native)
    unsaved_edit(native)
    saved = (native.project / "amp.kicad_sch").read_bytes()
    result = run_answering(native, desktop, kicad, staging, keys,
                           [unsaved_question(["amp.kicad_sch"]), left_out_question(groups),
                            outside_question(outside)])
    report = result.results[-1]
    assert "\n  1 sheet(s) have changes that are not saved in KiCad:\n    amp.kicad_sch\n" in report
    if keys != ["send"] * 3:
        assert_nothing_sent(native, staging, result)
        return
    assert_sent_with(native, staging, result, outside)
    # What is sent is the saved sheet; KiCad's copies stay on the computer.
    with zipfile.ZipFile(next(native.archive_folder.glob("*.zip"))) as z:
        assert z.read("amp.kicad_sch") == saved
        assert not [n for n in z.namelist() if ".history" in n or n.endswith(".sch")]


def test_without_a_display_or_terminal_a_question_cancels(native, kicad, staging):  # noqa: F811
    project(native, listed=True)
    unsaved_edit(native)
    store(native, ADDRESS)
    staging.reply(url_reply(PAGE))
    result = native.run(env={"KICAD_API_SOCKET": open_schematic(kicad).url, "DISPLAY": None,
                             "WAYLAND_DISPLAY": None, **NO_PROXY})
    assert result.returncode == 0, result.log
    assert f"Brivanel (question):\n{unsaved_question(['amp.kicad_sch'])}\n" in result.stderr
    assert result.results[-1].endswith(
        " KB archive\n\nthe question could not be shown\nCancelled - nothing was sent.\n")
    assert staging.connections == 0
    time.sleep(0.3)
    assert native.opened() == []


def test_a_question_is_centred_over_kicad_and_transient_for_it(native, desktop, kicad, staging,  # noqa: F811
                                                              tmp_path):
    project(native, listed=True)
    outside_sheet(native)
    store(native, ADDRESS)
    editor = EditorWindow(desktop.env, tmp_path, x=300, y=180, width=600, height=400)
    try:
        run = Running(native, desktop, env={"KICAD_API_SOCKET": open_schematic(kicad).url,
                                            **NO_PROXY})
        box = desktop.wait_window(BOX)
        placed = geometry(desktop.env, box)
        owner = transient_for(desktop.display, box)
        desktop.focus(box)
        desktop.key("Escape")
        result = run.finish()
    finally:
        editor.close(desktop.display)
    assert result.returncode == 0, result.stderr
    assert owner == editor.wid
    centre, expected = centre_of(placed), editor.centre()
    assert abs(centre[0] - expected[0]) <= 2 and abs(centre[1] - expected[1]) <= 2, placed
    assert_nothing_sent(native, staging, result)


# Right to left --------------------------------------------------------------------------

def line_edges(rows):
    """The columns where most lines of dark text in a picture start and where
    most end. A line is a band of rows that hold dark grey pixels (the
    default button's frame is dark blue)."""
    bands, current = [], None
    for row in rows:
        dark = [x for x, p in enumerate(row) if sum(p) < 3 * 120 and max(p) - min(p) < 40]
        if len(dark) >= 3:
            current = [min(dark), max(dark)] if current is None else \
                [min(current[0], dark[0]), max(current[1], dark[-1])]
        elif current is not None:
            bands.append(current)
            current = None
    starts = [b[0] for b in bands]
    ends = [b[1] for b in bands]
    return max(set(starts), key=starts.count), max(set(ends), key=ends.count)


def dialog_edges(native, desktop, lang, keep_catalogue=True):
    native.write_config(json.dumps({**CONFIG, "lang": lang}))
    if not keep_catalogue:
        (native.bin / "i18n" / f"lumo_{lang}.txt").unlink()
    run, dialog = open_dialog(native, desktop)
    width, _, rows = desktop.settled_pixels(dialog)
    desktop.shot(dialog, locations.ARTIFACTS /
                 f"gtk-dialog-{lang}{'' if keep_catalogue else '-fallback'}.png")
    desktop.key("Escape")
    assert_cancelled(run.finish())
    return width, rows


def test_hebrew_is_mirrored_and_a_fallback_is_not(native, desktop):
    width, en_picture = dialog_edges(native, desktop, "en")
    en_start, en_end = line_edges(en_picture)
    he_width, he_picture = dialog_edges(native, desktop, "he")
    he_start, he_end = line_edges(he_picture)
    # English lines start at the left margin and end anywhere; Hebrew ones
    # end at the right margin, as far from the edge (give or take a glyph's
    # side bearing), and start anywhere.
    assert en_start < 40 and abs(en_end - (width - 1 - en_start)) > 3
    assert abs(he_end - (he_width - 1 - en_start)) <= 2, (width, en_start, he_width, he_end)
    assert abs(he_start - en_start) > 3
    # A Hebrew configuration without its catalogue falls back to English,
    # laid out left to right: the very same picture.
    assert dialog_edges(native, desktop, "he", keep_catalogue=False) == (width, en_picture)


def focused_field_text(rows):
    """First and last column of the dark pixels inside the focused field,
    whose frame is drawn in the theme's blue: its top and bottom are the two
    rows that are blue nearly across the window."""
    def blue(pixel):
        hue = hue_of(pixel)
        return hue is not None and 190 <= hue <= 250
    width = len(rows[0])
    frame = [y for y, row in enumerate(rows) if sum(map(blue, row)) > width * 3 // 4]
    assert len(frame) >= 2, frame
    inside = rows[frame[0] + 1:frame[-1]]
    dark = [x for row in inside for x, p in enumerate(row) if sum(p) < 3 * 120]
    return min(dark), max(dark)


def test_addresses_stay_left_to_right_in_a_mirrored_dialog(native, desktop):
    native.write_config(json.dumps({**CONFIG, "lang": "he"}))
    run, dialog = open_dialog(native, desktop)
    # The caret of the empty field waits at its left edge (a right-to-left
    # field would put it at the right), and what is typed runs from there.
    width, _, rows = desktop.settled_pixels(dialog)
    first, last = focused_field_text(rows)
    assert last < width // 8, (first, last, width)
    desktop.type("keller.ann@example.com")
    width, _, rows = desktop.settled_pixels(dialog)
    desktop.shot(dialog, locations.ARTIFACTS / "gtk-dialog-he-typed.png")
    first, last = focused_field_text(rows)
    assert first < width // 8 and last < width // 2, (first, last, width)
    desktop.key("Tab")
    desktop.type("keller.ann@example.com")
    desktop.key("Return")
    assert_saved(native, run.finish(), "keller.ann@example.com", "he")
