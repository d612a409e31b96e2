#!/usr/bin/python3
"""Takes the pictures of the user guide (docs/images/*.png) from the Windows
program under Wine and Xvfb, so they can be made again after a change:

    /usr/bin/python3 docs/make_screenshots.py [PLUGIN_FOLDER]

PLUGIN_FOLDER is the plugin folder to show (lumo.exe, lumo.json, i18n/, as
installed); by default the release folder that packaging/build_dist.sh stages.
It is installed, as the installer would, into Documents\\KiCad\\10.0\\plugins in
a throw-away Wine prefix, and each picture is one real run of lumo.exe inside
Wine's virtual desktop, so windows have their Windows captions:

    first-run.png            the consent dialog before the first upload
    email-mismatch.png       the dialog's warning for two different addresses
    api-disabled.png         started without KiCad's API connection
    settings-dialog-en.png   the settings dialog with an address typed in, in
    settings-dialog-he.png   English, Hebrew and Arabic (the last two laid out
    settings-dialog-ar.png   right to left, the address left to right)
    kicad-not-answering.png  KiCad accepted the connection and never answered
    no-project.png           the open schematic matched no open project
    upload-progress.png      the window of a long upload, part of it sent

The first and the last three need nng.dll (LUMO_NNG_DLL, else
build/win/nng/) and the KiCad stand-in of the tests (LUMO_BUILD, else
build/native); without them the dialog is shown through --settings and the
last three are left out. The upload also needs zlib1.dll (LUMO_ZLIB_DLL,
else MinGW's /usr/x86_64-w64-mingw32/lib/zlib1.dll).

Then the Linux program's GTK windows, from the Linux plugin folder beside
PLUGIN_FOLDER (..../linux/com.brivanel.lumo, as build_dist.sh stages it),
installed into ~/.local/share/kicad/10.0/plugins of a throw-away home and run
on the X server with openbox (Debian's openbox package) drawing the frames:

    linux-first-run.png        the consent dialog as a GTK window
    linux-email-mismatch.png   its warning for two different addresses
    linux-upload-progress.png  the window of a long upload, part of it sent

Needs wine, xvfb, xdotool, x11-utils (xwininfo, xprop), imagemagick and,
for window frames on the Linux pictures, openbox. For Windows'
caption buttons, point LUMO_WINE_FONTS at the fonts of Debian's fonts-wine
package, unpacked rather than installed (installed, they change the look of
every Wine window on the machine, the tests' too):

    apt-get download fonts-wine && dpkg-deb -x fonts-wine_*.deb fonts
    LUMO_WINE_FONTS=fonts/usr/share/wine/fonts /usr/bin/python3 docs/make_screenshots.py

The upload pictures show the service host built into the release programs
(port 443). Each of those runs is started in a mount namespace of its own
(unshare -m, so they need root) where a private /etc/hosts sends that host to
127.0.0.1 and a private /etc/ssl/certs trusts a throw-away CA that may vouch
for that one name; a stand-in of the service (tests/peers/staging_standin)
answers on 127.0.0.1:443 with a certificate from that CA and reads the
archive slowly. Neither file of the machine is touched, and the CA's key goes
with the run's temporary folder. A project padded to a 2 MB archive keeps the
window up; it is shot while sending, then its Cancel button ends the upload.

Nothing here reaches the network: the runs that would upload are cancelled in
the dialog or in the upload's window."""
import contextlib
import json
import os
import pathlib
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
IMAGES = REPO / "docs" / "images"
FOLDER = "com.brivanel.lumo"
DESKTOP = "shots,800x600"
# How long the upload's window is up before it is shot: long enough for the
# bar to be well on, short of its end.
UPLOAD_SHOWN = 5
BODY_RATE = 64 * 1024  # bytes a second the service's stand-in reads
PADDING = 2_700_000    # random letters in the design rules: about 2 MB deflated
sys.path.insert(0, str(REPO / "tests" / "peers" / "kicad_standin"))
sys.path.insert(0, str(REPO / "tests" / "peers" / "staging_standin"))
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import standin_driver  # noqa: E402
from harness.desktop import start_xvfb  # noqa: E402
from staging_standin import StagingStandin  # noqa: E402


def env_path(name, default):
    value = os.environ.get(name)
    return pathlib.Path(value) if value else default


