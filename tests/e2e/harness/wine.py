"""lumo.exe under Wine, installed as a user's machine has it:

    C:\\Program Files\\KiCad\\10.0\\bin\\lumo.exe, lumo.json, i18n\\

One prefix, one persistent wineserver and one Xvfb serve a whole suite
(WineSession); each test gets a freshly laid install (WineInstall). Message
boxes captioned "Brivanel" are found with xdotool and closed with Return;
their texts are read from Wine's relay trace of MessageBoxA/W, which prints
every call with its arguments. The same trace of CreateWindowExW tells the
styles each window and control was created with.
"""
import dataclasses
import getpass
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

from . import locations, runlog
from .desktop import poll as wait_for, start_xvfb  # noqa: F401 (wait_for: for the suites)

BIN_WIN = r"C:\Program Files\KiCad\10.0\bin"
RELAYED = "user32.MessageBoxA;user32.MessageBoxW;user32.OpenClipboard;user32.CreateWindowExW;shell32.ShellExecuteW"
# Now and then a new Wine process cannot map its shared user data page
# (the address is taken) and ends before the program's first instruction,
# with a bare exit code and no run log.
WINE_START_FAILURE = "failed to map the shared user data"
BOX_CALL = re.compile(
    r'Call user32\.MessageBox([AW])\((\w+),\w+ L?"((?:[^"\\]|\\.)*)"(\.\.\.)?,\w+ L?"((?:[^"\\]|\\.)*)",(\w+)\)')
# Thread, extended style, class name, text (a null pointer for none), style,
# x, y, width, height, parent, menu or control id.
WINDOW_CALL = re.compile(
    r'(\w+):Call user32\.CreateWindowExW\((\w+),\w+ L"((?:[^"\\]|\\.)*)",(?:\w+ L"((?:[^"\\]|\\.)*)"(?:\.\.\.)?|\w+),'
    r'(\w+),\w+,\w+,(\w+),(\w+),(\w+),(\w+),')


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
class Created:
    """One CreateWindowExW call of the program, as the trace shows it."""
    thread: str
    class_name: str
    text: str        # as far as the trace shows it
    ex_style: int
    style: int
    width: int
    height: int
    parent: int
    id: int          # the control id (the menu argument) of a child window


@dataclasses.dataclass
class Result:
    returncode: int
    stderr: str
    boxes: list
    log: list
    windows: list
    created: list = dataclasses.field(default_factory=list)
    trace: str = ""  # Wine's relay trace of the calls in RELAYED

    def dialog(self, class_name="LumoSettings"):
        """The first window of `class_name` and the child windows its thread
        made after it, in order."""
        for i, top in enumerate(self.created):
            if top.class_name == class_name:
                return top, [c for c in self.created[i + 1:]
                             if c.thread == top.thread and c.style & 0x40000000]  # WS_CHILD
        raise AssertionError(f"no {class_name} window was created")

    @property
    def results(self):
        return runlog.results(self.log)


def _ansi_box_text(raw):
    # MessageBoxA strings are traced byte by byte; the tool passes UTF-8.
    return raw.encode("latin-1", "replace").decode("utf-8", "replace")


