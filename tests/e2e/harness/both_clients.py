"""What the suite of the Linux program and the suite of lumo.exe under Wine
check alike, written once: the program's texts, report pieces, the user
settings file and tables of cases. Where the clients differ (an HTTP
client's error text, a crash code), the row holds each one's own value in a
PerClient, keyed by the client: "native" or "wine"."""
import json
import re
import socket
import time

import pytest

from . import locations

CLIENTS = ("native", "wine")


class PerClient:
    """A value of a table row that each client has its own of; a client
    without one does not run the row."""

    def __init__(self, **values):
        assert set(values) <= set(CLIENTS), values
        self.values = values

    def of(self, client):
        return self.values[client]


def rows_for(client, table):
    """The rows of `table` (an id, then the values) that `client` runs, as
    pytest parameters with the client's own value in place of each
    PerClient."""
    assert client in CLIENTS, client
    params = []
    for name, *values in table:
        if any(isinstance(v, PerClient) and client not in v.values for v in values):
            continue
        params.append(pytest.param(*(v.values[client] if isinstance(v, PerClient) else v
                                     for v in values), id=name))
    return params


# The catalogues -----------------------------------------------------------------

def catalogue(code):
    """key -> text of i18n/lumo_<code>.txt as the file writes it."""
    lines = (locations.I18N / f"lumo_{code}.txt").read_text(encoding="utf-8").splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith(";"))


def catalogue_text(code, key):
    """The text the program shows for `key`: trimmed, with "\\n" as a line
    break."""
    for line in (locations.I18N / f"lumo_{code}.txt").read_text(encoding="utf-8").splitlines():
        k, sep, text = line.strip(" \r").partition("=")
        if sep and not k.startswith(";") and k.strip(" ") == key:
            return text.strip(" ").replace("\\n", "\n")
    raise KeyError(key)


def english(key):
    return catalogue_text("en", key)


EN = catalogue("en")

# The api_disabled box in the language of the locale: (locale, catalogue
# code, whether the text reads right to left). Finnish has no catalogue.
API_DISABLED_LOCALES = [
    ("de", "de_DE.UTF-8", "de", False),
    ("ko", "ko_KR.UTF-8", "kr", False),
    ("no catalogue", "fi_FI.UTF-8", "en", False),
    ("he", "he_IL.UTF-8", "he", True),
    ("ar", "ar_EG.UTF-8", "ar", True),
]

# The crash guard's report: the probe's body and the exception code.
CRASH_CODES = [
    ("segv", "segv", PerClient(native="0x0000000B", wine="0xC0000005")),
    ("abort", "abort", PerClient(native="0x00000006")),
    ("throw", "throw", "0x20474343"),
]


# The project resolution's report ------------------------------------------------

UNREADABLE = "Could not read kicad.json - cannot resolve the project directory."
PICK = "The user would be asked to pick the project here."
NOTE = "(stem did not match; only one project open, using it)\n\n"


def resolution(result):
    """The one RESULT block, from the data version line on."""
    assert len(result.results) == 1, result.log
    report = result.results[0]
    return report[report.index("KiCad data version: "):]


def listing(projects):
    return f"open_projects ({len(projects)}):\n" + "".join(
        f"  [{i}] {p}\n" for i, p in enumerate(projects)) + "\n"


# The user settings file (install.user_settings, where each client keeps it) -----

def settings_file(install):
    return install.user_settings


def store_address(install, address, **more):
    """A settings file as an earlier save left it; returns its bytes."""
    path = install.user_settings
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"email": address, "accepted": True, **more}), encoding="utf-8")
    return path.read_bytes()


def stored_address(install):
    path = install.user_settings
    return json.loads(path.read_text(encoding="utf-8"))["email"] if path.exists() else None


# The interactive run's report -------------------------------------------------

ADDRESS = "ann.lee@example.com"
HIERARCHY = ["amp.kicad_sch", "sub/tone.kicad_sch", "channel.kicad_sch", "power.kicad_sch"]
STAGED_TAIL = ("\n\nOpening the browser.  Choose the Design-for-Test options and\n"
               "press Analyze there - that is what starts the job.\n")
CANCELLED = "\nCancelled - nothing was sent.\n"
# Where the archive waits for an upload by hand, in each client's words.
REVEALED = PerClient(
    native="The archive's folder is open and its path is on the clipboard, so it\n"
           "can still be uploaded by hand.\n",
    wine="The archive is selected in Explorer and its path is on the\n"
         "clipboard, so it can still be uploaded by hand.\n")