class Screen:
    """An X server (Xvfb) and the windows on it: found by caption, and shot
    as the smallest part of the screen that holds them with their frames."""

    def __init__(self):
        self.xvfb, display = start_xvfb()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("KICAD_", "LC_"))}
        self.env.update(LANG="en_US.UTF-8", DISPLAY=display)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout

    def find(self, pattern, timeout=30, other_than=()):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [w for w in self.xdotool("search", "--name", pattern).split()
                     if w not in other_than]
            if found:
                time.sleep(0.8)  # let it finish painting
                return found[-1]
            time.sleep(0.2)
        raise TimeoutError(f"no window named {pattern!r}")

    def xwininfo(self, *args):
        info = subprocess.run(["xwininfo", *args], env=self.env, capture_output=True,
                              text=True, check=True).stdout
        return dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)

    def outer(self, wid):
        """The window as the pictures show it (with a frame, where one is
        drawn around it)."""
        return wid

    def geometry(self, wid):
        # xwininfo, since xdotool reports child windows of Wine's desktop at
        # twice their offset.
        values = self.xwininfo("-id", str(wid))
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                               "Width", "Height"))

    def shoot(self, name, *wids):
        """Saves the smallest part of the screen that holds these windows."""
        boxes = [self.geometry(self.outer(w)) for w in wids]
        left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
        right = max(b[0] + b[2] for b in boxes)
        bottom = max(b[1] + b[3] for b in boxes)
        target = IMAGES / name
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{right - left}x{bottom - top}+{left}+{top}", "+repage", "-strip",
                        "-define", "png:exclude-chunks=date,time", str(target)],
                       env=self.env, check=True)
        print("wrote", target.relative_to(REPO))

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)


