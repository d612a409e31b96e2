"""The real KiCad (Debian's package) on an X display, set up as a new user
has it once the plugin is installed, and driven like that user with xdotool.
It lives in a fresh temporary folder `root`, removed at the end; screenshots,
KiCad's output and lumo's run log are kept in an artifacts folder.

    root/home      HOME: KiCad's settings folder ~/.config/kicad/V/ seeded
                   (API server on, empty library tables, no update prompt),
                   the plugin unpacked from the Linux release tarball into
                   ~/.local/share/kicad/V/plugins/, lumo's settings in
                   ~/.config/Brivanel/
    root/tmp       TMPDIR: KiCad's API socket (kicad/api.sock) and lumo's
                   archive folder lie below it
    root/project   a copy of examples/amp, the project KiCad opens
    root/fakebin   first on KiCad's PATH, so also on the plugin's: an
                   xdg-open that records what the browser would open

KiCad runs in-process editors: the project manager and the schematic editor
are windows of one `kicad` process, and the plugin is its child."""
import ctypes
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "packaging"))
from harness import locations, runlog  # noqa: E402
from harness.desktop import libx11  # noqa: E402
from harness.native import RECORDER  # noqa: E402
from harness.wine import wait_for  # noqa: E402
import make_dist  # noqa: E402

PROJECT = "amp"
ICON = REPO / "plugin" / "icons" / "lumo_light_24.png"
EDITOR_SIZE = (1600, 1000)
# KiCad 9 writes a modified sheet's autosave file after this many seconds.
AUTOSAVE_SECONDS = 5
SCREEN = "1920x1200x24"


def kicad_version():
    """The settings version of the installed KiCad ("9.0" for 9.0.8)."""
    out = subprocess.run(["kicad-cli", "version"], capture_output=True, text=True, check=True)
    major, minor = out.stdout.strip().split(".")[:2]
    return f"{major}.{minor}"


def start_xvfb(log_folder):
    """A private X server; returns (process, display name)."""
    read_end, write_end = os.pipe()
    with open(log_folder / "xvfb.txt", "wb") as output:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                                 "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=output)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    assert number, "Xvfb did not start"
    return proc, f":{number}"


def raw_pixels(png, fmt, crop=None):
    """The pixels of a picture as bytes, `fmt` "rgb" or "rgba", 8 bits each."""
    args = ["convert", str(png)] + (["-crop", crop, "+repage"] if crop else [])
    out = subprocess.run(args + ["-depth", "8", f"{fmt}:-"], capture_output=True, check=True)
    return out.stdout


