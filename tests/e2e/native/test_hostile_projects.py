"""Projects that someone else made, packed by `lumo --collect`: what their
sheet references may bring in, what happens when sheets cannot be read, and
names that would overwrite each other on unpacking. Every archive is read
back by the real ZIP readers (tests/tools/zip_check.py)."""
import os
import pathlib
import pty
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from kicad_project import schematic, write_files  # noqa: E402
from harness import runlog  # noqa: E402
from zip_check import check_archive  # noqa: E402

from harness import locations  # noqa: E402
from harness.native import NativeInstall  # noqa: E402
from harness.strace import Trace  # noqa: E402

READ_FAULT = locations.NATIVE_BUILD / "libread_fault.so"
NOBODY = 65534


only_entry = runlog.only_entry


def summary_of(names, *notes):
    return (f"files to submit ({len(names)}, sheet hierarchy followed):\n"
            + "".join(f"  {n}\n" for n in names) + "".join(notes) + "\n")


def listed(header, items):
    return f"\n  {header}\n" + "".join(f"    {item}\n" for item in items)


def hostile_references(root):
    """References to files that are no schematics: absolute, climbing to the
    file system's root, and to a key beside the project."""
    secret = root / "home" / ".ssh" / "id_ed25519"
    climb = "../" * 12 + "etc/hostname"
    files = {"proj/top.kicad_sch": schematic(["/etc/passwd", climb, str(secret),
                                              "../home/.ssh/id_ed25519", "sub.kicad_sch"]),
             "proj/sub.kicad_sch": schematic(),
             "home/.ssh/id_ed25519": "-----BEGIN OPENSSH PRIVATE KEY-----\n"}
    skipped = ["/etc/passwd", climb, str(secret), "../home/.ssh/id_ed25519"]
    return dict(files=files, entries=["top.kicad_sch", "sub.kicad_sch"],
                notes=[listed(f"{len(skipped)} sheet reference(s) skipped (not a .kicad_sch file):",
                              [runlog.quoted(v) for v in skipped])],
                never_opened=["/etc/passwd", "/etc/hostname", str(secret)])


def outside_schematic(root):
    return dict(files={"proj/top.kicad_sch": schematic(["../lib/psu.KiCad_Sch"]),
                       "lib/psu.KiCad_Sch": schematic()},
                entries=[("top.kicad_sch", "proj/top.kicad_sch"),
                         ("psu.KiCad_Sch", "lib/psu.KiCad_Sch")],
                notes=[listed("1 sheet(s) live OUTSIDE the project dir:",
                              [root / "lib/psu.KiCad_Sch"])])


def duplicate_names(root):
    # Visited last-named first: both outside sheets come before the
    # project's own psu, which keeps its name all the same.
    return dict(files={"proj/top.kicad_sch": schematic(["psu.kicad_sch", "../a/psu.kicad_sch",
                                                        "../b/PSU.kicad_sch"]),
                       "proj/psu.kicad_sch": schematic(padding=1),
                       "a/psu.kicad_sch": schematic(padding=2),
                       "b/PSU.kicad_sch": schematic(padding=3),
                       "proj/top.kicad_pro": "{}\n"},
                entries=[("top.kicad_sch", "proj/top.kicad_sch"),
                         ("PSU~2.kicad_sch", "b/PSU.kicad_sch"),
                         ("psu~3.kicad_sch", "a/psu.kicad_sch"),
                         ("psu.kicad_sch", "proj/psu.kicad_sch"),
                         ("top.kicad_pro", "proj/top.kicad_pro")],
                notes=[listed("2 sheet(s) live OUTSIDE the project dir:",
                              [root / "b/PSU.kicad_sch", root / "a/psu.kicad_sch"])])


def missing_sub_sheets(root):
    gone = [f"gone{i}.kicad_sch" for i in range(1, 7)]
    files = {"proj/top.kicad_sch": schematic(gone + ["here.kicad_sch"]),
             "proj/here.kicad_sch": schematic()}
    paths = [root / "proj" / name for name in reversed(gone)]
    return dict(files=files, entries=["top.kicad_sch", "here.kicad_sch"],
                notes=[listed("6 sheet(s) could not be read:", paths[:4]) + "    ... and 2 more\n"])