class Wine(Screen):
    """A fresh prefix and its persistent wineserver on the X server."""

    def __init__(self, root):
        super().__init__()
        self.root = root
        self.env.update(WINEPREFIX=str(root / "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        (root / "prefix").mkdir()
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        self.call(["wineboot", "-i"], timeout=180)
        self.profile = root / "prefix" / "drive_c" / "users" / os.environ.get("USER", "root")
        # A new prefix links Documents to $HOME; keep everything in the prefix.
        documents = self.profile / "Documents"
        if documents.is_symlink():
            documents.unlink()
        documents.mkdir(exist_ok=True)
        self.appdata = self.profile / "AppData" / "Roaming"
        # Wine's own fonts (Marlett draws the caption buttons), given to this
        # prefix alone: installed system-wide they change every Wine window.
        fonts = os.environ.get("LUMO_WINE_FONTS")
        if fonts:
            target = root / "prefix" / "drive_c" / "windows" / "Fonts"
            for font in pathlib.Path(fonts).iterdir():
                shutil.copy2(font, target / font.name)

    @contextlib.contextmanager
    def tahoma_replaced(self, face):
        """Draws what asks for Tahoma in `face` for a while (Wine's own Tahoma
        has no Hebrew letters); no face, no change."""
        key = r"HKCU\Software\Wine\Fonts\Replacements"
        fonts = self.root / "prefix" / "drive_c" / "windows" / "Fonts"
        aside = self.root / "fonts-aside"
        aside.mkdir(exist_ok=True)
        moved = [shutil.move(font, aside / font.name) for font in
                 (fonts.glob("tahoma*.ttf") if face else [])]
        if face:
            self.call(["wine", "reg", "add", key, "/v", "Tahoma", "/d", face, "/f"])
        try:
            yield
        finally:
            if face:
                self.call(["wine", "reg", "delete", key, "/v", "Tahoma", "/f"])
            for font in moved:
                shutil.move(font, fonts / pathlib.Path(font).name)

    def call(self, argv, timeout=60):
        subprocess.run(argv, env=self.env, timeout=timeout, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows_path(self, path):
        drive_c = self.root / "prefix" / "drive_c"
        return "C:\\" + "\\".join(pathlib.Path(path).relative_to(drive_c).parts)

    def start(self, program, *args, env=None, cwd=None, prefix=()):
        return subprocess.Popen([*prefix, "wine", "explorer", f"/desktop={DESKTOP}", program,
                                 *args],
                                env={**self.env, **(env or {})}, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        super().close()


class LinuxDesktop(Screen):
    """The X server as a Linux desktop: a throw-away home, a UTF-8 locale,
    GTK without a blinking caret, and openbox, where installed, to draw the
    windows' frames and captions."""

    def __init__(self, root):
        super().__init__()
        self.root = root
        # The settings where a user has them, so that the dialog's footer
        # names ~/.config as it would on the user's machine.
        self.home = root / "home"
        self.config = self.home / ".config"
        settings = self.config / "gtk-3.0" / "settings.ini"
        settings.parent.mkdir(parents=True)
        settings.write_text("[Settings]\ngtk-cursor-blink=false\n")
        self.env = {k: v for k, v in self.env.items()
                    if not k.startswith(("XDG_", "WAYLAND_", "LANGUAGE"))}
        self.env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config),
                        TMPDIR=str(root), LANG="C.UTF-8")
        self.wm = None
        if shutil.which("openbox"):
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while "window id" not in subprocess.run(
                    ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                    capture_output=True, text=True).stdout:
                if time.monotonic() > deadline:
                    raise RuntimeError("openbox did not start")
                time.sleep(0.1)
        else:
            print("openbox not installed: the Linux pictures have no window frames")

    def outer(self, wid):
        root = self.xwininfo("-root")["xwininfo"].split()[2]
        while True:
            parent = self.xwininfo("-id", str(wid), "-tree")["Parent window id"].split()[0]
            if parent == root or int(parent, 16) == 0:
                return wid
            wid = parent

    def start(self, exe, *args, env=None, prefix=()):
        return subprocess.Popen([*prefix, str(exe), *args], env={**self.env, **(env or {})},
                                cwd=exe.parent, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.wm:
            self.wm.terminate()
            self.wm.wait(timeout=10)
        super().close()


def linux_pictures(source, standin, service):
    """linux-first-run.png, linux-email-mismatch.png and, with the KiCad
    stand-in and `service`, linux-upload-progress.png from the Linux program
    installed as the tarball unpacks it."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="lumo-linux-shots-"))
    desktop = LinuxDesktop(root)
    try:
        plugin = desktop.home / ".local" / "share" / "kicad" / "10.0" / "plugins" / FOLDER
        shutil.copytree(source, plugin)
        exe = plugin / "lumo"
        if standin.is_file():
            project = desktop.home / "amp"
            shutil.copytree(REPO / "examples" / "amp", project)
            settings = desktop.config / "kicad" / "10.0" / "kicad.json"
            settings.parent.mkdir(parents=True)
            settings.write_text(json.dumps({"open_projects": [str(project / "amp.kicad_pro")]}))
            peer = standin_driver.KicadStandin(
                standin, [{"status": 1, "documents": [standin_driver.schematic("amp.kicad_sch")]},
                          {"status": 1}], root / "kicad1")
            run = desktop.start(exe, env={"KICAD_API_SOCKET": peer.url})
            dialog = desktop.find("^Brivanel for KiCad")
            type_addresses(desktop, dialog, "ann@example.com", "ann@example.com")
            desktop.shoot("linux-first-run.png", dialog)
            finish(run, desktop, ["Escape"])  # cancelled: nothing is sent
            peer.close()

        run = desktop.start(exe, "--settings")
        dialog = desktop.find("^Brivanel for KiCad")
        type_addresses(desktop, dialog, "ann@example.com", "Ann@example.com")
        if not standin.is_file():
            desktop.shoot("linux-first-run.png", dialog)
        desktop.xdotool("key", "Return")
        box = desktop.find("^Brivanel$")
        desktop.shoot("linux-email-mismatch.png", dialog, box)
        finish(run, desktop, ["Return", "Escape"])

        if standin.is_file() and service:
            project = desktop.home / "big"
            padded_project(project)
            settings.write_text(json.dumps({"open_projects": [str(project / "amp.kicad_pro")]}))
            store_consent(desktop.config)
            # Programs that do nothing in place of the desktop's: a cancelled
            # upload calls none of them, and nothing may open should it end
            # otherwise.
            tools = root / "bin"
            tools.mkdir()
            for tool in ("xdg-open", "xclip", "wl-copy"):
                (tools / tool).write_text("#!/bin/sh\nexit 0\n")
                (tools / tool).chmod(0o755)
            peer = standin_driver.KicadStandin(
                standin, [{"status": 1, "documents": [standin_driver.schematic("amp.kicad_sch")]},
                          {"status": 1}], root / "kicad2")
            path = f"{tools}:{desktop.env.get('PATH', '/usr/bin:/bin')}"
            run = desktop.start(exe, prefix=service.prefix,
                                env={"KICAD_API_SOCKET": peer.url, "PATH": path})
            shoot_upload(desktop, "linux-upload-progress.png", run, service)
            peer.close()
    finally:
        desktop.close()
        shutil.rmtree(root, ignore_errors=True)


def release_host():
    """The service host built into the release programs: the default of
    LUMO_SERVICE_HOST, which build_dist.sh leaves as it is."""
    text = (REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r'set\(LUMO_SERVICE_HOST "([^"]+)"', text).group(1)


def make_host_certificate(folder, host):
    """folder/ca.crt, a CA for one day that may vouch for `host` alone, and
    folder/service.{crt,key}, the certificate of `host` it signed."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "1",
            "-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=lumo pictures CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-addext", f"nameConstraints=critical,permitted;DNS:{host}")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", "service.key",
            "-out", "service.csr", "-subj", f"/CN={host}")
    (folder / "service.ext").write_text(
        f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\n"
        "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n")
    openssl("x509", "-req", "-in", "service.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "1", "-sha256", "-extfile", "service.ext",
            "-out", "service.crt")


class ReleaseService:
    """The release programs' service host, reached on this machine by the
    runs started with `prefix`: each in a mount namespace of its own, where
    /etc/hosts sends the host to 127.0.0.1 and /etc/ssl/certs (the folder
    libcurl looks in, and its bundle file, which Wine reads) also trusts a
    CA made for this host alone. The stand-in of the service listens there
    and reads bodies at BODY_RATE."""

    def __init__(self, root, host):
        name, _, port = host.partition(":")
        certs = root / "certs"
        certs.mkdir(mode=0o700)
        make_host_certificate(certs, name)
        ca = (certs / "ca.crt").read_text()

        trust = root / "ssl-certs"
        shutil.copytree("/etc/ssl/certs", trust, symlinks=True)
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", certs / "ca.crt"],
                                capture_output=True, text=True, check=True).stdout.strip()
        index = 0
        while (trust / f"{digest}.{index}").exists():
            index += 1
        (trust / f"{digest}.{index}").write_text(ca)
        bundle = trust / "ca-certificates.crt"
        text = bundle.read_text()
        bundle.unlink()  # a new file, so that a link would not be written through
        bundle.write_text(text + ca)

        hosts = root / "hosts"
        hosts.write_text(pathlib.Path("/etc/hosts").read_text() + f"\n127.0.0.1 {name}\n")
        script = (f"mount --bind {shlex.quote(str(hosts))} /etc/hosts && "
                  f"mount --bind {shlex.quote(str(trust))} /etc/ssl/certs && exec \"$@\"")
        self.prefix = ("unshare", "-m", "sh", "-c", script, "sh")
        self.standin = StagingStandin(certs, int(port or 443), cert="service").start()
        self.standin.pace(read_rate=BODY_RATE, reply_delay=5)

    def close(self):
        self.standin.stop()


