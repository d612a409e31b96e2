"""Every catalogue text fits its box in the Windows dialog, measured rather
than hoped. Windows 10 and 11 draw the dialog in Segoe UI 9 pt (12 px, lines
16 px apart); the texts are laid out here with fonts at least as wide at
12 px: DejaVu Sans Condensed (Latin, Cyrillic, Vietnamese, Hebrew, Arabic;
shaped and measured with Pillow's raqm layout) and Noto Sans CJK for Chinese,
Japanese and Korean characters, as Windows links a CJK font in for those.
Lines break as the static controls break them: at spaces, and between CJK
ideographs and kana but never before closing or after opening punctuation; a
Hangul word and a Latin word stay whole. A wrapped text fails when it needs
more lines than its box holds, a label or button text when it is wider than
its box (a button keeps 6 px of frame and focus rectangle on each side)."""
import re

import pytest
from PIL import ImageFont  # Debian's python3-pil, with raqm for the shaping

from harness import locations
from harness.dialog_layout import (BOXES, MESSAGE_TEXTS, UPLOAD_ARGUMENTS, UPLOAD_BOXES,
                                   catalogue, languages)

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed{}.ttf"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-{}.ttc"
CJK_FACE = {"ja": 0, "kr": 1, "cn": 2, "tw": 3}  # JP, KR, SC, TC in the collection
PIXELS = 12
LINE_HEIGHT = 16
BUTTON_FRAME = 6
CJK = "\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef"
RUNS = re.compile(f"[{CJK}]+|[^{CJK}]+")
HANGUL = re.compile("[\uac00-\ud7af]")
NO_BREAK_BEFORE = set("、。，．：；？！）」』】〉》”’・ー…")
NO_BREAK_AFTER = set("（「『【〈《“‘")


def release_host():
    """The service host a release build names in the offsite text."""
    cmake = (locations.REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r'set\(LUMO_SERVICE_HOST "([^"]+)"', cmake).group(1)


class Faces:
    """The two fonts one language's texts are drawn in."""

    def __init__(self, code, bold):
        self.latin = ImageFont.truetype(DEJAVU.format("-Bold" if bold else ""), PIXELS)
        self.cjk = ImageFont.truetype(NOTO_CJK.format("Bold" if bold else "Regular"), PIXELS,
                                      index=CJK_FACE.get(code, 0))

    def font_for(self, run):
        return self.cjk if re.match(f"[{CJK}]", run) else self.latin

    def width(self, text):
        return sum(self.font_for(run).getlength(run) for run in RUNS.findall(text))

    def missing(self, text):
        """Characters the chosen font has no glyph for (they would draw as
        its empty box, so the measure would mean nothing)."""
        gaps = set()
        for run in RUNS.findall(text):
            font = self.font_for(run)
            box = bytes(font.getmask("\U0010fffd"))
            gaps |= {c for c in set(run) if not c.isspace() and bytes(font.getmask(c)) == box}
        return gaps


def is_ideographic(c):
    return bool(re.match(f"[{CJK}]", c)) and not HANGUL.match(c)


def pieces(text):
    """The text cut at its break opportunities; each piece keeps the spaces
    that follow it."""
    out, piece = [], ""
    for c in text:
        if piece and c != " ":
            before = piece[-1]
            if before == " " or ((is_ideographic(c) or is_ideographic(before))
                                 and c not in NO_BREAK_BEFORE and before not in NO_BREAK_AFTER):
                out.append(piece)
                piece = ""
        piece += c
    return out + [piece] if piece else out


def line_count(text, width, faces):
    """Lines the text takes, or None when one piece alone is wider than the
    box (a static control does not break a word: it cuts it off)."""
    lines, line = 1, ""
    for piece in pieces(text):
        if faces.width(piece.rstrip(" ")) > width:
            return None
        if line and faces.width((line + piece).rstrip(" ")) > width:
            lines, line = lines + 1, piece
        else:
            line += piece
    return lines


def verdict(code, key, text):
    """None when the text fits its box, else what is wrong."""
    _, kind, width, height = {**BOXES, **UPLOAD_BOXES}[key]
    faces = Faces(code, bold=kind == "heading")
    gaps = faces.missing(text)
    if gaps:
        return "no glyph for " + "".join(sorted(gaps))
    if kind in ("label", "button"):
        room = width - 2 * BUTTON_FRAME if kind == "button" else width
        used = faces.width(text)
        return None if used <= room else f"{used:.0f} > {room} px"
    allowed = height // LINE_HEIGHT
    lines = line_count(text, width, faces)
    if lines is None:
        return f"a word wider than {width} px"
    return None if lines <= allowed else f"{lines} > {allowed} lines"


def test_every_catalogue_text_fits_its_box():
    host = release_host()
    table, failures = [], 0
    for code in languages():
        texts = catalogue(code)
        row = []
        for key in BOXES:
            problem = verdict(code, key, texts.get(key, key).replace("{0}", host, 1))
            failures += problem is not None
            row.append(problem or "ok")
        table.append((code, row))
    widths = [max(len(key), *(len(row[i]) for _, row in table)) for i, key in enumerate(BOXES)]
    lines = ["    " + "  ".join(k.ljust(w) for k, w in zip(BOXES, widths))]
    lines += [f"{code:4}" + "  ".join(c.ljust(w) for c, w in zip(row, widths))
              for code, row in table]
    assert failures == 0, "texts that do not fit:\n" + "\n".join(lines)


def test_every_upload_window_text_fits_its_box():
    host = release_host()
    failures = {}
    for code in languages():
        texts = catalogue(code)
        for key in UPLOAD_BOXES:
            text = texts.get(key, key)
            for index, argument in enumerate((*UPLOAD_ARGUMENTS[key], host)):
                text = text.replace("{%d}" % index, argument)
            problem = verdict(code, key, text)
            if problem:
                failures[f"{code} {key}"] = problem
    assert failures == {}, "texts that do not fit"


def test_every_message_box_text_has_its_glyphs():
    gaps = {}
    for code in languages():
        texts, faces = catalogue(code), Faces(code, bold=False)
        for key in MESSAGE_TEXTS:
            missing = faces.missing(texts.get(key, ""))
            if missing:
                gaps[f"{code} {key}"] = "".join(sorted(missing))
    assert gaps == {}, "letters without a glyph in the box font"


@pytest.mark.parametrize("code, key, text, fits", [
    ("ja", "intro", "設" * 75, True),              # 900 px of ideographs: two lines
    ("ja", "intro", "設" * 90, False),             # 1080 px: three
    ("en", "intro", "x" * 150, False),             # one word, wider than the box
    ("kr", "intro", "설계데이터 " * 12, True),       # Hangul breaks at its spaces...
    ("kr", "intro", "설계데이터" * 12, False),       # ...and not inside a word
    ("en", "email", "E-mail address:", True),
    ("en", "email", "Type your e-mail address a second time:", False),  # about 220 px
    ("en", "send", "Accept", True),
    ("en", "send", "Accept and send the schematic", False),  # about 170 of 128 px
])
def test_the_rules_of_the_measure(code, key, text, fits):
    assert (verdict(code, key, text) is None) == fits, verdict(code, key, text)
