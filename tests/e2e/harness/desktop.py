"""An X server (Xvfb) for the Linux program's GTK windows, and xdotool to
find and drive them as a user would: windows by their caption, then the
keyboard and the mouse. There is no window manager, so windows have no frame
and nothing moves the keyboard by itself: a test gives a window the focus
(`focus`) before it types, and waits by polling (`wait_window`,
`wait_gone`), never by sleeping a fixed time.

Pixels: `pixels(wid)` reads a window's picture (ImageMagick's import) as
width, height and RGB rows, for the checks of layout and icons."""
import os
import pathlib
import re
import subprocess
import tempfile
import time

from . import locations

# A UTF-8 locale, as on a user's desktop: with LANG=C, GTK cannot write a
# caption with non-ASCII letters into the property xdotool searches (WM_NAME).
SESSION_LOCALE = "C.UTF-8"


def start_xvfb(size="1024x768x24"):
    """Starts Xvfb on a free display number; returns (process, ":N"). The
    server never resets: by default it resets whenever its last client
    leaves, and a program that connects during the reset (the next test's,
    as the last one's exits) is refused and runs as if it had no display."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def poll(condition, timeout=10.0, every=0.05):
    """The first true value of condition() within timeout seconds, else its
    last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(every)
    return condition()


class Desktop:
    def __init__(self, size="1024x768x24"):
        self.xvfb, self.display = start_xvfb(size)
        # The sanitizer build leaves GTK's own lasting allocations unreported.
        suppressions = locations.REPO / "tests" / "lsan-gtk.supp"
        self.env = {"DISPLAY": self.display, "LANG": SESSION_LOCALE,
                    "LSAN_OPTIONS": f"suppressions={suppressions}:print_suppressions=0"}
        self.started = []  # every Running of this display

    def stop_programs(self):
        """Ends what a failed test left running, so that none of its windows
        stays for the next test."""
        for run in self.started:
            if run.running():
                run.proc.kill()
                run.proc.wait()
        self.started.clear()

    def xdo(self, *args, check=False):
        proc = subprocess.run(["xdotool", *map(str, args)], env={**os.environ, **self.env},
                              capture_output=True, text=True, timeout=60)
        if check and proc.returncode != 0:
            raise RuntimeError(f"xdotool {args}: {proc.stderr}")
        return proc.stdout

    def windows(self, pattern):
        """Mapped windows whose caption matches `pattern` with its letter
        case (xdotool itself ignores case)."""
        found = []
        for wid in self.xdo("search", "--onlyvisible", "--name", pattern).split():
            if re.search(pattern, self.xdo("getwindowname", wid).rstrip("\n")):
                found.append(int(wid))
        return found

    def wait_window(self, pattern, timeout=20.0, besides=()):
        """The first mapped window matching `pattern` that is not in
        `besides`; fails after `timeout` seconds."""
        found = poll(lambda: [w for w in self.windows(pattern) if w not in besides], timeout)
        assert found, f"no window {pattern!r} within {timeout} s"
        return found[0]

    def wait_gone(self, wid, timeout=10.0):
        gone = poll(lambda: wid not in self.windows("."), timeout)
        assert gone, f"window {wid} still there after {timeout} s"

    def name(self, wid):
        return self.xdo("getwindowname", wid).rstrip("\n")

    def focus(self, wid):
        self.xdo("windowfocus", "--sync", wid, check=True)

    def key(self, *keys):
        self.xdo("key", "--delay", "40", *keys, check=True)

    def type(self, text):
        self.xdo("type", "--delay", "8", text, check=True)

    def paste(self, text):
        """Pastes text through the clipboard, as a user would: xdotool can
        type only what the keyboard map holds (it remaps a key for anything
        else, which races with the program's reading of the map)."""
        subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(),
                       env={**os.environ, **self.env}, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=30)
        self.key("ctrl+v")

    def click(self, wid, x, y):
        self.xdo("mousemove", "--sync", "--window", wid, x, y, check=True)
        self.xdo("click", "1", check=True)

    def close_box(self, wid):
        """The window's close box, as a window manager would pass its click on."""
        send_delete_window(self.display, wid)

    def shot(self, wid, path):
        path = pathlib.Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", self.display, "-window", str(wid), str(path)],
                       check=True, capture_output=True, timeout=60)
        return path

    def pixels(self, wid):
        """(width, height, rows) of the window's picture; rows[y][x] is (r, g, b)."""
        with tempfile.TemporaryDirectory() as folder:
            png = self.shot(wid, pathlib.Path(folder) / "window.png")
            data = subprocess.run(["convert", str(png), "-depth", "8", "rgb:-"],
                                  capture_output=True, check=True, timeout=60).stdout
            size = subprocess.run(["identify", "-format", "%w %h", str(png)],
                                  capture_output=True, check=True, text=True).stdout
        width, height = map(int, size.split())
        rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]
        return width, height, rows

    def settled_pixels(self, wid, timeout=10.0):
        """pixels(wid) once two pictures in a row are the same and not of
        one colour: the window is painted and nothing in it moves."""
        last = [None]

        def same_twice():
            picture = self.pixels(wid)
            painted = len({p for row in picture[2] for p in row}) > 1
            settled = painted and picture == last[0]
            last[0] = picture
            return picture if settled else None
        picture = poll(same_twice, timeout)
        assert picture, f"window {wid} did not settle within {timeout} s"
        return picture

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)