def upload_service(source, root):
    """A ReleaseService for the programs in `source`, or None (and why) when
    they are not the release build's or no private namespace can be had."""
    host = release_host()
    if host.encode() not in (source / "lumo.exe").read_bytes():
        print(f"{source / 'lumo.exe'} does not name {host}: the upload pictures not made")
        return None
    if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"],
                                           capture_output=True).returncode != 0:
        print("no private mount namespace (unshare -m, as root): the upload pictures not made")
        return None
    return ReleaseService(root, host)


def padded_project(folder):
    """The example project with random letters (the same each time) as
    comments of its design rules: an archive of about 2 MB, half a minute at
    BODY_RATE."""
    shutil.copytree(REPO / "examples" / "amp", folder)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    padding = "".join(random.Random(7).choices(letters, k=PADDING))
    with (folder / "amp.kicad_dru").open("a", encoding="utf-8") as rules:
        for start in range(0, len(padding), 76):
            rules.write("# " + padding[start:start + 76] + "\n")


def store_consent(settings_root):
    """The consent and address stored, as after a first run: no dialog."""
    stored = settings_root / "Brivanel" / "lumo_user.json"
    stored.parent.mkdir(parents=True, exist_ok=True)
    stored.write_text(json.dumps({"email": "ann@example.com", "accepted": True}))