def escaped(value):
    """A value as KiCad writes it inside a quoted string."""
    return value.replace("\\", "\\\\").replace('"', '\\"')


def private_key(body):
    return f"-----BEGIN OPENSSH PRIVATE KEY-----\n{body}\n-----END OPENSSH PRIVATE KEY-----\n"


def linked_key(root):
    """A sheet block naming psu.kicad_sch, a link to a key beside the project.
    Opening the link to check it is allowed; its bytes must never be read,
    and where the link leads is what refuses it."""
    marker = "KEYBYTESab12cd34"
    return dict(files={"proj/top.kicad_sch": schematic(["psu.kicad_sch", "sub.kicad_sch"]),
                       "proj/sub.kicad_sch": schematic(),
                       ".ssh/id_rsa": private_key(marker)},
                links={"proj/psu.kicad_sch": "../.ssh/id_rsa"},
                entries=["top.kicad_sch", "sub.kicad_sch"],
                notes=[listed("1 file(s) skipped (not a KiCad file):", [root / "proj/psu.kicad_sch"])],
                never_read=[marker], never_opened=[str(root / ".ssh/id_rsa")],
                resolved=[".ssh/id_rsa"])


def design_rules_linked_to_the_environment(root):
    marker = "ENVBYTESef56gh78"
    return dict(files={"proj/top.kicad_sch": schematic(), "proj/top.kicad_pro": "{}\n"},
                links={"proj/notes.kicad_dru": "/proc/self/environ"},
                env={"LUMO_TEST_SECRET": marker},
                entries=["top.kicad_sch", "top.kicad_pro"],
                notes=[listed("1 file(s) skipped (not a KiCad file):", [root / "proj/notes.kicad_dru"])],
                never_read=[marker])


# Keys that only look like sheet references, each naming a schematic that
# exists: followed, it would be archived.
DECOYS = ["in_string", "escaped_quote", "lib_symbol", "placed_symbol", "text_box", "top_level",
          "nested_in_sheet", "quoted_key"]


def references_outside_sheet_blocks(root):
    top = "\n".join([
        '(kicad_sch (version 20231120) (generator "eeschema")',
        '  (title_block (comment 1 "(sheet (property \\"Sheetfile\\" \\"../in_string.kicad_sch\\"))")',
        # A naive scanner ends the string at the escaped quote.
        '    (comment 2 "a \\" (sheet (property \\"Sheetfile\\" \\"../escaped_quote.kicad_sch\\")) \\""))',
        '  (lib_symbols (symbol "Device:R"',
        '    (property "Sheetfile" "../lib_symbol.kicad_sch" (effects hide))))',
        '  (symbol (lib_id "Device:R") (at 10 10 0)',
        '    (property "Sheetfile" "../../other/hidden.kicad_sch" (at 0 0 0) (effects (font (size 1.27 1.27)) hide))',
        '    (property "Sheet file" "../placed_symbol.kicad_sch" (effects hide)))',
        '  (text_box "Sheetfile" (property "Sheetfile" "../text_box.kicad_sch"))',
        '  (property "Sheetfile" "../top_level.kicad_sch")',
        '  (sheet (at 10 10) (size 20 20)',
        '    (symbol (property "Sheetfile" "../nested_in_sheet.kicad_sch"))',
        '    (property "Sheetfile\\" \\"x" "../quoted_key.kicad_sch")',
        '    (property "Sheetname" "real")',
        # KiCad 6 spelled the key with a blank.
        '    (property "Sheet file" "real.kicad_sch" (at 10 31 0)))',
        ")", ""])
    files = {"proj/top.kicad_sch": top, "proj/real.kicad_sch": schematic(),
             "../other/hidden.kicad_sch": schematic()}
    files.update({f"{name}.kicad_sch": schematic() for name in DECOYS})
    return dict(files=files, entries=["top.kicad_sch", "real.kicad_sch"], notes=[],
                never_touched=["hidden.kicad_sch"] + [f"{name}.kicad_sch" for name in DECOYS])


