"""A stand-in for KiCad's schematic editor on an X server: a plain window
that writes the name of every key it gets to a file, one a line. On start it
makes itself the active window as a window manager would after a click
(_NET_ACTIVE_WINDOW on the root window, and the keyboard focus), then prints
its window id.

    python3 editor_window.py KEY_LOG TITLE X Y WIDTH HEIGHT

Only libX11 through ctypes: no toolkit is needed."""
import ctypes
import sys

KEY_PRESS, MAP_NOTIFY = 2, 19
KEY_PRESS_MASK, STRUCTURE_NOTIFY_MASK = 1 << 0, 1 << 17
XA_WINDOW = 33
PROP_MODE_REPLACE = 0
REVERT_TO_PARENT = 2


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("root", ctypes.c_ulong), ("subwindow", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("key", XKeyEvent), ("pad", ctypes.c_long * 24)]


def main():
    log_path, title = sys.argv[1], sys.argv[2]
    x, y, width, height = map(int, sys.argv[3:7])
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_void_p, ctypes.c_int]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XLookupKeysym.restype = ctypes.c_ulong
    x11.XLookupKeysym.argtypes = [ctypes.POINTER(XKeyEvent), ctypes.c_int]
    x11.XKeysymToString.restype = ctypes.c_char_p
    x11.XKeysymToString.argtypes = [ctypes.c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = x11.XDefaultRootWindow(display)
    window = x11.XCreateSimpleWindow(display, root, x, y, width, height, 0, 0, 0xFFFFFF)
    x11.XStoreName(display, window, title.encode())
    x11.XSelectInput(display, window, KEY_PRESS_MASK | STRUCTURE_NOTIFY_MASK)
    x11.XMapWindow(display, window)
    with open(log_path, "a", buffering=1) as log:
        event = XEvent()
        while True:
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY:
                active = ctypes.c_ulong(window)
                atom = x11.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)
                x11.XChangeProperty(display, root, atom, XA_WINDOW, 32, PROP_MODE_REPLACE,
                                    ctypes.byref(active), 1)
                x11.XSetInputFocus(display, window, REVERT_TO_PARENT, 0)
                x11.XFlush(display)
                print(window, flush=True)
            elif event.type == KEY_PRESS:
                name = x11.XKeysymToString(x11.XLookupKeysym(ctypes.byref(event.key), 0))
                log.write((name or b"?").decode() + "\n")


if __name__ == "__main__":
    main()
