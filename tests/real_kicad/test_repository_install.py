"""lumo's Plugin and Content Manager repository in the real KiCad: the
repository files against the schema KiCad installs, then the repository
served over HTTPS from a local stand-in (the test CA trusted), configured in
KiCad's settings, lumo installed from it in the manager, its button run
after a restart, and, with a newer version published, the update offered
after the next restart. What KiCad asked the stand-in for is kept in the
artifacts (pcm-requests.txt), with the screenshots of each step."""
import functools
import http.server
import json
import os
import pathlib
import shutil
import ssl
import sys
import threading
import time
import zipfile

import jsonschema
import pytest
from PIL import Image

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from kicad_session import REPO, RealKicad  # noqa: E402
from harness import locations  # noqa: E402
from harness.wine import wait_for  # noqa: E402
import make_dist  # noqa: E402

sys.path.insert(0, str(REPO / "tests" / "peers" / "staging_standin"))
import staging_standin  # noqa: E402

SCHEMAS = pathlib.Path("/usr/share/kicad/schemas")
HOST = f"localhost:{locations.TEST_PORT}"
REPOSITORY_URL = f"https://{HOST}/kicad/repository.json"
MANAGER = "^Plugin And Content Manager$"
PROJECT_MANAGER = r" KiCad [0-9]+\.[0-9]+$"
APPLYING = "^Applying Package Changes$"
# Where the manager's buttons lie in its window (974x540 on the 1920x1200
# screen): the first package's Install, Apply Pending Changes, Close; and the
# Close of the window that applies the changes (600x500).
MANAGER_SIZE = (974, 540)
INSTALL = (341, 243)
APPLY = (567, 517)
CLOSE = (914, 517)
APPLIED_CLOSE = (546, 472)
PCM_FOLDER = "com_brivanel_lumo"  # the identifier with its dots made underscores


class RepositoryStandin:
    """An HTTPS server of one folder that records each GET: the path and
    the client's User-Agent."""

    def __init__(self, certs, port, folder):
        self.requests = []
        self.agents = []
        standin = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                standin.requests.append(self.path)
                standin.agents.append(self.headers.get("User-Agent", ""))
                super().do_GET()

        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", port), functools.partial(Handler, directory=str(folder)))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certs / "localhost.crt", certs / "localhost.key")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def publish(folder, version, timestamp):
    """The repository of one release of the build under test (Linux only),
    written into folder/kicad/ as the release build writes it into dist/."""
    target = folder / "kicad"
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir(parents=True)
    plugin = folder / "stage" / make_dist.FOLDER
    make_dist.stage("linux", locations.LUMO_BIN, plugin)
    pcm_zip = make_dist.write_pcm_zip(target, version, "linux", plugin)
    make_dist.write_repository(target, version, HOST, {"linux": pcm_zip}, timestamp)
    return target


def installed_schemas():
    found = sorted(SCHEMAS.glob("pcm.v*.schema.json"))
    assert found, f"no pcm.v*.schema.json in {SCHEMAS}: is KiCad installed?"
    return found


def validator(schema_file, definition):
    """A validator of one of the schema's definitions (None for its root)."""
    schema = json.loads(schema_file.read_text())
    if definition is not None:
        schema = dict(schema, **{"$ref": f"#/definitions/{definition}"})
    return jsonschema.validators.validator_for(schema)(schema)


def test_repository_files_satisfy_kicads_installed_schema(tmp_path):
    published = publish(tmp_path, "1.2.0", 1767225600)
    repository = json.loads((published / "repository.json").read_text())
    packages = json.loads((published / "packages.json").read_text())
    [pcm_zip] = published.glob("*-pcm.zip")
    with zipfile.ZipFile(pcm_zip) as archive:
        metadata = json.loads(archive.read("metadata.json"))
    for schema_file in installed_schemas():
        for document, definition in ((repository, "Repository"), (packages, "PackageArray"),
                                     (packages["packages"][0], "Package"), (metadata, None)):
            errors = sorted(e.message for e in validator(schema_file, definition).iter_errors(document))
            assert errors == [], (schema_file.name, definition)
    # The schema is strict enough to fail: a wrong hash is refused.
    broken = dict(repository, packages=dict(repository["packages"], sha256="ABC"))
    assert list(validator(installed_schemas()[0], "Repository").iter_errors(broken))


@pytest.fixture
def session(tmp_path):
    certs = staging_standin.make_certificates(
        pathlib.Path(os.environ.get("LUMO_CERTS", "/var/tmp/lumo-staging-certs")))
    artifacts = pathlib.Path(os.environ.get("LUMO_REAL_KICAD_ARTIFACTS")
                             or REPO / "build" / "real-kicad") / "pcm"
    shutil.rmtree(artifacts, ignore_errors=True)
    kicad = RealKicad(artifacts, display=os.environ.get("LUMO_REAL_KICAD_DISPLAY") or None,
                      pause=float(os.environ.get("LUMO_REAL_KICAD_PAUSE") or 0))
    served = tmp_path / "served"
    standin = RepositoryStandin(certs, locations.TEST_PORT, served)
    try:
        kicad.seed()
        # The repository as "Manage..." stores it: KiCad's own list replaced.
        (kicad.settings / "kicad.json").write_text(json.dumps({"pcm": {
            "check_for_updates": True,
            "repositories": [{"name": "Brivanel", "url": REPOSITORY_URL}]}}))
        kicad.served = served
        kicad.standin = standin
        yield kicad
    finally:
        (artifacts / "pcm-requests.txt").write_text("".join(
            f"GET {path}  ({agent})\n" for path, agent in zip(standin.requests, standin.agents)))
        standin.close()
        kicad.stop()