def absolute_and_device_references(root):
    """A full local path is followed as an outside sheet; shares, devices and
    names that are not full paths are not."""
    not_local = ["//evil.example/share/x.kicad_sch", r"\\evil.example\share\y.kicad_sch",
                 "C:x.kicad_sch", r"c:\x.kicad_sch"]
    absolute = str(root / "abs.kicad_sch")
    top = schematic([escaped(v) for v in not_local[:2]] + [escaped(absolute)]
                    + [escaped(v) for v in not_local[2:]]
                    + ["aux.kicad_sch", "../common/psu.kicad_sch"])
    # The same kind of value on a hidden symbol property is no reference at all.
    top = top[:-len(")\n")] + (
        '  (symbol (property "Sheetfile" "//evil.example/share/hidden.kicad_sch" (effects hide)))\n)\n')
    return dict(files={"proj/top.kicad_sch": top,
                       # Every value names a file that is there, read as a path of its own.
                       "abs.kicad_sch": schematic(padding=2), "proj/C:x.kicad_sch": schematic(),
                       "proj/c:\\x.kicad_sch": schematic(),
                       # Only Windows opens aux as a device; relative ones leaving the project stay.
                       "proj/aux.kicad_sch": schematic(), "common/psu.kicad_sch": schematic(padding=1)},
                entries=["top.kicad_sch", ("psu.kicad_sch", "common/psu.kicad_sch"), "aux.kicad_sch",
                         ("abs.kicad_sch", "abs.kicad_sch")],
                notes=[listed("2 sheet(s) live OUTSIDE the project dir:",
                              [root / "common/psu.kicad_sch", root / "abs.kicad_sch"]),
                       listed("4 sheet reference(s) skipped (absolute or device path):", [runlog.quoted(v) for v in not_local])],
                never_touched=["evil.example", "C:x.kicad_sch", "c:\\x.kicad_sch"])


def two_links_to_the_project_folder(root):
    """a and b lead back to the folder itself, and the sheet names itself
    through both: only the file's identity ends the walk."""
    loop = schematic(["a/loop.kicad_sch", "b/loop.kicad_sch"], padding=2)
    return dict(files={"proj/top.kicad_sch": schematic(["a/loop.kicad_sch", "b/loop.kicad_sch"]),
                       "proj/loop.kicad_sch": loop},
                links={"proj/a": ".", "proj/b": "."},
                # Named as the project first reached it (last named, first visited).
                entries=["top.kicad_sch", ("b/loop.kicad_sch", "proj/loop.kicad_sch")], notes=[],
                within_seconds=1.0)


def links_that_lead_nowhere(root):
    return dict(files={"proj/top.kicad_sch": schematic(["dangling.kicad_sch", "self.kicad_sch",
                                                        "ok.kicad_sch"]),
                       "proj/ok.kicad_sch": schematic()},
                links={"proj/dangling.kicad_sch": "gone.kicad_sch", "proj/self.kicad_sch": "self.kicad_sch"},
                entries=["top.kicad_sch", "ok.kicad_sch"],
                notes=[listed("2 sheet(s) could not be read:",
                              [root / "proj/self.kicad_sch", root / "proj/dangling.kicad_sch"])])


def a_fifo_and_a_terminal(root):
    """A read of either would wait for ever. The run has a controlling
    terminal, so that /dev/tty opens and is refused as what it is."""
    names = ["pipe.kicad_sch", "raw.kicad_sch", "tty.kicad_sch"]
    return dict(files={"proj/top.kicad_sch": schematic(names + ["ok.kicad_sch"]),
                       "proj/ok.kicad_sch": schematic()},
                fifos=["fifo", "proj/raw.kicad_sch"],
                links={"proj/pipe.kicad_sch": "../fifo", "proj/tty.kicad_sch": "/dev/tty"},
                entries=["top.kicad_sch", "ok.kicad_sch"],
                notes=[listed("3 file(s) skipped (not a KiCad file):",
                              [root / "proj" / n for n in reversed(names)])],
                opened_without_waiting=[str(root / "proj" / n) for n in names], terminal=True)


