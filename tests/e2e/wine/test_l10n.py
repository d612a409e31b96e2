"""lumo.exe under Wine: the api_disabled box in the language of the Windows
user locale (Wine takes it from LC_ALL), and the user settings file under an
APPDATA whose path is not ASCII."""
import re
import subprocess

import pytest

from harness import wine as wine_harness
from harness.both_clients import API_DISABLED_LOCALES, catalogue_text, rows_for

MB_ICONERROR = 0x10
MB_RTLREADING_RIGHT = 0x180000


@pytest.mark.parametrize("locale, code, right_to_left", rows_for("wine", API_DISABLED_LOCALES))
def test_api_disabled_box_follows_the_user_locale(wine, locale, code, right_to_left):
    style = MB_ICONERROR | (MB_RTLREADING_RIGHT if right_to_left else 0)
    (wine.bin / "i18n" / "lumo_fi.txt").unlink(missing_ok=True)
    expected = catalogue_text(code, "api_disabled")
    result = wine.run(env={"LC_ALL": locale})
    assert result.returncode == 1
    assert result.results[-1] == expected
    # Shown as UTF-16: a narrow call would read the UTF-8 bytes in the ANSI
    # code page and garble every letter outside ASCII.
    [box] = result.boxes
    assert box.wide and box.starts(expected), box.text
    assert box.style == style


def test_settings_file_under_a_non_ascii_appdata(wine):
    """Settings mode saves and reads back lumo_user.json below an APPDATA
    folder named in Latin and CJK letters. Wine sets APPDATA itself at start,
    so cmd sets it for the one process."""
    appdata = "C:\\Zo\u00eb_\u8a2d\u5b9a"
    folder = wine.session.host_path(appdata + "\\Brivanel")
    email = "ada.lovelace@example.com"
    title = catalogue_text("en", "title").replace("{0}", "settings")
    # xdotool matches in the C locale here: the caption's ASCII start will do.
    caption = "^" + re.escape(re.match(r"[ -~]*", title).group().strip())

    def fill_in(session, wid):
        env = {**session.env, "LC_ALL": "C.UTF-8"}
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], env=env, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "20", email], env=env, timeout=30)
        subprocess.run(["xdotool", "key", "Tab"], env=env, timeout=10)
        subprocess.run(["xdotool", "type", "--delay", "20", email], env=env, timeout=30)
        subprocess.run(["xdotool", "key", "Return"], env=env, timeout=10)

    def accept_prefilled(session, wid):
        env = {**session.env, "LC_ALL": "C.UTF-8"}
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], env=env, timeout=10)
        subprocess.run(["xdotool", "key", "Return"], env=env, timeout=10)

    wine.session.host_path(appdata).mkdir(exist_ok=True)
    args = ("/c", "set", f"APPDATA={appdata}&&", f"{wine_harness.BIN_WIN}\\lumo.exe", "--settings")
    # Wine reads the Unix command line in the charset of the Unix locale.
    utf8 = {"LC_ALL": "C.UTF-8"}
    first = wine.run(*args, exe="cmd", env=utf8, pattern=caption, on_window=fill_in)
    assert first.returncode == 0, first.log
    assert sorted(p.name for p in folder.iterdir()) == ["lumo_user.json"]
    assert (folder / "lumo_user.json").read_bytes() == (
        b'{\n  "email": "' + email.encode() + b'",\n  "accepted": true\n}\n')
    assert not (wine.appdata / "Brivanel" / "lumo_user.json").exists()

    # The second run finds the address through the same path and offers it.
    (folder / "lumo_user.json").write_bytes(
        b'{\n  "email": "' + email.encode() + b'",\n  "accepted": false, "x": 1\n}\n')
    second = wine.run(*args, exe="cmd", env=utf8, pattern=caption, on_window=accept_prefilled)
    assert second.returncode == 0, second.log
    assert second.log[-1].startswith(f"SETTINGS saved: {email}  (language ")
    assert (folder / "lumo_user.json").read_bytes() == (
        b'{\n  "email": "' + email.encode() + b'",\n  "accepted": true\n}\n')