def click_in(kicad, window, offset):
    left, top, _, _ = kicad.geometry(window)
    kicad.xdotool("mousemove", "--sync", left + offset[0], top + offset[1])
    kicad.xdotool("click", 1)


def open_manager(kicad):
    """The Plugin and Content Manager, once it has read the repository."""
    kicad.key(kicad.manager, "ctrl+m")
    window = kicad.wait_window(MANAGER, timeout=60)
    assert wait_for(lambda: "/kicad/resources.zip" in kicad.standin.requests, 30), \
        kicad.standin.requests
    time.sleep(2)  # the list is drawn after the download
    return window


def restart(kicad):
    """KiCad started again, once its check for updates has read the
    repository."""
    kicad.kicad.terminate()
    kicad.kicad.wait(30)
    kicad.kicad_output.close()
    seen = len(kicad.standin.requests)
    kicad.start()
    assert wait_for(lambda: "/kicad/repository.json" in kicad.standin.requests[seen:], 60), \
        kicad.standin.requests
    time.sleep(3)  # the answer is shown once the packages are compared


def update_badge(kicad, label):
    """"shown" or "absent": the red badge with the number of updates on the
    project manager's Plugin and Content Manager icon, in a picture of the
    manager as it is now; None while no such picture can be had. After a
    start KiCad may map its window anew, and a picture of a window that is
    gone is one of the whole screen, often still black."""
    found = kicad.windows(PROJECT_MANAGER)
    if not found:
        return None
    try:
        size = kicad.geometry(found[0])[2:]
    except AssertionError:  # gone meanwhile
        return None
    shot = kicad.screenshot(label, found[0])
    image = Image.open(shot).convert("RGB")
    if image.size != size:
        return None
    red = sum(1 for x in range(320, 365) for y in range(520, 565)
              if (lambda r, g, b: r > 180 and g < 70 and b < 70)(*image.getpixel((x, y))))
    return "shown" if red > 100 else "absent" if red < 20 else None


def test_lumo_installs_from_the_repository_and_its_update_is_offered(session):
    kicad = session
    publish(kicad.served, "1.2.0", 1767225600)
    kicad.start()
    manager = open_manager(kicad)
    shot = kicad.screenshot("manager lists the repository's package")
    # The buttons are found by their place in a window of this size.
    assert kicad.geometry(manager)[2:] == MANAGER_SIZE, shot
    click_in(kicad, manager, INSTALL)
    time.sleep(1)
    click_in(kicad, manager, APPLY)
    applying = kicad.wait_window(APPLYING, timeout=30)
    installed = kicad.home / ".local" / "share" / "kicad" / kicad.version / "3rdparty" / "plugins" / PCM_FOLDER
    assert wait_for(lambda: (installed / "plugin.json").exists(), 60), kicad.screenshot("not installed")
    kicad.screenshot("package installed")
    assert "/kicad/lumo-1.2.0-linux-x86_64-pcm.zip" in kicad.standin.requests
    program = installed / "lumo"
    if kicad.version.startswith("9."):
        # KiCad 9 unpacks a package's files without their run bits (KiCad 10
        # keeps them): the guide has the user set it once after the install.
        assert not os.access(program, os.X_OK), oct(program.stat().st_mode)
        program.chmod(0o755)
    else:
        assert os.access(program, os.X_OK), oct(program.stat().st_mode)
    click_in(kicad, applying, APPLIED_CLOSE)
    assert wait_for(lambda: not kicad.windows(APPLYING), 15)
    click_in(kicad, manager, CLOSE)
    assert wait_for(lambda: not kicad.windows(MANAGER), 15)

    # After a restart the button is there, and a click starts the installed
    # lumo; no update is offered for the version installed.
    restart(kicad)
    assert wait_for(lambda: update_badge(kicad, "no update offered"), 30, every=2) == "absent"
    kicad.plugin, kicad.exe = installed, installed / "lumo"
    kicad.open_editor()
    kicad.press_button()
    kicad.screenshot("lumo started from the installed package")
    # The first run asks for consent; the question is not answered here.
    for pid in kicad.plugin_processes():
        os.kill(pid, 9)
    kicad.close_editor()

    # A newer version in the repository: at its next start KiCad reads the
    # repository again and offers the update.
    publish(kicad.served, "1.2.1", 1767225600 + 3600)
    seen = len(kicad.standin.requests)
    restart(kicad)
    # Its time changed: the packages are read again, some time after it.
    assert wait_for(lambda: "/kicad/packages.json" in kicad.standin.requests[seen:], 30), \
        kicad.standin.requests[seen:]
    assert wait_for(lambda: update_badge(kicad, "update offered at start") == "shown", 30, every=2)
    kicad.screenshot("update offered at start, whole screen")
    open_manager(kicad)
    kicad.screenshot("manager offers the update")