def project_file_linked_to_other_content(root):
    # The target's name is right, its content is YAML.
    return dict(files={"proj/top.kicad_sch": schematic(),
                       "shared/top.kicad_pro": "meta:\n  version: 1\n"},
                links={"proj/top.kicad_pro": "../shared/top.kicad_pro"},
                entries=["top.kicad_sch"],
                notes=[listed("1 file(s) skipped (not a KiCad file):", [root / "proj/top.kicad_pro"])])


def project_file_linked_to_another_name(root):
    # The target's content would pass; its real name does not.
    marker = "TOKENij90kl12"
    return dict(files={"proj/top.kicad_sch": schematic(),
                       "home/.config/app/settings.json": '{"token": "%s"}\n' % marker},
                links={"proj/top.kicad_pro": "../home/.config/app/settings.json"},
                entries=["top.kicad_sch"],
                notes=[listed("1 file(s) skipped (not a KiCad file):", [root / "proj/top.kicad_pro"])],
                never_read=[marker])


def contents_of_another_kind(root):
    return dict(files={"proj/top.kicad_sch": "\ufeff \r\n\t" + schematic(["zip.kicad_sch", "ok.kicad_sch"]),
                       "proj/ok.kicad_sch": schematic(),
                       "proj/zip.kicad_sch": "PK\x03\x04(kicad_sch)",
                       "proj/top.kicad_dru": "(version 1)\n\x00(rule x)\n"},
                entries=["top.kicad_sch", "ok.kicad_sch"],
                notes=[listed("2 file(s) skipped (not a KiCad file):",
                              [root / "proj/zip.kicad_sch", root / "proj/top.kicad_dru"])])


def hard_links(root):
    """A hard link is the file itself, wherever its other names are; two
    names of one file in the project are one entry."""
    return dict(files={"proj/top.kicad_sch": schematic(["hard.kicad_sch", "twin1.kicad_sch",
                                                        "twin2.kicad_sch"]),
                       "elsewhere/orig.kicad_sch": schematic(padding=1),
                       "proj/twin1.kicad_sch": schematic(padding=2)},
                hardlinks={"proj/hard.kicad_sch": "elsewhere/orig.kicad_sch",
                           "proj/twin2.kicad_sch": "proj/twin1.kicad_sch"},
                entries=["top.kicad_sch", "twin2.kicad_sch", "hard.kicad_sch"], notes=[])


def links_to_outside_schematics(root):
    """A sheet link and a folder link that lead out of the project: listed by
    where they really are, archived under the name the project gives them, so
    that the unpacked project finds them (the sheet link's name is its own)."""
    return dict(files={"proj/top.kicad_sch": schematic(["psu.kicad_sch", "lib/amp.kicad_sch"]),
                       "lib/psu.kicad_sch": schematic(padding=1),
                       "shared/amp.kicad_sch": schematic(padding=2)},
                links={"proj/psu.kicad_sch": "../lib/psu.kicad_sch", "proj/lib": "../shared"},
                entries=["top.kicad_sch", ("lib/amp.kicad_sch", "shared/amp.kicad_sch"),
                         ("psu.kicad_sch", "lib/psu.kicad_sch")],
                notes=[listed("2 sheet(s) live OUTSIDE the project dir:",
                              [root / "shared/amp.kicad_sch", root / "lib/psu.kicad_sch"])])


def project_file_linked_outside(root):
    """A project file that a link leads out of the project is an outside
    file: listed there, archived under its own name."""
    return dict(files={"proj/top.kicad_sch": schematic(),
                       "other/confidential.kicad_pro": '{"meta": {"filename": "secret"}}\n'},
                links={"proj/top.kicad_pro": "../other/confidential.kicad_pro"},
                entries=["top.kicad_sch", ("top.kicad_pro", "other/confidential.kicad_pro")],
                notes=[listed("1 sheet(s) live OUTSIDE the project dir:",
                              [root / "other/confidential.kicad_pro"])])


