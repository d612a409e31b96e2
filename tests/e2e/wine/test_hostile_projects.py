"""Sheet references in the forms only Windows gives a meaning: network
shares, the device and pipe namespaces, drive-relative paths, alternate data
streams and device names. lumo.exe under Wine lists each as skipped and opens
none of them, which three witnesses show: the run's summary, Wine's own trace
of every NtCreateFile (the call under CreateFileW, which names the Windows
path), and strace of the Wine process tree and of the wineserver (which does
the Unix open of a file for its clients), with no network connection."""
import contextlib
import os
import pathlib
import re
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from harness import runlog  # noqa: E402
from harness.strace import Trace  # noqa: E402
from kicad_project import schematic, write_files  # noqa: E402
from zip_check import check_archive  # noqa: E402

only_entry = runlog.only_entry
TRACED = "openat,open,stat,lstat,newfstatat,statx,connect"
# Wine's trace of NtCreateFile: "trace:file:NtCreateFile handle=... name=L"..."".
CREATE_FILE = re.compile(r'trace:file:NtCreateFile .*?name=L"((?:[^"\\]|\\.)*)"')
# ... and of the lookup of every name: "trace:file:nt_to_unix_file_name... L"..."".
LOOKUP = re.compile(r'trace:file:nt_to_unix_file_name\w* L"((?:[^"\\]|\\.)*)"')


def windows_path(wine, path):
    relative = pathlib.Path(path).relative_to(wine.session.drive_c)
    return "C:\\" + "\\".join(relative.parts)


def listed(header, items):
    return f"\n  {header}\n" + "".join(f"    {item}\n" for item in items)


def escaped(value):
    return value.replace("\\", "\\\\").replace('"', '\\"')


def wineserver_pid(session):
    """The session's persistent wineserver: the one whose environment names
    the session's prefix."""
    wanted = f"WINEPREFIX={session.prefix}".encode()
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if "wineserver" in os.readlink(entry / "exe") and \
                    wanted in (entry / "environ").read_bytes().split(b"\0"):
                return int(entry.name)
        except OSError:
            continue
    raise AssertionError("the session's wineserver is not running")


@contextlib.contextmanager
def traced_wineserver(session, output):
    """strace attached to the wineserver for the length of the block."""
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-e", f"trace={TRACED}", "-o", str(output),
                               "-p", str(wineserver_pid(session))],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    try:
        # strace says nothing once attached; give it the moment it needs.
        time.sleep(0.5)
        assert tracer.poll() is None, tracer.stderr.read().decode(errors="replace")
        yield
    finally:
        tracer.send_signal(signal.SIGINT)  # detaches, leaving the server running
        tracer.wait(timeout=30)


# Each group is listed whole (at most four values), with what must never be
# in a name Wine resolved (either separator written as "/"), and look-alikes
# that are ordinary names, there to be archived.
GROUPS = {
    "network shares and the device and pipe namespaces": (
        ["//evil.example/share/x.kicad_sch", r"\\evil.example\share\x.kicad_sch",
         r"\\.\pipe\lumo.kicad_sch", r"\\?\C:\x.kicad_sch"],
        ["evil.example", "pipe/lumo", "lumo.kicad_sch", "/x.kicad_sch"], ["pipeline.kicad_sch"]),
    "drive-relative paths, streams and device names": (
        ["C:x.kicad_sch", "sub:stream.kicad_sch", "CON.kicad_sch", "aux.txt.kicad_sch"],
        ["/x.kicad_sch", "stream.kicad_sch", "CON.kicad_sch", "aux.txt"],
        ["console.kicad_sch", "auxiliary.kicad_sch"]),
    "device names in any case, with extensions and as folders": (
        ["nul.kicad_sch", "COM1.x.kicad_sch", "LPT9.kicad_sch", "lib/Con/psu.kicad_sch"],
        ["nul.kicad_sch", "COM1.x", "LPT9", "Con/psu"], ["COM10.kicad_sch", "lib/icon/psu.kicad_sch"]),
}
# A name that is no path on a drive: a share, a pipe, a device.
NOT_ON_A_DRIVE = re.compile(r"^(?!\\\?\?\\[A-Za-z]:\\)")
# Wine's RPC runtime opens its own services' endpoints (\??\pipe\lrpc\irpcss,
# named without a dot) when a system DLL first talks to them, in some runs
# and not in others; a reference of a sheet always names a file with one.
WINE_RPC_ENDPOINT = re.compile(r"^\\\?\?\\pipe\\lrpc\\[^\\.]+$", re.IGNORECASE)
DEVICE_SEGMENT = re.compile(r"(^|\\)(CON|PRN|AUX|NUL|COM\d|LPT\d)(\.[^\\]*)?(\\|$)", re.IGNORECASE)


def resolved_names(wine_trace):
    """The Windows names the program asked Wine to open or look up, from
    the "file" channel: NtCreateFile, and the name lookup every file call
    goes through."""
    names = CREATE_FILE.findall(wine_trace) + LOOKUP.findall(wine_trace)
    return [n.replace("\\\\", "\\") for n in names]


