"""The settings dialog's text boxes, as settings_dialog_win32.cpp creates them:
catalogue key -> control id, kind, width and height in pixels. The Wine
suite checks these against the sizes the program passes to CreateWindowExW;
the fit check lays every catalogue's texts out in them."""
import pathlib

from . import locations

# kind: "text" wraps over as many lines as its height holds, "label" and
# "button" must fit on one line, "heading" is one line in the bold font.
BOXES = {
    "heading": (99, "heading", 500, 20),
    "intro": (100, "text", 500, 36),
    "offsite": (103, "text", 500, 36),
    "save_first": (105, "text", 500, 20),
    "email": (101, "label", 200, 18),
    "confirm_email": (102, "label", 200, 18),
    "cda_link": (400, "text", 500, 20),
    "learn_link": (401, "text", 500, 20),
    "settings_hint": (104, "text", 500, 36),
    "send": (1, "button", 140, 30),
    "cancel": (2, "button", 120, 30),
}

# The progress window of a long upload: its text is 400 px wide on Windows
# (upload_window_win32.cpp) and grows in height with the text, but with an
# ordinary file name it should take two lines at most; the line below the
# bar (the amounts, then that the archive was sent) is one line. Measured
# with the arguments below in place of {0}, {1}, {2}.
UPLOAD_BOXES = {
    "upload_sending": (None, "text", 400, 32),
    "upload_waiting": (None, "text", 400, 32),
    "upload_amount": (None, "label", 400, 16),
    "upload_sent": (None, "label", 400, 16),
}
UPLOAD_ARGUMENTS = {
    "upload_sending": ("amplifier_board.zip", "2.1 MB"),  # then the host
    "upload_waiting": (),
    "upload_amount": ("1023 KB", "1023 KB"),
    "upload_sent": (),
}

# The texts of message boxes (MessageBoxW, GTK's message dialog): a box sizes
# itself to its text, so there is no width to fit, but every letter needs a
# glyph.
MESSAGE_TEXTS = ("api_disabled", "unreadable_sheets", "unreadable_sheets_question",
                 "not_schematic_references", "not_local_references", "not_kicad_files",
                 "not_utf8_files", "kicad5_sheets", "unsaved_sheets", "unsaved_question",
                 "outside_sheets", "outside_sheets_question", "more_sheets", "browser_failed",
                 "question_buttons", "send_them_too", "send_without_them", "send_saved_version",
                 "dont_send")


def catalogue(code):
    """The key/text pairs of i18n/lumo_<code>.txt, read as the program reads
    them (first entry of a key wins; "\\n" is a line feed)."""
    texts = {}
    path = pathlib.Path(locations.I18N) / f"lumo_{code}.txt"
    for line in path.read_text(encoding="utf-8").split("\n"):
        line = line.rstrip(" \r").lstrip(" ")
        key, sep, text = line.partition("=")
        if line and not line.startswith(";") and sep:
            texts.setdefault(key.rstrip(" "), text.lstrip(" ").replace("\\n", "\n"))
    return texts


def languages():
    return sorted(p.stem[len("lumo_"):] for p in pathlib.Path(locations.I18N).glob("lumo_*.txt"))