def sheet_linked_to_the_project_file(root):
    """A sheet link refused for what it leads to does not hide that file:
    the project file is still taken by its own name."""
    return dict(files={"proj/top.kicad_sch": schematic(["alias.kicad_sch"]),
                       "proj/top.kicad_pro": "{}\n"},
                links={"proj/alias.kicad_sch": "top.kicad_pro"},
                entries=["top.kicad_sch", "top.kicad_pro"],
                notes=[listed("1 file(s) skipped (not a KiCad file):", [root / "proj/alias.kicad_sch"])])


def project_opened_through_a_link(root):
    """KiCad may name the project by a link to its folder: its sheets are
    inside all the same."""
    return dict(files={"proj/top.kicad_sch": schematic(["sub/filter.kicad_sch"]),
                       "proj/sub/filter.kicad_sch": schematic(), "proj/top.kicad_pro": "{}\n"},
                links={"link": "proj"}, project="link",
                entries=["top.kicad_sch", "sub/filter.kicad_sch", "top.kicad_pro"], notes=[])


CASES = {
    "references to files that are no schematics": hostile_references,
    "an outside schematic, suffix in another case": outside_schematic,
    "duplicate entry names": duplicate_names,
    "missing sub-sheets": missing_sub_sheets,
    "a sheet linked to a key": linked_key,
    "design rules linked to the environment": design_rules_linked_to_the_environment,
    "references outside sheet blocks": references_outside_sheet_blocks,
    "absolute, network and device references": absolute_and_device_references,
    "two links back to the project folder": two_links_to_the_project_folder,
    "links that lead nowhere": links_that_lead_nowhere,
    "a FIFO and a terminal named like sheets": a_fifo_and_a_terminal,
    "a project file linked to other content": project_file_linked_to_other_content,
    "a project file linked to another name": project_file_linked_to_another_name,
    "contents of another kind": contents_of_another_kind,
    "hard links": hard_links,
    "links to outside schematics": links_to_outside_schematics,
    "a project file linked outside the project": project_file_linked_outside,
    "a sheet linked to the project file": sheet_linked_to_the_project_file,
    "a project opened through a link": project_opened_through_a_link,
}

TRACED = "openat,open,openat2,stat,lstat,newfstatat,statx,access,faccessat,readlink,readlinkat,read"


def lay_out(root, case):
    write_files(root, case["files"])
    for path in case.get("fifos", []):
        os.mkfifo(root / path)
    for path, target in case.get("links", {}).items():
        os.symlink(target, root / path)
    for path, existing in case.get("hardlinks", {}).items():
        os.link(root / existing, root / path)


@pytest.mark.parametrize("make", CASES.values(), ids=CASES.keys())
def test_hostile_and_broken_projects(native, make):
    case = make(native.root)
    lay_out(native.root, case)
    project = native.root / case.get("project", "proj")
    trace_file = native.root / "strace.txt"
    # Reads are traced with their data, to show which bytes came in.
    strace = ("strace", "-f", "-qq", "-s", "65536", "-e", f"trace={TRACED}", "-o", str(trace_file))
    # LeakSanitizer (in the sanitizer build) cannot run under a tracer.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
           **case.get("env", {})}
    args = ("--collect", str(project), "top.kicad_sch")
    if case.get("terminal"):
        # A session of its own whose controlling terminal is a fresh pty.
        master, slave = pty.openpty()
        try:
            result = native.run(*args, prefix=("setsid", "-c", "-w", *strace), env=env,
                                stdin=slave, timeout=20)
        finally:
            os.close(slave)
            os.close(master)
    else:
        result = native.run(*args, prefix=strace, env=env, timeout=20)

    assert result.returncode == 0, result.log
    entries = [e if isinstance(e, tuple) else (e, f"proj/{e}") for e in case["entries"]]
    archive = native.archive_folder / "top.zip"
    assert only_entry(result).startswith(
        f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
        + summary_of([name for name, _ in entries], *case["notes"])
        + f"ARCHIVE WRITTEN\n  {archive}\n  {len(entries)} files, ")
    check_archive(archive, [(name, (native.root / source).read_bytes()) for name, source in entries])

    trace = Trace.read(trace_file)
    paths = trace.paths()
    assert str(project / "top.kicad_sch") in paths, "strace saw the sheets being opened"
    for path in case.get("never_opened", []):
        assert path not in paths, f"{path} was opened"
    for part in case.get("never_touched", []):
        assert not [p for p in paths if part in p], f"a path with {part} was looked at"
    if "never_read" in case:
        # What lumo read from its first sheet on (a sanitizer's runtime reads
        # its own environment before that).
        data = trace.read_data(after=str(project / "top.kicad_sch"))
        assert any("(kicad_sch" in d for d in data), "strace showed what the reads returned"
        archived = archive.read_bytes()
        for marker in case["never_read"]:
            # The message leaves out the data: it may be the run's whole environment.
            assert not any(marker in d for d in data), f"the bytes holding {marker} were read"
            assert marker.encode() not in archived
    for part in case.get("resolved", []):
        assert [a for a in trace.link_answers() if part in a], f"no check found where {part} is"
    for path in case.get("opened_without_waiting", []):
        opens = trace.calls_on("openat", path)
        assert opens, f"{path} was not opened to be checked"
        for line in opens:
            assert "O_NONBLOCK" in line and "O_NOCTTY" in line, line

    if "within_seconds" in case:
        # Timed without the tracer, which slows every call.
        (native.work / "lumo_log.txt").unlink()
        started = time.monotonic()
        again = native.run(*args, env=env, timeout=20)
        elapsed = time.monotonic() - started
        assert again.returncode == 0, again.log
        assert elapsed < case["within_seconds"], f"the walk took {elapsed:.2f} s"


