"""A native install of the Linux program in a throw-away tree:

    root/KiCad/10.0/bin/lumo, lumo.json, i18n/   (the program as installed)
    root/config   XDG_CONFIG_HOME (KiCad's settings and lumo's own)
    root/home     HOME
    root/tmp      TMPDIR (the archive's working folder brivanel-<uid> lies below
                  it; XDG_RUNTIME_DIR is unset unless a test sets it)
    root/work     the current folder (the run log lands here)
    root/fakebin  early on PATH: a recording xdg-open
"""
import dataclasses
import os
import pathlib
import pty
import select
import shutil
import subprocess
import time

from . import locations, runlog

RECORDER = """#!/bin/sh
# Records what would have been opened, one argument vector per line.
printf '%s\\n' "$*" >> "{log}"
"""


def working_folder(tmpdir):
    """The Linux working folder below TMPDIR, named for this user."""
    return pathlib.Path(tmpdir) / f"brivanel-{os.geteuid()}"


@dataclasses.dataclass
class Result:
    returncode: int
    stdout: str
    stderr: str
    log: list

    @property
    def results(self):
        return runlog.results(self.log)


class NativeInstall:
    def __init__(self, root, version="10.0"):
        self.root = pathlib.Path(root)
        self.bin = self.root / "KiCad" / version / "bin"
        self.config = self.root / "config"
        self.user_settings = self.config / "Brivanel" / "lumo_user.json"
        self.home = self.root / "home"
        self.tmp = self.root / "tmp"
        self.work = self.root / "work"
        self.fakebin = self.root / "fakebin"
        self.opened_log = self.root / "opened.txt"
        for folder in (self.bin, self.config, self.home, self.tmp, self.work, self.fakebin):
            folder.mkdir(parents=True, exist_ok=True)
        self.exe = self.bin / "lumo"
        shutil.copy2(locations.LUMO_BIN, self.exe)
        shutil.copy2(locations.DESKTOP_MODULE, self.bin / locations.DESKTOP_MODULE.name)
        self.write_config(locations.release_config())
        shutil.copytree(locations.I18N, self.bin / "i18n", dirs_exist_ok=True)
        self.add_tool("xdg-open", RECORDER.format(log=self.opened_log))

    def add_tool(self, name, script):
        path = self.fakebin / name
        path.write_text(script)
        path.chmod(0o755)
        return path

    def write_config(self, text):
        if text is None:
            (self.bin / "lumo.json").unlink(missing_ok=True)
        else:
            (self.bin / "lumo.json").write_text(text, encoding="utf-8")

    @property
    def archive_folder(self):
        return working_folder(self.tmp)

    def opened(self):
        """What the recording xdg-open was asked to open."""
        if not self.opened_log.exists():
            return []
        return self.opened_log.read_text().splitlines()

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("KICAD_", "LC_", "LANG", "XDG_", "TMPDIR"))}
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.config), TMPDIR=str(self.tmp),
                   LANG="C", PATH=f"{self.fakebin}:{env.get('PATH', '/usr/bin:/bin')}")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # No desktop session bus of the machine the tests run on.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        for key, value in (extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run(self, *args, env=None, cwd=None, timeout=60, stdin=subprocess.DEVNULL, exe=None,
            prefix=()):
        cwd = pathlib.Path(cwd) if cwd else self.work
        proc = subprocess.run([*prefix, str(exe or self.exe), *args], cwd=cwd,
                              env=self.environment(env), stdin=stdin, capture_output=True,
                              timeout=timeout)
        return Result(proc.returncode, proc.stdout.decode("utf-8", "replace"),
                      proc.stderr.decode("utf-8", "replace"), runlog.read(cwd))

    def run_in_terminal(self, answers, env=None, prefix=(), timeout=60):
        """Runs lumo with a pseudo-terminal as standard input, output and
        error, typing one answer whenever a prompt (a line ending in ": ")
        waits. Returns (Result, everything the terminal showed)."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([*prefix, str(self.exe)], cwd=self.work,
                                env=self.environment(env), stdin=slave, stdout=slave,
                                stderr=slave, start_new_session=True)
        os.close(slave)
        shown, pending = b"", list(answers)
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if not ready:
                    if proc.poll() is not None:
                        break
                    continue
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # every copy of the terminal's other end is closed
                    break
                if not chunk:
                    break
                shown += chunk
                if pending and shown.rsplit(b"\n", 1)[-1].endswith(b": "):
                    os.write(master, pending.pop(0))
            else:
                proc.kill()
                raise TimeoutError(shown.decode("utf-8", "replace"))
            proc.wait(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
            os.close(master)
        shown = shown.decode("utf-8", "replace").replace("\r\n", "\n")
        return Result(proc.returncode, shown, shown, runlog.read(self.work)), shown
