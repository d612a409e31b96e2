"""The JSON key scanner against Python's json module.

Well-formed kicad.json-like files are generated with every way JSON can spell
a character (raw UTF-8, short escapes, \\u in either hex case, surrogate
pairs, an escaped slash), and with lone surrogates, which JSON can only
escape. Where a key's value is a string, or an array of strings, the scanner
must read exactly what json.loads reads, with each lone surrogate as U+FFFD.
"""

import json
import os
import pathlib
import random
import subprocess

import pytest

# Characters the strings are drawn from: the ones JSON must escape, controls,
# the slash, and text from one to four UTF-8 bytes.
POOL = (
    list("abcXYZ019 .-_:[]{},")
    + ['"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x01", "\x1f", "\x7f"]
    + ["\u00e9", "\u00fc", "\u00c4", "\u03a9", "\u07ff", "\u0800", "\u20ac", "\u4e2d", "\uffff"]
    + ["\U0001f600", "\U0001d11e", "\U00010000", "\U0010ffff"]
    + ["\ud800", "\udbff", "\udc00", "\udfff"]
)
SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n",
                 "\r": "\\r", "\t": "\\t"}


def is_surrogate(ch):
    return 0xD800 <= ord(ch) <= 0xDFFF


def hex4(value, rng):
    digits = "%04x" % value
    return "\\u" + (digits.upper() if rng.random() < 0.5 else digits)


def encode_char(ch, rng):
    """One character in one of the spellings JSON allows for it."""
    code = ord(ch)
    spellings = []
    if ch in SHORT_ESCAPES:
        spellings.append(SHORT_ESCAPES[ch])
    if code >= 0x20 and ch not in '"\\' and not is_surrogate(ch):
        spellings.append(ch)
    if ch == "/":
        spellings.append("\\/")
    if code > 0xFFFF:
        high = 0xD800 + ((code - 0x10000) >> 10)
        low = 0xDC00 + ((code - 0x10000) & 0x3FF)
        spellings.append(hex4(high, rng) + hex4(low, rng))
    else:
        spellings.append(hex4(code, rng))
    return rng.choice(spellings)


def encode_string(text, rng):
    return '"' + "".join(encode_char(ch, rng) for ch in text) + '"'


def encode(value, rng, indent, depth=0):
    """A JSON text of value with its strings spelled by encode_string; keys are
    written as they stand, as KiCad writes them."""
    pad = "\n" + " " * (indent * (depth + 1)) if indent else ""
    end = "\n" + " " * (indent * depth) if indent else ""
    sep = ": " if indent else ":"
    if isinstance(value, str):
        return encode_string(value, rng)
    if isinstance(value, list):
        if not value:
            return "[]"
        return "[" + ",".join(pad + encode(v, rng, indent, depth + 1) for v in value) + end + "]"
    if isinstance(value, dict):
        items = [pad + '"' + k + '"' + sep + encode(v, rng, indent, depth + 1) for k, v in value.items()]
        return "{" + ",".join(items) + end + "}"
    return json.dumps(value)


def random_text(rng, longest):
    chars = []
    for _ in range(rng.randint(0, longest)):
        ch = rng.choice(POOL)
        # A lone high surrogate spelled before a lone low one would read as a pair.
        if chars and "\ud800" <= chars[-1] <= "\udbff" and "\udc00" <= ch <= "\udfff":
            ch = "x"
        chars.append(ch)
    return "".join(chars)


def project_path(rng):
    folder = rng.choice(["C:\\Users\\Zo\u00eb\\Documents", "/home/j\u00fcrgen/kicad", "D:/work"])
    name = random_text(rng, 12)
    return folder + rng.choice(["\\", "/"]) + name + "\\" + name + ".kicad_pro"


def settings_document(rng, long_value):
    doc = {
        "meta": {"filename": "kicad.json", "version": rng.randint(0, 9)},
        "system": {
            "autosave_interval": 600,
            "first_run_shown": rng.random() < 0.5,
            "working_dir": random_text(rng, 20000 if long_value else 40),
            "file_history": [project_path(rng) for _ in range(rng.randint(0, 3))],
        },
        "open_projects": [project_path(rng) for _ in range(rng.randint(0, 4))],
        "environment": {"vars": {"KICAD_USER_TEMPLATE_DIR": random_text(rng, 40)}, "show_warning": None},
        "window": {"title": random_text(rng, 40), "size_x": 1.5},
    }
    keys = list(doc)
    rng.shuffle(keys)
    return {k: doc[k] for k in keys}


# Keys whose first quoted occurrence is the key itself and whose value is a
# string, and the array of strings.
VALUE_KEYS = [("meta", "filename"), ("system", "working_dir"), ("window", "title"),
              ("environment", "vars", "KICAD_USER_TEMPLATE_DIR")]


def probe_path():
    build = os.environ.get("LUMO_BUILD")
    assert build, "LUMO_BUILD must name the native build folder"
    probe = pathlib.Path(build) / "json_probe"
    assert probe.is_file(), f"{probe} is missing (tests/tools/json_probe)"
    return probe


def probe(exe, mode, key, path):
    out = subprocess.run([str(exe), mode, key, str(path)], check=True, capture_output=True, text=True,
                         timeout=30).stdout
    return [bytes.fromhex(line) for line in out.split("\n")[:-1]]


def utf8(text):
    """The scanner's bytes for text: UTF-8, each lone surrogate as U+FFFD."""
    return "".join("\ufffd" if is_surrogate(ch) else ch for ch in text).encode("utf-8")


@pytest.mark.parametrize("seed", range(60))
def test_scanner_agrees_with_json(tmp_path, seed):
    exe = probe_path()
    rng = random.Random(seed)
    doc = settings_document(rng, long_value=seed % 20 == 0)
    text = encode(doc, rng, indent=rng.choice([0, 2, 4]))
    # The generator itself must write what it meant.
    assert json.loads(text) == doc
    path = tmp_path / "kicad.json"
    path.write_bytes(text.encode("utf-8"))

    for key_path in VALUE_KEYS:
        expected = doc
        for part in key_path:
            expected = expected[part]
        assert probe(exe, "value", key_path[-1], path) == [utf8(expected)], key_path
    assert probe(exe, "array", "open_projects", path) == [utf8(p) for p in doc["open_projects"]]


@pytest.mark.parametrize("literal", [r"\uD800\u0041", r"\udbff\ud83d\ude00", r"\ud800\ud800x",
                                     r"\udc00\ud800\udc00", r"a\ud83d\n", r"\ude00"])
def test_lone_surrogates_agree_with_json(tmp_path, literal):
    exe = probe_path()
    text = '{"k": "' + literal + '", "a": ["' + literal + '"]}'
    path = tmp_path / "k.json"
    path.write_text(text)
    expected = json.loads(text)
    assert probe(exe, "value", "k", path) == [utf8(expected["k"])]
    assert probe(exe, "array", "a", path) == [utf8(s) for s in expected["a"]]