def parse_created(trace):
    # The arguments are 32-bit values; the trace prints the whole register.
    return [Created(thread, decode_debugstr(cls, True), decode_debugstr(text or "", True),
                    *(int(number, 16) & 0xFFFFFFFF for number in numbers))
            for thread, cls, text, *numbers in
            ((m[0], m[2], m[3], m[1], *m[4:]) for m in WINDOW_CALL.findall(trace))]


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
        # Wine links the profile's Documents, Desktop and the like to the Unix
        # home. A home of the session's own keeps what the tests put there
        # (plugin folders and projects under Documents\KiCad) out of the real
        # one, where suites running side by side met and wiped each other's.
        self.home = self.dir / "home"
        self.home.mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("KICAD_", "LC_", "LANG", "XDG_"))}
        self.env.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", DISPLAY=self.display,
                        WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8", HOME=str(self.home))
        # The persistent server first, so every later command finds it. Its
        # complaints ("Protocol error", killed clients) go to a file that a
        # failed test's report shows.
        self.prefix.mkdir(parents=True)
        self.server_log = self.dir / "wineserver.log"
        with open(self.server_log, "wb") as log:
            subprocess.run(["wineserver", "-p"], env=self.env, check=True, stdin=subprocess.DEVNULL,
                           stdout=log, stderr=log)
        # The first program in a new prefix boots it: Wine runs wineboot --init
        # and waits for it to end. An explicit "wineboot -i" as that program
        # booted the prefix twice: the second boot reset the boot event and
        # started a second services.exe and set of drivers beside the first.
        self.wine(["wine", "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude",
                   "/t", "REG_SZ", "/d", RELAYED, "/f"], timeout=180)
        user = getpass.getuser()
        self.drive_c = self.prefix / "drive_c"
        self.profile = self.drive_c / "users" / user
        self.appdata = self.profile / "AppData" / "Roaming"
        self.temp = self.profile / "Temp"
        # A new prefix links the profile's Documents, Desktop, Music, ... to
        # $HOME, which every prefix on this machine shares: suites running
        # side by side (and other users' runs) would rebuild one another's
        # projects in C:\users\<user>\Documents while lumo.exe reads them.
        # Real folders keep each suite's files inside its own prefix.
        for entry in self.profile.iterdir():
            if entry.is_symlink():
                entry.unlink()
                entry.mkdir()
        self.bin = self.drive_c / "Program Files" / "KiCad" / "10.0" / "bin"
        self.runs = []  # what the current test ran, for its failure report

    def _start_xvfb(self):
        self.xvfb, display = start_xvfb()
        return display

    def wine(self, argv, timeout=60, env=None):
        # No pipes: Wine's helper processes outlive the command and would hold
        # them open.
        return subprocess.run(argv, env={**self.env, **(env or {})}, timeout=timeout,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=True)

    def host_path(self, windows_path):
        """The Linux path of a C:\\ path inside the prefix."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        path = self.drive_c.joinpath(*windows_path[3:].split("\\"))
        # Through a link out of the prefix, the file would be shared with
        # every other session on the machine.
        assert path.resolve().is_relative_to(self.prefix.resolve()), (windows_path, path.resolve())
        return path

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
        s.runs = []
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
    user_settings = property(lambda self: self.session.appdata / "Brivanel" / "lumo_user.json")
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

    def open_example_project(self, nng_dll, project, email=None):
        """KiCad's DLLs beside the program, the example project copied to the
        Windows folder `project` and named in kicad.json, and, with `email`,
        the consent stored (so no dialog comes first). Returns the project's
        host folder."""
        self.add_dll(nng_dll)
        self.add_dll(locations.ZLIB_DLL)
        folder = self.session.host_path(project)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(locations.REPO / "examples" / "amp", folder)
        settings = self.appdata / "kicad" / "10.0" / "kicad.json"
        settings.parent.mkdir(parents=True, exist_ok=True)
        settings.write_text(json.dumps({"open_projects": [project + "\\amp.kicad_pro"]}))
        if email is not None:
            stored = self.appdata / "Brivanel" / "lumo_user.json"
            stored.parent.mkdir(parents=True, exist_ok=True)
            stored.write_text(json.dumps({"email": email, "accepted": True}))
        return folder

    def write_config(self, text):
        if text is None:
            (self.bin / "lumo.json").unlink(missing_ok=True)
        else:
            (self.bin / "lumo.json").write_text(text, encoding="utf-8")

    def opened(self):
        if not self.opened_log.exists():
            return []
        return self.opened_log.read_text().splitlines()

    def run(self, *args, **kw):
        """Runs the program and waits for it. Every window whose name matches
        `pattern` is handed to on_window(session, wid) once, or, by default,
        closed with Return. The run log is read from `cwd` (the work folder
        unless given). A start that Wine itself failed, before any code of
        the program ran, is tried again."""
        for _ in range(3):
            result = self._run_once(*args, **kw)
            if WINE_START_FAILURE not in result.stderr:
                break
        return result

    def _run_once(self, *args, env=None, timeout=60, on_window=None, pattern="^Brivanel$",
                  exe=None, close_boxes=True, cwd=None, prefix=()):
        s = self.session
        # Wine's own errors stay on: a process that Wine ends before the
        # program runs (exit code 1, no log) is otherwise silent.
        run_env = {**s.env, "WINEDEBUG": "-all,err+all,+relay",
                   "PATH": f"{self.fakebin}:{s.env.get('PATH', '/usr/bin:/bin')}"}
        for key, value in (env or {}).items():
            if value is None:
                run_env.pop(key, None)
            else:
                run_env[key] = value
        program = exe or f"{BIN_WIN}\\lumo.exe"
        trace = tempfile.TemporaryFile()
        cwd = pathlib.Path(cwd or self.work)
        # `prefix`: a command that runs Wine, such as a tracer.
        proc = subprocess.Popen([*prefix, "wine", program, *args], cwd=cwd, env=run_env,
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
        s.runs.append(f"$ wine {program} {' '.join(args)}\nexit code {proc.returncode}\n{stderr}")
        return Result(proc.returncode, stderr, parse_boxes(text), runlog.read(cwd), seen,
                      parse_created(text), text)