def test_a_missing_root_sheet_writes_nothing(native):
    # The folder's project file alone would be the wrong project (or none).
    write_files(native.root, {"proj/amp.kicad_pro": "{}\n", "proj/other.kicad_sch": schematic()})
    project = native.root / "proj"
    result = native.run("--collect", str(project), "amp.kicad_sch")
    assert result.returncode == 1
    assert only_entry(result) == (
        f"COLLECT FAILED\r\n--collect {project}  root=amp.kicad_sch\n\n"
        "files to submit (0, sheet hierarchy followed):\n\n"
        f"zip failed: the root sheet could not be read:\n  {project / 'amp.kicad_sch'}\r\n----")
    assert not native.archive_folder.exists()


def test_a_sub_sheet_without_read_permission(tmp_path):
    """Run as nobody, for whom the mode bits count (root reads anything)."""
    # A tree nobody can walk into; pytest's own folders are root's alone.
    root = pathlib.Path(tempfile.mkdtemp(dir="/tmp", prefix="lumo-nobody-"))
    try:
        root.chmod(0o755)
        native = NativeInstall(root / "lumo")
        for folder in (native.root, native.tmp, native.work):
            os.chown(folder, NOBODY, NOBODY)
        native.root.chmod(0o755)
        project = native.root / "proj"
        write_files(native.root, {"proj/top.kicad_sch": schematic(["locked.kicad_sch", "ok.kicad_sch"]),
                                  "proj/locked.kicad_sch": schematic(),
                                  "proj/ok.kicad_sch": schematic()})
        (project / "locked.kicad_sch").chmod(0o000)
        prefix = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups")
        result = native.run("--collect", str(project), "top.kicad_sch", prefix=prefix)

        assert result.returncode == 0, result.log
        archive = native.tmp / f"brivanel-{NOBODY}" / "top.zip"
        assert only_entry(result).startswith(
            f"COLLECT OK\r\n--collect {project}  root=top.kicad_sch\n\n"
            + summary_of(["top.kicad_sch", "ok.kicad_sch"],
                         listed("1 sheet(s) could not be read:", [project / "locked.kicad_sch"]))
            + f"ARCHIVE WRITTEN\n  {archive}\n")
        check_archive(archive, [(n, (project / n).read_bytes()) for n in ("top.kicad_sch", "ok.kicad_sch")])
        assert archive.stat().st_uid == NOBODY
    finally:
        shutil.rmtree(root, ignore_errors=True)