def find_icon(screenshot, width, height, icon=ICON):
    """The centres of the places where the plugin's 24-pixel toolbar icon is
    drawn in the top `height` rows of a screenshot, left to right. The
    icon's opaque pixels must match (toolbar background shows through the
    rest); the search starts only from pixels of the arrow's orange, which
    few toolbar pixels share."""
    pixels = raw_pixels(icon, "rgba")
    size = int(len(pixels) ** 0.5 / 2)
    opaque = {}
    for i in range(size * size):
        r, g, b, a = pixels[4 * i:4 * i + 4]
        if a >= 250:
            opaque[(i % size, i // size)] = (r, g, b)
    accent = (0xF3, 0x9C, 0x34)

    def near(c, d, tolerance):
        return all(abs(x - y) <= tolerance for x, y in zip(c, d))

    anchor = min((p for p, c in opaque.items() if near(c, accent, 24)), key=lambda p: (p[1], p[0]))
    shot = raw_pixels(screenshot, "rgb", f"{width}x{height}+0+0")

    def at(x, y):
        i = 3 * (y * width + x)
        return tuple(shot[i:i + 3])

    found = []
    for y in range(height):
        for x in range(width):
            if not near(at(x, y), accent, 24):
                continue
            left, top = x - anchor[0], y - anchor[1]
            if left < 0 or top < 0 or left + size > width or top + size > height:
                continue
            matching = sum(near(at(left + dx, top + dy), c, 48) for (dx, dy), c in opaque.items())
            if matching >= 0.9 * len(opaque):
                found.append((left + size // 2, top + size // 2))
    return sorted(found)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(display, window):
    """Sends the window WM_DELETE_WINDOW, as a window manager does when its
    close button is pressed. There is no window manager here, and the
    editor's own Quit ends the whole of KiCad."""
    x11 = libx11()
    connection = x11.XOpenDisplay(display.encode())
    assert connection, f"cannot open display {display}"
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        assert x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def process_state(pid):
    """The state letter of a process ("Z" once it has ended and waits for its
    parent), or None when it is gone."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2]


def plugin_environment(pid):
    """The environment and current folder of a running process, or None."""
    try:
        raw = pathlib.Path(f"/proc/{pid}/environ").read_bytes()
        cwd = os.readlink(f"/proc/{pid}/cwd")
    except OSError:
        return None
    pairs = (item.split(b"=", 1) for item in raw.split(b"\0") if b"=" in item)
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}, cwd


class RealKicad:
    def __init__(self, artifacts, display=None, pause=0.0):
        # Outside any git work tree (KiCad looks for one around the project),
        # and short: a socket's path has room for about 100 bytes.
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="lumo-real-kicad-"))
        self.version = kicad_version()
        self.home = self.root / "home"
        self.tmp = self.root / "tmp"
        self.fakebin = self.root / "fakebin"
        self.project = self.root / "project" / PROJECT
        self.settings = self.home / ".config" / "kicad" / self.version
        self.plugins = self.home / ".local" / "share" / "kicad" / self.version / "plugins"
        self.plugin = self.plugins / make_dist.FOLDER
        self.exe = self.plugin / "lumo"
        self.opened_log = self.root / "opened.txt"
        self.artifacts = pathlib.Path(artifacts)
        self.shots_folder = self.artifacts / "screenshots"
        self.pause = pause  # seconds between steps, so that someone watching can follow
        self.shots = 0
        for folder in (self.home, self.tmp, self.fakebin, self.settings, self.plugins,
                       self.shots_folder):
            folder.mkdir(parents=True, exist_ok=True)
        self.xvfb = None
        self.display = display
        self.kicad = None
        self.kicad_output = None

    # Set-up --------------------------------------------------------------

    def seed(self):
        shutil.copytree(REPO / "examples" / PROJECT, self.project)
        (self.settings / "kicad_common.json").write_text(
            '{"api": {"enable_server": true}, "do_not_show_again": {"update_check_prompt": true},'
            ' "system": {"autosave_interval": %d}}\n' % AUTOSAVE_SECONDS)
        for table in ("sym", "fp", "design_block"):
            (self.settings / f"{table.replace('_', '-')}-lib-table").write_text(
                f"({table}_lib_table\n)\n")
        (self.fakebin / "xdg-open").write_text(RECORDER.format(log=self.opened_log))
        (self.fakebin / "xdg-open").chmod(0o755)

    def install_plugin(self):
        """The Linux release tarball, made from the build under test, unpacked
        into the plugins folder as a user unpacks it."""
        stage = self.root / "dist" / "stage"
        tarball = self.root / "dist" / "lumo-linux-x86_64.tar.gz"
        make_dist.stage("linux", locations.LUMO_BIN, stage)
        make_dist.write_tarball(tarball, stage)
        subprocess.run(["tar", "-xzf", str(tarball), "-C", str(self.plugins)], check=True)
        assert os.access(self.exe, os.X_OK)

    def environment(self):
        """KiCad's environment, and so the plugin's: this HOME, no XDG
        folders of the caller, the recording xdg-open first on PATH."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "KICAD"))}
        env.update(HOME=str(self.home), TMPDIR=str(self.tmp), DISPLAY=self.display,
                   PATH=f"{self.fakebin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   LANG="C.UTF-8", NO_AT_BRIDGE="1")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self):
        if self.display is None:
            self.xvfb, self.display = start_xvfb(self.root)
        self.kicad_output = open(self.root / "kicad.txt", "wb")
        self.kicad = subprocess.Popen(["kicad", str(self.project / f"{PROJECT}.kicad_pro")],
                                      env=self.environment(), cwd=self.home,
                                      stdin=subprocess.DEVNULL, stdout=self.kicad_output,
                                      stderr=subprocess.STDOUT)
        self.manager = self.wait_window(r" KiCad [0-9]+\.[0-9]+$", timeout=60)

    def stop(self):
        for proc in (self.kicad, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.kicad_output:
            self.kicad_output.close()
        # What tells how a run went is kept; the rest goes.
        for kept in (self.root / "kicad.txt", self.plugin / "lumo_log.txt", self.opened_log):
            if kept.exists():
                shutil.copy(kept, self.artifacts / kept.name)
        shutil.rmtree(self.root, ignore_errors=True)

    # X -------------------------------------------------------------------

    def xdotool(self, *args, check=True):
        proc = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                              env=dict(os.environ, DISPLAY=self.display))
        if check:
            assert proc.returncode == 0, f"xdotool {' '.join(map(str, args))}: {proc.stderr}"
        return proc.stdout

    def windows(self, name=".", pid=None):
        """Visible windows whose name matches the pattern and, if given, that
        belong to one process (GTK and wxWidgets set _NET_WM_PID)."""
        args = ["search", "--all", "--onlyvisible"] + (["--pid", pid] if pid else []) + ["--name", name]
        return [int(w) for w in self.xdotool(*args, check=False).split()]

    def window_name(self, window):
        return self.xdotool("getwindowname", window, check=False).strip()

    def visible_names(self):
        return sorted({self.window_name(w) for w in self.windows()})

    def wait_window(self, name, pid=None, timeout=30):
        found = wait_for(lambda: self.windows(name, pid), timeout)
        if not found:
            shot = self.screenshot(f"no window {name}")
            raise AssertionError(f"no window named {name!r} within {timeout} s; visible: "
                                 f"{self.visible_names()}; screenshot {shot}")
        return found[0]

    def screenshot(self, label, window="root"):
        self.shots += 1
        slug = re.sub(r"[^A-Za-z0-9]+", "-", label).strip("-")
        path = self.shots_folder / f"{self.shots:02d}-{slug}.png"
        # `import` of a window that is being mapped again (KiCad restarted
        # it) can wait without end: each try is given a time, and a window
        # that never lets itself be taken leaves the whole screen instead.
        for attempt in range(4):
            target = str(window) if attempt < 3 else "root"
            try:
                subprocess.run(["import", "-display", self.display, "-window", target, str(path)],
                               check=True, capture_output=True, timeout=20)
                return path
            except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
                if target == "root":
                    raise
                time.sleep(2)
        return path

    def geometry(self, window):
        """The window's left, top, width and height on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    # Keys go to the focused window through XTEST, as a keyboard's do: GTK
    # ignores the synthetic events that xdotool's --window sends.
    def key(self, window, *keys):
        self.focus(window)
        self.xdotool("key", *keys)

    def type_text(self, window, text):
        self.focus(window)
        self.xdotool("type", "--delay", 30, text)

    def step(self):
        if self.pause:
            time.sleep(self.pause)

    # KiCad ---------------------------------------------------------------

    def open_editor(self):
        """Ctrl+E in the project manager; the editor, once it has loaded the
        schematic, moved to 0,0 and sized EDITOR_SIZE. The key is sent again
        while no editor shows, in case the manager was not ready for it."""
        # The editor shows at once as "[no schematic loaded] — Schematic
        # Editor" beside a "Loading Schematic" window, with its toolbar
        # drawn; a click then is lost. Its title names the project once the
        # schematic is loaded.
        loaded = f"^{PROJECT} .* Schematic Editor$"
        deadline = time.monotonic() + 90
        while not self.windows("Schematic Editor"):
            assert time.monotonic() < deadline, f"no schematic editor; {self.visible_names()}"
            self.key(self.manager, "ctrl+e")
            wait_for(lambda: self.windows("Schematic Editor"), 15)
        self.editor = self.wait_window(loaded, timeout=60)
        assert wait_for(lambda: not self.windows("^Loading"), 30), self.visible_names()
        self.xdotool("windowmove", "--sync", self.editor, 0, 0)
        self.xdotool("windowsize", "--sync", self.editor, *EDITOR_SIZE)
        self.step()
        return self.editor

    def find_button(self, timeout=60):
        """Where on the screen the plugin's button is: the last place the
        icon is drawn in the editor's top rows (KiCad adds plugin buttons
        once the plugins are loaded, so it is looked for until it shows)."""
        deadline = time.monotonic() + timeout
        while True:
            # A screen smaller than EDITOR_SIZE leaves the editor smaller.
            left, top, width, height = self.geometry(self.editor)
            shot = self.screenshot("editor", self.editor)
            found = find_icon(shot, width, min(height, 100))
            if found:
                return left + found[-1][0], top + found[-1][1]
            assert time.monotonic() < deadline, f"no plugin button in {shot}"
            shot.unlink()
            self.shots -= 1
            time.sleep(1)

    def runs_started(self):
        """How many runs lumo's log in the plugin folder has seen start."""
        return runlog.read(self.plugin).count("started")

    def press_button(self):
        """Clicks the plugin's button until a run starts; returns the number
        of clicks. A click is lost while the editor is still loading (see
        open_editor); should one be lost all the same, it clicks again when
        no run started within ten seconds, so a lost click shows as a count
        above 1, not as a failure."""
        x, y = self.find_button()
        before = self.runs_started()
        for clicks in range(1, 4):
            # mousemove --sync waits until the pointer has moved, up to 15 s
            # when it is there already (after the click before): so it
            # always comes from beside the button.
            self.xdotool("mousemove", "--sync", x - 30, y + 60)
            self.xdotool("mousemove", "--sync", x, y)
            self.xdotool("click", 1)
            if wait_for(lambda: self.runs_started() > before, 10):
                return clicks
        raise AssertionError(f"three clicks started no run: {self.screenshot('clicked')}")

    def plugin_processes(self):
        """Running lumo processes started from the installed plugin."""
        pids = []
        for entry in pathlib.Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    if os.readlink(entry / "exe") == str(self.exe):
                        pids.append(int(entry.name))
                except OSError:
                    pass
        return pids

    def edit_without_saving(self):
        """Selects everything on the root sheet and deletes it, as a user
        who has not saved yet; the pointer rests on the drawing area."""
        left, top, width, height = self.geometry(self.editor)
        self.xdotool("mousemove", "--sync", left + width // 2, top + height // 2)
        self.key(self.editor, "ctrl+a")
        time.sleep(0.5)
        self.key(self.editor, "Delete")

    def save(self):
        self.key(self.editor, "ctrl+s")

    def close_editor(self):
        ask_to_close(self.display, self.editor)
        assert wait_for(lambda: not self.windows("Schematic Editor"), 30), \
            f"the schematic editor stayed open: {self.screenshot('editor stayed open')}"
