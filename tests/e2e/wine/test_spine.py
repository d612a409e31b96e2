"""lumo.exe under Wine: the executable itself, the run outside KiCad, the
crash guard and a log that cannot be written."""
import re
import shutil
import struct
import subprocess

import pytest

from harness import locations, runlog
from harness.both_clients import CRASH_CODES, english, rows_for

CRASH_PROBE = locations.WIN_BUILD / "crash_probe.exe"
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "winhttp.dll",
               "msvcrt.dll", "advapi32.dll", "ole32.dll", "comctl32.dll"}


def objdump(*args):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *args, str(locations.LUMO_EXE)],
                          capture_output=True, text=True, check=True).stdout


def test_executable_is_a_static_64_bit_gui_program():
    headers = objdump("-p")
    assert "PE32+" in headers
    assert re.search(r"Subsystem\s+00000002", headers)
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    assert imports <= SYSTEM_DLLS, imports
    assert not any("nng" in n or "zlib" in n or "libgcc" in n or "libstdc" in n
                   or "winpthread" in n for n in imports)


def resources():
    """(type, name) -> data of the exe's resource tree, read from .rsrc."""
    data = locations.LUMO_EXE.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        name, vsize, va, rawsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            break
    else:
        raise AssertionError("no .rsrc section")

    def directory(offset, depth, path, out):
        named, ids = struct.unpack_from("<HH", data, raw + offset + 12)
        for k in range(named + ids):
            ident, target = struct.unpack_from("<II", data, raw + offset + 16 + 8 * k)
            key = path + [ident]
            if target & 0x80000000:
                directory(target & 0x7FFFFFFF, depth + 1, key, out)
            else:
                rva, size = struct.unpack_from("<II", data, raw + target)
                out[tuple(key[:2])] = data[raw + rva - va: raw + rva - va + size]
        return out
    return directory(0, 0, [], {})


def test_resources_hold_icon_group_1_and_the_version_block_only():
    res = resources()
    types = {t for t, _ in res}
    assert types == {3, 14, 16}, types          # icons, icon group, version; no manifest (24)
    group = res[(14, 1)]
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = {group[6 + 14 * i] or 256 for i in range(count)}
    assert sizes == {16, 32, 48, 256}
    version = res[(16, 1)].decode("utf-16-le", "replace")
    for key, value in [("FileVersion", "1.2.0.0"), ("ProductVersion", "1.2.0.0"),
                       ("InternalName", "lumo"), ("OriginalFilename", "lumo.exe"),
                       ("ProductName", "Brivanel")]:
        assert re.search(key + r"\x00+" + re.escape(value) + r"\x00", version), key
    assert re.search(r"FileDescription\x00+[^\x00]*web client for KiCad", version)
    fixed = res[(16, 1)].find(struct.pack("<I", 0xFEEF04BD))
    file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from("<IIII", res[(16, 1)], fixed + 8)
    assert (file_ms, file_ls, prod_ms, prod_ls) == (0x00010002, 0, 0x00010002, 0)


def test_run_outside_kicad_shows_the_box_and_exits_1(wine):
    result = wine.run()
    text = english("api_disabled")
    assert result.returncode == 1
    assert len(result.windows) == 1
    assert len(result.boxes) == 1
    box = result.boxes[0]
    assert box.caption == "Brivanel" and box.style == 0x10 and box.starts(text)
    assert result.log[0] == "started"
    assert result.results == [text]


def test_unopenable_log_still_shows_the_box(wine):
    (wine.work / "lumo_log.txt").mkdir()
    result = wine.run()
    assert result.returncode == 1
    assert [b.style for b in result.boxes] == [0x10]


@pytest.mark.parametrize("body, code", rows_for("wine", CRASH_CODES))
def test_crash_guard_reports_and_exits_2(wine, body, code):
    shutil.copy2(CRASH_PROBE, wine.bin / "crash_probe.exe")
    result = wine.run(body, exe=r"C:\Program Files\KiCad\10.0\bin\crash_probe.exe")
    text = "lumo CRASHED with exception code " + code
    assert result.returncode == 2
    assert [(b.text, b.style) for b in result.boxes] == [(text, 0x10)]
    assert result.log == [text]
