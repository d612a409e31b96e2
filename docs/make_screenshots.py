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
    kicad-not-answering.png  KiCad accepted the connection and never answered
    no-project.png           the open schematic matched no open project

The last two and the first need nng.dll (LUMO_NNG_DLL, else build/win/nng/)
and the KiCad stand-in of the tests (LUMO_BUILD, else build/native); without
them the dialog is shown through --settings and the two are left out.
Needs wine, xvfb, xdotool, x11-utils (xwininfo) and imagemagick. For Windows'
caption buttons, point LUMO_WINE_FONTS at the fonts of Debian's fonts-wine
package, unpacked rather than installed (installed, they change the look of
every Wine window on the machine, the tests' too):

    apt-get download fonts-wine && dpkg-deb -x fonts-wine_*.deb fonts
    LUMO_WINE_FONTS=fonts/usr/share/wine/fonts /usr/bin/python3 docs/make_screenshots.py

Nothing here reaches the network: the run that would upload is cancelled in
the dialog."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
IMAGES = REPO / "docs" / "images"
FOLDER = "com.brivanel.lumo"
DESKTOP = "shots,800x600"
sys.path.insert(0, str(REPO / "tests" / "peers" / "kicad_standin"))
import standin_driver  # noqa: E402


def env_path(name, default):
    value = os.environ.get(name)
    return pathlib.Path(value) if value else default


class Wine:
    """A fresh prefix, its persistent wineserver and an X server."""

    def __init__(self, root):
        self.root = root
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(read)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("KICAD_", "LC_"))}
        self.env.update(WINEPREFIX=str(root / "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="en_US.UTF-8",
                        DISPLAY=":" + display.decode().strip())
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

    def call(self, argv, timeout=60):
        subprocess.run(argv, env=self.env, timeout=timeout, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows_path(self, path):
        drive_c = self.root / "prefix" / "drive_c"
        return "C:\\" + "\\".join(pathlib.Path(path).relative_to(drive_c).parts)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True).stdout

    def find(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--name", pattern).split()
            if found:
                time.sleep(0.8)  # let it finish painting
                return found[-1]
            time.sleep(0.2)
        raise TimeoutError(f"no window named {pattern!r}")

    def geometry(self, wid):
        # xwininfo, since xdotool reports child windows of Wine's desktop at
        # twice their offset.
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env, capture_output=True,
                              text=True, check=True).stdout
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                               "Width", "Height"))

    def shoot(self, name, *wids):
        """Saves the smallest part of the screen that holds these windows."""
        boxes = [self.geometry(w) for w in wids]
        left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
        right = max(b[0] + b[2] for b in boxes)
        bottom = max(b[1] + b[3] for b in boxes)
        target = IMAGES / name
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{right - left}x{bottom - top}+{left}+{top}", "+repage", "-strip",
                        "-define", "png:exclude-chunks=date,time", str(target)],
                       env=self.env, check=True)
        print("wrote", target.relative_to(REPO))

    def start(self, program, *args, env=None, cwd=None):
        return subprocess.Popen(["wine", "explorer", f"/desktop={DESKTOP}", program, *args],
                                env={**self.env, **(env or {})}, cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)


def finish(process, wine, keys=()):
    for key in keys:
        wine.xdotool("key", key)
        time.sleep(0.4)
    try:
        process.wait(timeout=30)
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
    standin = env_path("LUMO_BUILD", REPO / "build" / "native") / "tests" / "peers" / \
        "kicad_standin" / "kicad_standin"
    with_kicad = nng_dll.is_file() and standin.is_file()
    IMAGES.mkdir(parents=True, exist_ok=True)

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
            print("nng.dll or the KiCad stand-in missing: kicad-not-answering.png and "
                  "no-project.png not made")
    finally:
        wine.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