def libx11():
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    return x11


def window_property(display_name, wid, name):
    """The bytes of a window's property (32-bit items come as C longs), b""
    when it has none. Read with libX11: xdotool can only set some."""
    import ctypes
    x11 = libx11()
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    handle = x11.XOpenDisplay(display_name.encode())
    assert handle, f"cannot open {display_name}"
    try:
        atom = x11.XInternAtom(handle, name.encode(), 0)
        kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = x11.XGetWindowProperty(handle, wid, atom, 0, 256, 0, 0, ctypes.byref(kind),
                                        ctypes.byref(size), ctypes.byref(count),
                                        ctypes.byref(left), ctypes.byref(data))
        if status != 0 or not data.value:
            return b""
        try:
            item = {8: 1, 16: 2, 32: ctypes.sizeof(ctypes.c_long)}.get(size.value, 1)
            return ctypes.string_at(data.value, count.value * item)
        finally:
            x11.XFree(data)
    finally:
        x11.XCloseDisplay(handle)


def shift_down(display_name):
    """True when the X server has Shift down (XQueryPointer's key mask)."""
    import ctypes
    x11 = libx11()
    display = x11.XOpenDisplay(display_name.encode())
    assert display, f"cannot open {display_name}"
    try:
        window, child = ctypes.c_ulong(), ctypes.c_ulong()
        root_x, root_y, x, y = (ctypes.c_int() for _ in range(4))
        mask = ctypes.c_uint()
        x11.XQueryPointer(ctypes.c_void_p(display), ctypes.c_ulong(x11.XDefaultRootWindow(display)),
                          ctypes.byref(window), ctypes.byref(child), ctypes.byref(root_x),
                          ctypes.byref(root_y), ctypes.byref(x), ctypes.byref(y),
                          ctypes.byref(mask))
        return bool(mask.value & 1)  # ShiftMask
    finally:
        x11.XCloseDisplay(display)


def send_delete_window(display_name, wid):
    """What a window manager does when the user clicks a window's close box:
    a WM_DELETE_WINDOW client message (the window-manager protocol of ICCCM),
    sent through libX11 with ctypes."""
    import ctypes
    x11 = libx11()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

    display = x11.XOpenDisplay(display_name.encode())
    assert display, f"cannot open {display_name}"
    try:
        event = ClientMessage(type=33, window=wid, format=32)  # 33: ClientMessage
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        assert x11.XSendEvent(display, wid, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)

class Running:
    """The Linux program started in the desktop session as KiCad starts it:
    standard input /dev/null, no terminal. `finish` waits for its end."""

    def __init__(self, native, desktop, *args, env=None, exe=None):
        self.native = native
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([str(exe or native.exe), *args], cwd=native.work,
                                     env=native.environment({**desktop.env, **(env or {})}),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.errors)
        desktop.started.append(self)

    def running(self):
        return self.proc.poll() is None

    def finish(self, timeout=30):
        from .native import Result
        from . import runlog
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        self.errors.seek(0)
        stderr = self.errors.read().decode("utf-8", "replace")
        self.errors.close()
        return Result(code, "", stderr, runlog.read(self.native.work))