# Redirects the upload must not follow; each one under Wine costs a run.
REDIRECT_STATUSES = PerClient(native=[301, 302, 303, 307, 308], wine=[302, 307])


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_redirected(staging, staging_certs, status, run, settle):
    """The result of `run()` while the staging service redirects the upload
    to a second stand-in, which is then checked, `settle` seconds later, to
    have seen no connection."""
    from staging_standin import StagingStandin, redirect_reply

    with StagingStandin(staging_certs, unused_port()) as elsewhere:
        staging.reply(redirect_reply(status, f"https://localhost:{elsewhere.port}/stage"))
        result = run()
        time.sleep(settle)
        assert elsewhere.connections == 0
    return result


# Settings mode with lang "DE" configured: the saved line names German when its
# catalogue is there, English when it is not (the links keep "de" either way).
SAVED_LINE_LANGUAGES = [(True, "de"), (False, "en")]


def configure_german(install, catalogue_present):
    install.write_config(json.dumps({"stage_path": "/stage", "cda_path": "/{lang}/cda-page",
                                     "lang": "DE"}))
    if not catalogue_present:
        (install.bin / "i18n" / "lumo_de.txt").unlink()


# Staging replies that fail an upload ---------------------------------------------

# More than the 1 MiB of a reply that the program reads.
STAGE_REPLY_PADDING = b'{"pad": "' + b"p" * (2 * 1024 * 1024) + b'"'


def stage_reply_failures():
    """(id, reply, error text after "STAGE FAILED: ")."""
    from staging_standin import closed_reply, raw_reply, status_reply

    padding = STAGE_REPLY_PADDING
    long_no_url = b'{"note": "' + b"n" * 300 + b'"}'
    return [
        ("500 with error", status_reply(500, {"error": "storage is full"}),
         "server returned HTTP 500 - storage is full"),
        ("404 not JSON", raw_reply(404, b"<html><body>Not Found</body></html>", "text/html"),
         "server returned HTTP 404"),
        ("200 without url", raw_reply(200, long_no_url, "application/json"),
         "reply carried no url: " + long_no_url[:200].decode()),
        ("200 with http url", status_reply(200, {"url": "http://staging.example.test/s/1"}),
         'reply carried no url: {"url": "http://staging.example.test/s/1"}'),
        ("200 not JSON", raw_reply(200, b"OK", "text/plain"), "reply carried no url: OK"),
        # The url stands after 2 MiB: reading stops after 1 MiB, so it is never seen.
        ("reply over 1 MiB", raw_reply(200, padding + b', "url": "https://late.test/x"}',
                                       "application/json"),
         "reply carried no url: " + padding[:200].decode()),
        ("connection closed before the reply", closed_reply(),
         PerClient(native="request failed (libcurl error 52: Server returned nothing"
                          " (no headers, no data))",
                   wine="request failed (WinHTTP error 12152)")),
    ]


# A staging upload as the service received it ---------------------------------------

def expected_body(boundary, archive, file_name, email="", lang=""):
    """The request body as the upload sends it, written out from its format."""
    b = boundary.encode()
    out = b""
    if email:
        out += b"--" + b + b'\r\nContent-Disposition: form-data; name="email"\r\n\r\n'
        out += email.encode() + b"\r\n"
    if lang:
        out += b"--" + b + b'\r\nContent-Disposition: form-data; name="lang"\r\n\r\n'
        out += lang.encode() + b"\r\n"
    out += b"--" + b + b'\r\nContent-Disposition: form-data; name="schematic"; filename="'
    out += file_name.encode() + b'"\r\nContent-Type: application/zip\r\n\r\n'
    return out + archive + b"\r\n--" + b + b"--\r\n"


def check_staged_upload(upload, data, file_name, lang, email=""):
    """The one request of an upload: its path, headers and every byte of its
    multipart body."""
    assert upload.path == "/stage"
    assert upload.headers["User-Agent"] == "lumo/1.0"
    assert re.fullmatch(r"multipart/form-data; boundary=----lumo[0-9A-F]{16}", upload.content_type)
    assert upload.defects == []
    assert upload.names == (["email"] if email else []) + (["lang"] if lang else []) + ["schematic"]
    assert upload.field("lang") == (lang or None)
    assert upload.field("email") == (email or None)
    assert upload.file.filename == file_name
    assert upload.file.content_type == "application/zip"
    assert upload.file.payload == data
    assert upload.body == expected_body(upload.boundary, data, file_name, email, lang)
