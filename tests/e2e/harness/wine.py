"""lumo.exe under Wine, installed as a user's machine has it:

    C:\\Program Files\\KiCad\\10.0\\bin\\lumo.exe, lumo.json, i18n\\

One prefix, one persistent wineserver and one Xvfb serve a whole suite
(WineSession); each test gets a freshly laid install (WineInstall). Message
boxes captioned "Brivanel" are found with xdotool and closed with Return;
their texts are read from Wine's relay trace of MessageBoxA/W, which prints
every call with its arguments.
"""
import dataclasses
import getpass
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

from . import locations, runlog

BIN_WIN = r"C:\Program Files\KiCad\10.0\bin"
RELAYED = "user32.MessageBoxA;user32.MessageBoxW"
BOX_CALL = re.compile(
    r'Call user32\.MessageBox([AW])\((\w+),\w+ L?"((?:[^"\\]|\\.)*)"(\.\.\.)?,\w+ L?"((?:[^"\\]|\\.)*)",(\w+)\)')


def decode_debugstr(text, wide):
    """Undoes the escapes of Wine's debug strings: narrow ones write other
    bytes as \\xNN, wide ones other units as a backslash and four hex digits."""
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n in simple:
                out.append(simple[n]); i += 2; continue
            if not wide and n == "x":
                out.append(chr(int(text[i + 2:i + 4], 16))); i += 4; continue
            if wide and re.fullmatch(r"[0-9a-fA-F]{4}", text[i + 1:i + 5]):
                out.append(chr(int(text[i + 1:i + 5], 16))); i += 5; continue
        out.append(c); i += 1
    text = "".join(out)
    if wide:  # join surrogate pairs
        text = text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")
    return text


@dataclasses.dataclass
class Box:
    text: str        # as far as the trace shows it (long texts are cut)
    truncated: bool
    caption: str
    style: int
    owned: bool      # has an owner window (the dialog's warning box)
    wide: bool       # shown with MessageBoxW

    def starts(self, full):
        """True when this box showed `full` (or its start, for cut texts)."""
        return full == self.text or (self.truncated and full.startswith(self.text))


@dataclasses.dataclass
class Result:
    returncode: int
    stderr: str
    boxes: list
    log: list
    windows: list

    @property
    def results(self):
        return runlog.results(self.log)


def _ansi_box_text(raw):
    # MessageBoxA strings are traced byte by byte; the tool passes UTF-8.
    return raw.encode("latin-1", "replace").decode("utf-8", "replace")


def wait_for(condition, timeout=10.0):
    """The first true value of condition() within timeout seconds, else its
    last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def parse_boxes(trace):
    boxes = []
    for m in BOX_CALL.finditer(trace):
        kind, owner, text, cut, caption, style = m.groups()
        wide = kind == "W"
        text, caption = decode_debugstr(text, wide), decode_debugstr(caption, wide)
        if not wide:
            text, caption = _ansi_box_text(text), _ansi_box_text(caption)
        boxes.append(Box(text, bool(cut), caption, int(style, 16), int(owner, 16) != 0, wide))
    return boxes


class WineSession:
    """A prefix, a persistent wineserver and an X server for one suite."""

    def __init__(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="lumo-wine-"))
        self.prefix = self.dir / "prefix"
        self.display = self._start_xvfb()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("KICAD_", "LC_", "LANG"))}
        self.env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", DISPLAY=self.display,
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")
        # The persistent server first, so every later command finds it.
        self.prefix.mkdir(parents=True)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wine(["wineboot", "-i"], timeout=180)
        self.wine(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                   "/t", "REG_SZ", "/d", RELAYED, "/f"])
        user = getpass.getuser()
        self.drive_c = self.prefix / "drive_c"
        self.profile = self.drive_c / "users" / user
        self.appdata = self.profile / "AppData" / "Roaming"
        self.temp = self.profile / "Temp"
        self.bin = self.drive_c / "Program Files" / "KiCad" / "10.0" / "bin"

    def _start_xvfb(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        return ":" + number.decode().strip()

    def wine(self, argv, timeout=60, env=None):
        # No pipes: Wine's helper processes outlive the command and would hold
        # them open.
        return subprocess.run(argv, env={**self.env, **(env or {})}, timeout=timeout,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=True)

    def host_path(self, windows_path):
        """The Linux path of a C:\\ path inside the prefix."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return self.drive_c.joinpath(*windows_path[3:].split("\\"))

    def windows(self, pattern="^Brivanel$"):
        """Windows whose name matches `pattern` with its letter case (xdotool
        itself ignores case, and Explorer's "brivanel" folder window would
        match the boxes' caption)."""
        proc = subprocess.run(["xdotool", "search", "--name", pattern], env=self.env,
                              capture_output=True, text=True)
        found = []
        for wid in proc.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], env=self.env,
                                  capture_output=True, text=True).stdout.rstrip("\n")
            if re.search(pattern, name):
                found.append(int(wid))
        return found

    def key(self, wid, *keys):
        subprocess.run(["xdotool", "key", "--window", str(wid), *keys], env=self.env,
                       capture_output=True)

    def screenshot(self, path):
        path = pathlib.Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       capture_output=True, timeout=30)
        return path

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)