def fault_env(name):
    """The read-fault seam for one file name. It stands in for a disk error,
    which cannot be provoked here: the preloaded library makes every read of
    that file fail with EIO after its first 100 bytes."""
    assert READ_FAULT.exists(), f"no {READ_FAULT}"
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": str(READ_FAULT), "LUMO_READ_FAULT": name,
            # The sanitizer build wants its runtime first; the seam comes first here.
            "ASAN_OPTIONS": f"{asan}:verify_asan_link_order=0".lstrip(":")}


def test_a_read_that_fails_part_way_is_never_taken_for_the_end(native):
    project = native.root / "proj"
    write_files(native.root, {"proj/top.kicad_sch": schematic(["flaky.kicad_sch"]),
                              "proj/flaky.kicad_sch": schematic(padding=20),
                              "proj/top.kicad_pro": "{" + " " * 300 + "}\n"})
    archive = native.archive_folder / "top.zip"
    assert native.run("--collect", str(project), "top.kicad_sch").returncode == 0
    whole = ["top.kicad_sch", "flaky.kicad_sch", "top.kicad_pro"]
    check_archive(archive, [(n, (project / n).read_bytes()) for n in whole])
    earlier = archive.read_bytes()

    # A sheet the walk cannot read whole is one that could not be read.
    (native.work / "lumo_log.txt").unlink()
    result = native.run("--collect", str(project), "top.kicad_sch", env=fault_env("flaky.kicad_sch"))
    assert result.returncode == 0, result.log
    assert listed("1 sheet(s) could not be read:", [project / "flaky.kicad_sch"]) in only_entry(result)
    check_archive(archive, [(n, (project / n).read_bytes()) for n in ("top.kicad_sch", "top.kicad_pro")])

    # A file the writer cannot read whole fails the archive; the last one stays.
    shutil.copy(archive, native.root / "second.zip")
    second = archive.read_bytes()
    (native.work / "lumo_log.txt").unlink()
    result = native.run("--collect", str(project), "top.kicad_sch", env=fault_env("top.kicad_pro"))
    assert result.returncode == 1
    assert only_entry(result).endswith("zip failed: could not read top.kicad_pro\r\n----")
    assert archive.read_bytes() == second != earlier
    assert sorted(p.name for p in native.archive_folder.iterdir()) == ["top.zip"]


def test_a_root_naming_300000_missing_sheets_costs_little(native):
    """A 76 MB root sheet naming 300,000 sheets that are not there: the walk
    gives up before it tries any of them, in well under a second and without
    holding the names (the bytes of the sheet itself are most of the peak)."""
    padding = "x" * 192
    project = native.root / "proj"
    project.mkdir()
    # Written a block at a time, not held here whole.
    with open(project / "top.kicad_sch", "w") as sheet:
        sheet.write("(kicad_sch (version 20231120)\n")
        for i in range(300000):
            sheet.write(f'  (sheet (property "Sheetfile" "missing/{padding}_{i:07d}.kicad_sch"))\n')
        sheet.write(")\n")
    assert (project / "top.kicad_sch").stat().st_size > 76_000_000
    # A small process starts the program and reports its peak: a child of
    # this one would count, until it runs the program, what this one holds.
    measure = ("import os, sys, time\n"
               "started = time.monotonic()\n"
               "pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ)\n"
               "_, status, usage = os.wait4(pid, 0)\n"
               "print(os.waitstatus_to_exitcode(status), time.monotonic() - started, usage.ru_maxrss)\n")
    measured = subprocess.run([sys.executable, "-c", measure, str(native.exe), "--collect",
                               str(project), "top.kicad_sch"], cwd=native.work,
                              env=native.environment(), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
    code, seconds, peak_kb = measured.stdout.split()
    assert int(code) == 1, measured
    log = runlog.read(native.work)
    assert len(log) == 1 and log[0].endswith(
        "files to submit (0, sheet hierarchy followed):\n\n"
        "zip failed: the sheet hierarchy has more than 100000 files\r\n----"), log
    if b"__asan_init" in locations.LUMO_BIN.read_bytes():
        return  # the sanitizer's shadow memory and slower code are not the program's cost
    assert float(seconds) < 1.0, seconds
    assert int(peak_kb) < 100 * 1024, f"{peak_kb} KB at most"
