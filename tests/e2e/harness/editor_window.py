"""The stand-in KiCad editor window (tests/peers/editor_window) on a test's
X server: the window that was active when lumo started, and a record of
the keys it got."""
import os
import subprocess
import sys

from . import locations

SCRIPT = locations.REPO / "tests" / "peers" / "editor_window" / "editor_window.py"
TITLE = "KiCad Schematic Editor (stand-in)"


class EditorWindow:
    def __init__(self, env, folder, x=260, y=150, width=640, height=420):
        self.geometry = (x, y, width, height)
        self.key_log = folder / "editor_keys.txt"
        self.key_log.write_text("")
        self.proc = subprocess.Popen(
            [sys.executable, str(SCRIPT), str(self.key_log), TITLE, *map(str, self.geometry)],
            env={**os.environ, **env}, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.strip().isdigit(), "the stand-in editor window did not start"
        self.wid = int(line)

    def keys(self):
        return self.key_log.read_text().split()

    def centre(self):
        x, y, width, height = self.geometry
        return x + width / 2, y + height / 2

    def close(self, display):
        self.proc.kill()
        self.proc.wait()
        clear_active_window(display)


def transient_for(display, wid):
    """The window `wid` is transient for (WM_TRANSIENT_FOR), or None."""
    from .desktop import window_property
    data = window_property(display, wid, "WM_TRANSIENT_FOR")
    # 32-bit items come as C longs.
    return int.from_bytes(data[:8], "little") if len(data) >= 8 else None


def clear_active_window(display):
    """Takes _NET_ACTIVE_WINDOW off the root window again, as there is no
    window manager to keep it."""
    from .desktop import libx11
    x11 = libx11()
    handle = x11.XOpenDisplay(display.encode())
    try:
        atom = x11.XInternAtom(handle, b"_NET_ACTIVE_WINDOW", 0)
        x11.XDeleteProperty(handle, x11.XDefaultRootWindow(handle), atom)
        x11.XFlush(handle)
    finally:
        x11.XCloseDisplay(handle)


def geometry(env, wid):
    """(x, y, width, height) of a window on the screen of `env`'s DISPLAY."""
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(wid)],
                           env={**os.environ, **env}, capture_output=True, text=True,
                           timeout=30).stdout
    shell = dict(line.split("=", 1) for line in shown.split() if "=" in line)
    return tuple(int(shell[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def centre_of(box):
    x, y, width, height = box
    return x + width / 2, y + height / 2