def shoot_upload(screen, name, run, service):
    """Shoots the upload's window UPLOAD_SHOWN seconds into sending, then
    cancels the upload with its Cancel button. No box reports a cancelled
    upload, and nothing else opens."""
    window = screen.find("^Brivanel$", timeout=60)
    time.sleep(UPLOAD_SHOWN)
    standin = service.standin
    if standin.connections == 0 or standin.handshake_failures or standin.uploads:
        finish(run, screen, ["Escape"], timeout=10)
        raise RuntimeError(f"{name}: the upload did not reach the service's stand-in while "
                           f"the window was shot ({standin.connections} connection(s), "
                           f"handshake failures {standin.handshake_failures}, "
                           f"{len(standin.uploads)} complete upload(s))")
    screen.shoot(name, window)
    broken = standin.broken_uploads
    # The window does not take the keyboard by itself: a click on Cancel, at
    # the bottom corner (16 px margins, 120 x 30 px), ends the upload.
    # Screen coordinates: xdotool misplaces child windows of Wine's desktop.
    x, y, width, height = screen.geometry(window)
    screen.xdotool("mousemove", str(x + width - 16 - 60 - 3), str(y + height - 16 - 15 - 3))
    screen.xdotool("click", "1")
    # The stand-in first reads what the connection still held (some 400 KB
    # at BODY_RATE under Wine), then sees it end.
    deadline = time.monotonic() + 30
    while standin.broken_uploads == broken and time.monotonic() < deadline:
        time.sleep(0.1)
    finish(run, screen, timeout=10)
    if standin.broken_uploads == broken:
        raise RuntimeError(f"{name}: Cancel did not stop the upload")


def finish(process, wine, keys=(), timeout=30):
    for key in keys:
        wine.xdotool("key", key)
        time.sleep(0.4)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def type_addresses(wine, dialog, first, second):
    wine.xdotool("windowfocus", "--sync", dialog)
    wine.xdotool("type", "--delay", "15", first)
    wine.xdotool("key", "Tab")
    wine.xdotool("type", "--delay", "15", second)
    time.sleep(0.5)


def main():
    source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        REPO / "build" / "dist" / "stage" / "windows" / FOLDER
    if not (source / "lumo.exe").is_file():
        sys.exit(f"no lumo.exe in {source}: run packaging/build_dist.sh or name a plugin folder")
    nng_dll = env_path("LUMO_NNG_DLL", REPO / "build" / "win" / "nng" / "nng.dll")
    zlib_dll = env_path("LUMO_ZLIB_DLL", pathlib.Path("/usr/x86_64-w64-mingw32/lib/zlib1.dll"))
    standin = env_path("LUMO_BUILD", REPO / "build" / "native") / "tests" / "peers" / \
        "kicad_standin" / "kicad_standin"
    with_kicad = nng_dll.is_file() and standin.is_file()
    IMAGES.mkdir(parents=True, exist_ok=True)

    service_root = pathlib.Path(tempfile.mkdtemp(prefix="lumo-shots-service-"))
    service = upload_service(source, service_root) if standin.is_file() else None
    try:
        windows_pictures(source, nng_dll, zlib_dll, standin, with_kicad, service)
        linux = source.parents[1] / "linux" / FOLDER
        if (linux / "lumo").is_file():
            linux_pictures(linux, standin, service)
        else:
            print(f"no Linux plugin folder at {linux}: the Linux pictures not made")
    finally:
        if service:
            service.close()
        shutil.rmtree(service_root, ignore_errors=True)