class WineInstall:
    """A fresh install of lumo.exe in the session's prefix, with the user's
    lumo folders (settings, KiCad settings, the archive folder) emptied."""

    def __init__(self, session, work_name="work"):
        self.session = session
        s = session
        for folder in (s.bin, s.appdata / "Brivanel", s.appdata / "kicad", s.temp / "brivanel"):
            shutil.rmtree(folder, ignore_errors=True)
        s.bin.mkdir(parents=True)
        self.bin = s.bin
        self.exe = s.bin / "lumo.exe"
        shutil.copy2(locations.LUMO_EXE, self.exe)
        self.write_config(locations.release_config())
        shutil.copytree(locations.I18N, s.bin / "i18n")
        self.work = s.drive_c / "work" / work_name
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.fakebin = s.dir / "fakebin"
        shutil.rmtree(self.fakebin, ignore_errors=True)
        self.fakebin.mkdir()
        self.opened_log = s.dir / "opened.txt"
        self.opened_log.unlink(missing_ok=True)
        self.add_tool("xdg-open", f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"{self.opened_log}\"\n")

    appdata = property(lambda self: self.session.appdata)
    temp = property(lambda self: self.session.temp)
    archive_folder = property(lambda self: self.session.temp / "brivanel")

    def add_tool(self, name, script):
        path = self.fakebin / name
        path.write_text(script)
        path.chmod(0o755)
        return path

    def add_dll(self, source, folder=None):
        target = pathlib.Path(folder or self.bin)
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target / pathlib.Path(source).name)

    def write_config(self, text):
        if text is None:
            (self.bin / "lumo.json").unlink(missing_ok=True)
        else:
            (self.bin / "lumo.json").write_text(text, encoding="utf-8")

    def opened(self):
        if not self.opened_log.exists():
            return []
        return self.opened_log.read_text().splitlines()

    def run(self, *args, env=None, timeout=60, on_window=None, pattern="^Brivanel$",
            exe=None, close_boxes=True):
        """Runs the program and waits for it. Every window whose name matches
        `pattern` is handed to on_window(session, wid) once, or, by default,
        closed with Return."""
        s = self.session
        run_env = {**s.env, "WINEDEBUG": "-all,+relay",
                   "PATH": f"{self.fakebin}:{s.env.get('PATH', '/usr/bin:/bin')}"}
        for key, value in (env or {}).items():
            if value is None:
                run_env.pop(key, None)
            else:
                run_env[key] = value
        program = exe or f"{BIN_WIN}\\lumo.exe"
        trace = tempfile.TemporaryFile()
        proc = subprocess.Popen(["wine", program, *args], cwd=self.work, env=run_env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace)
        seen = []
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            if time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                raise TimeoutError(f"lumo.exe did not end within {timeout} s; windows seen: {seen}")
            for wid in s.windows(pattern):
                if wid in seen:
                    continue
                seen.append(wid)
                time.sleep(0.3)  # let the window finish painting
                if on_window is not None:
                    on_window(s, wid)
                elif close_boxes:
                    s.key(wid, "Return")
            time.sleep(0.15)
        trace.seek(0)
        text = trace.read().decode("utf-8", "replace")
        stderr = "\n".join(line for line in text.splitlines() if ":trace:relay:" not in line
                           and " Call " not in line and " Ret " not in line)
        return Result(proc.returncode, stderr, parse_boxes(text), runlog.read(self.work), seen)
