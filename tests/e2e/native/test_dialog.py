"""The settings dialog of the Linux program outside a graphical session: in a
terminal (driven through a pseudo-terminal, as a user at a shell would) and
without one. Cases run through settings mode (`--settings`), which logs what
the dialog returned. The harness runs the program without DISPLAY and
WAYLAND_DISPLAY; the GTK window is tested in test_desktop.py."""
import json
import os
import pty
import select
import subprocess
import time

import pytest

from harness import locations, runlog
from harness.both_clients import EN, SAVED_LINE_LANGUAGES, catalogue, configure_german, settings_file
from harness.both_clients import store_address as store
from harness.both_clients import stored_address as stored

NO_TERMINAL = "settings dialog needs a terminal on standard input - counted as cancelled"



HOST = f"localhost:{locations.TEST_PORT}"
CONFIG = json.dumps({"stage_path": "/stage", "cda_path": "/{lang}/cda-page",
                     "learn_path": "/{lang}/learn-page"})
EOF_KEY = b"\x04"


class Terminal:
    """lumo running on a pseudo-terminal: standard input, output and error."""

    def __init__(self, native, *args, env=None):
        master, slave = pty.openpty()
        self.native = native
        self.master = master
        self.proc = subprocess.Popen([str(native.exe), *args], cwd=native.work,
                                     env=native.environment(env), stdin=slave, stdout=slave,
                                     stderr=slave, start_new_session=True)
        os.close(slave)
        self.output = b""

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError:  # the program closed the terminal
            return False
        self.output += chunk
        return bool(chunk)

    def expect(self, text, timeout=10):
        """Waits until `text` has been shown since the last expect."""
        wanted = text.encode()
        deadline = time.monotonic() + timeout
        while wanted not in self.output:
            left = deadline - time.monotonic()
            assert left > 0 and self._read(left), (
                f"{text!r} not shown; got {self.output.decode(errors='replace')!r}")
        at = self.output.index(wanted) + len(wanted)
        shown, self.output = self.output[:at], self.output[at:]
        return shown.decode()

    def send(self, data):
        os.write(self.master, data if isinstance(data, bytes) else data.encode())

    def answer(self, label, text):
        self.expect(label)
        self.send(text + "\n")

    def finish(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self._read(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
        code = self.proc.wait()
        while self._read(0.05):
            pass
        os.close(self.master)
        return code


def log(native):
    from harness import runlog
    return runlog.read(native.work)


@pytest.fixture
def configured(native):
    native.write_config(CONFIG)
    return native


def test_shows_the_dialog_texts_and_saves_the_address(configured):
    term = Terminal(configured, "--settings")
    shown = term.expect(EN["email"])
    for key in ("heading", "intro", "save_first", "settings_hint"):
        assert EN[key] in shown, key
    assert EN["title"].replace("{0}", "settings") in shown
    assert EN["offsite"].replace("{0}", HOST) in shown
    assert f"{EN['cda_link']}: https://{HOST}/en/cda-page" in shown
    assert f"{EN['learn_link']}: https://{HOST}/en/learn-page" in shown
    assert "lumo --settings" in shown  # the footer notice
    term.send("jürgen@example.de\n")
    term.answer(EN["confirm_email"], "jürgen@example.de")
    assert term.finish() == 0
    assert stored(configured) == "jürgen@example.de"
    assert log(configured)[-1] == "SETTINGS saved: jürgen@example.de  (language en)"


@pytest.mark.parametrize("rounds, warned, saved", [
    # differ in letter case: the warning, then both fields are asked again
    ([("a@b.co", "A@b.co"), ("", "a@b.co")], ["email_mismatch"], "a@b.co"),
    # no at sign, then nothing at all: asked again with the word for it each
    # time; the leading space of the address that is accepted stays
    ([("no-at-sign", "no-at-sign"), ("", ""), (" x@y.z", " x@y.z")],
     ["email_invalid", "email_invalid"], " x@y.z"),
    # more than 511 units: only the first 511 are compared and kept
    ([("a@" + "x" * 598, "a@" + "x" * 509 + "y" * 89)], [], "a@" + "x" * 509),
], ids=["mismatch", "no-at-sign", "511-units"])
def test_send_rules_in_the_terminal(configured, rounds, warned, saved):
    term = Terminal(configured, "--settings")
    warnings = []
    for number, (first, second) in enumerate(rounds):
        shown = term.expect(EN["email"])  # what came after the previous round
        if number:
            warnings += [key for key in ("email_mismatch", "email_invalid") if EN[key] in shown]
        term.send(first + "\n")
        term.answer(EN["confirm_email"], second)
    assert term.finish() == 0
    assert warnings == warned
    assert stored(configured) == saved


@pytest.mark.parametrize("how", ["end-of-input", "escape"])
def test_cancel_keeps_the_stored_address(configured, how):
    before = store(configured, "kept@example.com")
    term = Terminal(configured, "--settings")
    term.answer(f"{EN['email']} [kept@example.com]", "other@example.com")  # shown stored
    term.expect(EN["confirm_email"])
    term.send(EOF_KEY if how == "end-of-input" else b"\x1b\n")
    assert term.finish() == 1
    assert settings_file(configured).read_bytes() == before
    assert log(configured)[-1] == "SETTINGS cancelled"


def test_prefilled_address_is_sent_at_once(configured):
    store(configured, "stored@example.com")
    term = Terminal(configured, "--settings")
    term.answer(f"{EN['email']} [stored@example.com]", "")
    term.answer(f"{EN['confirm_email']} [stored@example.com]", "")
    assert term.finish() == 0
    assert log(configured)[-1] == "SETTINGS saved: stored@example.com  (language en)"
    assert stored(configured) == "stored@example.com"


def test_without_a_terminal_the_dialog_counts_as_cancelled(configured):
    before = store(configured, "kept@example.com")
    result = configured.run("--settings")  # standard input is /dev/null
    assert result.returncode == 1
    assert result.log[-1] == "SETTINGS cancelled"
    assert settings_file(configured).read_bytes() == before
    # Why, in the outcome's entry after its text, with --verbose.
    result = configured.run("--settings", "--verbose")
    assert result.returncode == 1
    assert result.log[-1] == "SETTINGS cancelled\r\ndiagnostics:\r\n" + NO_TERMINAL
    assert runlog.diagnostics(result.log[-1:]) == [NO_TERMINAL]


@pytest.mark.parametrize("session", [{"DISPLAY": ":4242"}, {"WAYLAND_DISPLAY": "no-compositor"}],
                         ids=["x11", "wayland"])
def test_a_session_that_cannot_be_opened_leaves_the_terminal(configured, session):
    term = Terminal(configured, "--settings", env=session)
    term.answer(EN["email"], "t@example.com")
    term.answer(EN["confirm_email"], "t@example.com")
    assert term.finish() == 0
    assert stored(configured) == "t@example.com"
    # Neither a session nor a terminal: cancelled, as without a display.
    result = configured.run("--settings", "--verbose", env=session)
    assert result.returncode == 1
    assert runlog.without_diagnostics(result.log[-1]) == "SETTINGS cancelled"
    assert NO_TERMINAL in runlog.diagnostics(result.log[-1:])


@pytest.mark.parametrize("catalogue_present, language", SAVED_LINE_LANGUAGES)
def test_saved_line_names_the_catalogue_language(native, catalogue_present, language):
    configure_german(native, catalogue_present)
    texts = EN if language == "en" else catalogue("de")
    term = Terminal(native, "--settings")
    # The link takes the configured language even when its catalogue is missing.
    shown = term.expect(f"{texts['cda_link']}: https://{HOST}/de/cda-page")
    assert texts["heading"] in shown
    term.answer(texts["email"], "de@example.de")
    term.answer(texts["confirm_email"], "de@example.de")
    assert term.finish() == 0
    assert log(native)[-1] == f"SETTINGS saved: de@example.de  (language {language})"


def test_settings_mode_without_any_configuration(native):
    native.write_config(None)
    term = Terminal(native, "--settings")
    shown = term.expect(EN["email"])
    assert EN["heading"] in shown  # LANG=C: the system language is English
    assert "https://\n" in shown.replace("\r", "")  # the links are the scheme alone
    term.send("solo@example.com\n")
    term.answer(EN["confirm_email"], "solo@example.com")
    assert term.finish() == 0
    assert stored(native) == "solo@example.com"


@pytest.mark.parametrize("config_home, shown", [
    ("config", "{root}/config/Brivanel/lumo_user.json"),  # XDG_CONFIG_HOME outside home
    ("home/.cfg", "~/.cfg/Brivanel/lumo_user.json"),  # ... inside it: home as ~
    (None, "~/.config/Brivanel/lumo_user.json"),  # unset: the XDG default
    ("relative/cfg", "~/.config/Brivanel/lumo_user.json"),  # relative: ignored, as XDG says
], ids=["outside-home", "inside-home", "unset", "relative"])
def test_the_footer_names_the_file_where_the_address_is_kept(configured, config_home, shown):
    """The footer the window shows too (one text for both): the folder the
    address is then saved in."""
    env = {"XDG_CONFIG_HOME": None if config_home is None else
           config_home if config_home.startswith("relative") else
           str(configured.root / config_home)}
    term = Terminal(configured, "--settings", env=env)
    notice = f"Your address is kept in {shown.format(root=configured.root)}; lumo --settings"
    term.expect(notice)
    term.answer(EN["email"], "f@example.com")
    term.answer(EN["confirm_email"], "f@example.com")
    assert term.finish() == 0
    saved = shown.replace("~", str(configured.home)).format(root=configured.root)
    assert json.loads(open(saved, encoding="utf-8").read())["email"] == "f@example.com"