@pytest.mark.parametrize("values, never, alike", GROUPS.values(), ids=GROUPS.keys())
def test_windows_only_references_are_never_opened(wine, values, never, alike):
    root = wine.work
    files = {"proj/top.kicad_sch": schematic([escaped(v) for v in values] + alike)}
    files.update({f"proj/{name}": schematic(padding=n + 1) for n, name in enumerate(alike)})
    write_files(root, files)
    # What a drive-relative or rooted value would find, were it followed.
    for folder in (root, wine.session.drive_c):
        (folder / "x.kicad_sch").write_text(schematic())
    project = windows_path(wine, root / "proj")
    tree, server = wine.session.dir / "tree.strace", wine.session.dir / "server.strace"
    tree.unlink(missing_ok=True)
    server.unlink(missing_ok=True)

    with traced_wineserver(wine.session, server):
        result = wine.run("--collect", project, "top.kicad_sch",
                          prefix=("strace", "-f", "-qq", "-e", f"trace={TRACED}", "-o", str(tree)),
                          env={"WINEDEBUG": "-all,err+all,trace+file"}, timeout=120)

    assert (result.returncode, result.boxes) == (0, []), result.log
    # Visited last-named first.
    entries = ["top.kicad_sch"] + list(reversed(alike))
    assert only_entry(result).startswith(
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
        f"files to submit ({len(entries)}, sheet hierarchy followed):\n"
        + "".join(f"  {n}\n" for n in entries)
        + listed(f"{len(values)} sheet reference(s) skipped (absolute or device path):",
                 [runlog.quoted(v) for v in values])
        + f"\nARCHIVE WRITTEN\n  {windows_path(wine, wine.archive_folder)}\\top.zip\n")
    check_archive(wine.archive_folder / "top.zip",
                  [(n, (root / "proj" / n).read_bytes()) for n in entries])

    windows_names = resolved_names(result.trace)
    assert [n for n in windows_names if n.endswith("\\proj\\top.kicad_sch")], "Wine traced the opens"
    opened = [n.replace("\\\\", "\\") for n in CREATE_FILE.findall(result.trace)]
    assert not [n for n in opened if NOT_ON_A_DRIVE.match(n) and not WINE_RPC_ENDPOINT.match(n)], opened
    assert not [n for n in windows_names if DEVICE_SEGMENT.search(n)], "a device was opened"
    traces = [Trace.read(tree), Trace.read(server)]
    unix_paths = traces[0].paths() + traces[1].paths()
    # The wineserver makes the Unix open of a file for its client.
    assert [p for p in traces[1].paths() if p.endswith("/proj/top.kicad_sch")], "strace saw the sheet opened"
    for part in never:
        for name in windows_names + unix_paths:
            assert part not in name.replace("\\", "/"), f"{name} was opened or looked up"
    for trace in traces:
        connects = trace.connects()
        assert not [c for c in connects if "AF_INET" in c], f"network connection: {connects}"


def test_full_paths_on_a_drive_are_followed_as_outside_sheets(wine):
    """"C:\\lib\\psu.kicad_sch" and "C:/lib/psu.kicad_sch" are opened where
    they are, listed as outside the project and archived under their bare
    names; "C:x" and a rooted "\\x" stay refused."""
    root = wine.work
    lib = root / "lib"
    lib_windows = windows_path(wine, lib)
    values = [f"{lib_windows}\\back.kicad_sch", f"{lib_windows}/fwd.kicad_sch".replace("\\", "/"),
              "C:x.kicad_sch", "\\x.kicad_sch"]
    write_files(root, {"proj/top.kicad_sch": schematic([escaped(v) for v in values]),
                       "lib/back.kicad_sch": schematic(padding=1),
                       "lib/fwd.kicad_sch": schematic(padding=2)})
    project = windows_path(wine, root / "proj")
    result = wine.run("--collect", project, "top.kicad_sch", timeout=120)
    assert (result.returncode, result.boxes) == (0, []), result.log
    entries = ["top.kicad_sch", "fwd.kicad_sch", "back.kicad_sch"]
    outside = [f"{lib_windows}\\fwd.kicad_sch", f"{lib_windows}\\back.kicad_sch"]
    assert only_entry(result).startswith(
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
        f"files to submit ({len(entries)}, sheet hierarchy followed):\n"
        + "".join(f"  {n}\n" for n in entries)
        + listed("2 sheet(s) live OUTSIDE the project dir:", outside)
        + listed("2 sheet reference(s) skipped (absolute or device path):",
                 [runlog.quoted(v) for v in values[2:]])
        + f"\nARCHIVE WRITTEN\n"), only_entry(result)
    check_archive(wine.archive_folder / "top.zip",
                  [("top.kicad_sch", (root / "proj/top.kicad_sch").read_bytes()),
                   ("fwd.kicad_sch", (lib / "fwd.kicad_sch").read_bytes()),
                   ("back.kicad_sch", (lib / "back.kicad_sch").read_bytes())])