def windows_pictures(source, nng_dll, zlib_dll, standin, with_kicad, service):
    root = pathlib.Path(tempfile.mkdtemp(prefix="lumo-shots-"))
    wine = Wine(root)
    try:
        plugin = wine.profile / "Documents" / "KiCad" / "10.0" / "plugins" / FOLDER
        shutil.copytree(source, plugin)
        if with_kicad:
            shutil.copy2(nng_dll, plugin / "nng.dll")
        exe = wine.windows_path(plugin / "lumo.exe")

        if with_kicad:
            # First use: KiCad has the example project open; no address is stored.
            project = wine.profile / "Documents" / "amp"
            shutil.copytree(REPO / "examples" / "amp", project)
            settings = wine.appdata / "kicad" / "10.0" / "kicad.json"
            settings.parent.mkdir(parents=True)
            settings.write_text(json.dumps(
                {"open_projects": [wine.windows_path(project / "amp.kicad_pro")]}))
            peer = standin_driver.KicadStandin(
                standin, [{"status": 1, "documents": [standin_driver.schematic("amp.kicad_sch")]},
                          {"status": 1}], root / "kicad1")
            run = wine.start(exe, env={"KICAD_API_SOCKET": peer.url}, cwd=plugin)
            dialog = wine.find("^Brivanel for KiCad")
            type_addresses(wine, dialog, "ann@example.com", "ann@example.com")
            wine.shoot("first-run.png", dialog)
            finish(run, wine, ["Escape"])  # cancelled: nothing is sent
            peer.close()

        run = wine.start(exe, "--settings", cwd=plugin)
        dialog = wine.find("^Brivanel for KiCad")
        type_addresses(wine, dialog, "ann@example.com", "Ann@example.com")
        if not with_kicad:
            wine.shoot("first-run.png", dialog)
        wine.xdotool("key", "Return")
        box = wine.find("^Brivanel$")
        wine.shoot("email-mismatch.png", dialog, box)
        finish(run, wine, ["Return", "Escape"])

        run = wine.start(exe, cwd=plugin)
        wine.shoot("api-disabled.png", wine.find("^Brivanel$"))
        finish(run, wine, ["Return"])

        # The settings dialog in the language lumo.json names: English, then
        # right to left.
        config = plugin / "lumo.json"
        release = config.read_text(encoding="utf-8")
        for lang in ("en", "he", "ar"):
            config.write_text(json.dumps({**json.loads(release), "lang": lang}, indent=2),
                              encoding="utf-8")
            with wine.tahoma_replaced("DejaVu Sans" if lang == "he" else ""):
                run = wine.start(exe, "--settings", cwd=plugin)
                dialog = wine.find("settings$")
                type_addresses(wine, dialog, "ann@example.com", "ann@example.com")
                wine.shoot(f"settings-dialog-{lang}.png", dialog)
                finish(run, wine, ["Escape"])
        config.write_text(release, encoding="utf-8")

        if with_kicad:
            peer = standin_driver.KicadStandin(standin, [{"kind": "SILENCE"}], root / "kicad2")
            run = wine.start(exe, env={"KICAD_API_SOCKET": peer.url}, cwd=plugin)
            wine.shoot("kicad-not-answering.png", wine.find("^Brivanel$", timeout=40))
            finish(run, wine, ["Return"])
            peer.close()

            settings.write_text(json.dumps({"open_projects": [
                "C:\\Users\\ann\\psu\\psu.kicad_pro", "C:\\Users\\ann\\led\\led.kicad_pro"]}))
            peer = standin_driver.KicadStandin(
                standin, [{"status": 1, "documents": [standin_driver.schematic("amp.kicad_sch")]},
                          {"status": 1}], root / "kicad3")
            run = wine.start(exe, env={"KICAD_API_SOCKET": peer.url}, cwd=plugin)
            wine.shoot("no-project.png", wine.find("^Brivanel$"))
            finish(run, wine, ["Return"])
            peer.close()
        else:
            print("nng.dll or the KiCad stand-in missing: kicad-not-answering.png, "
                  "no-project.png and upload-progress.png not made")

        if service and with_kicad:
            # Last: after the cancel Explorer opens on the archive's folder,
            # a window that stays on the desktop.
            shutil.copy2(zlib_dll, plugin / "zlib1.dll")
            project = wine.profile / "Documents" / "big"
            padded_project(project)
            settings.write_text(json.dumps(
                {"open_projects": [wine.windows_path(project / "amp.kicad_pro")]}))
            store_consent(wine.appdata)
            peer = standin_driver.KicadStandin(
                standin, [{"status": 1, "documents": [standin_driver.schematic("amp.kicad_sch")]},
                          {"status": 1}], root / "kicad4")
            run = wine.start(exe, env={"KICAD_API_SOCKET": peer.url}, cwd=plugin,
                             prefix=service.prefix)
            shoot_upload(wine, "upload-progress.png", run, service)
            peer.close()
    finally:
        wine.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
