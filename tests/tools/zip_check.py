"""Reads a ZIP archive back with every reader at hand and checks it against
the files it should hold.

    check_archive(path, expected)    expected: [(entry name, source bytes)] in order

raises AssertionError naming the reader that disagreed. The readers:
unzip -t and 7zz t (the strictest), Python's zipfile (testzip and every
entry's bytes), bsdtar (names and contents), and a walk of the raw records
that checks each local header against its central entry, since zipfile and
bsdtar accept archives whose local headers are wrong.

As a program: zip_check.py ARCHIVE MANIFEST, where MANIFEST holds entry
name and source path pairs, each item ended by a zero byte. Exit code 0 when
every reader agrees, 1 with the reason on stderr otherwise."""
import io
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

UTF8_ENV = dict(os.environ, LC_ALL="C.UTF-8")


def _run(*args):
    proc = subprocess.run(args, capture_output=True, env=UTF8_ENV, stdin=subprocess.DEVNULL)
    return proc.returncode, proc.stdout, proc.stderr


def unicode_path_field(name):
    """The extra field a name must carry: none when it is plain ASCII, else
    Info-ZIP's Unicode Path (0x7075: version 1, CRC-32 of the name, the name)."""
    if all(b < 0x80 for b in name):
        return b""
    return struct.pack("<HHBI", 0x7075, 5 + len(name), 1, zlib.crc32(name)) + name


def records(data):
    """The central entries of the archive, each checked against its local
    header: [(name bytes, method, crc, compressed size, size, flags, payload)]."""
    assert len(data) >= 22, "shorter than an end record"
    end = data[-22:]
    (sig, disk, cd_disk, on_disk, total, cd_size, cd_offset, comment) = struct.unpack("<IHHHHIIH", end)
    assert sig == 0x06054B50, "no end record in the last 22 bytes"
    assert (disk, cd_disk, comment) == (0, 0, 0), "end record: disks or comment set"
    assert on_disk == total, "end record: entry counts differ"
    assert cd_offset + cd_size == len(data) - 22, "central directory does not reach the end record"
    out = []
    pos = cd_offset
    next_local = 0
    for index in range(total):
        head = data[pos:pos + 46]
        assert len(head) == 46, f"central entry {index} cut short"
        (sig, made_by, needed, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen, clen,
         disk_start, internal, external, offset) = struct.unpack("<IHHHHHHIIIHHHHHII", head)
        assert sig == 0x02014B50, f"central entry {index}: bad signature"
        assert (clen, disk_start) == (0, 0), f"central entry {index}: comment/disk"
        name = data[pos + 46:pos + 46 + nlen]
        extra = data[pos + 46 + nlen:pos + 46 + nlen + xlen]
        assert extra == unicode_path_field(name), f"central entry {index}: extra field {extra!r}"
        pos += 46 + nlen + xlen
        assert offset == next_local, f"entry {index}: local header at {offset}, expected {next_local}"
        local = data[offset:offset + 30]
        (lsig, lneeded, lflags, lmethod, ltime, ldate, lcrc, lcsize, lusize, lnlen, lxlen) = \
            struct.unpack("<IHHHHHIIIHH", local)
        assert lsig == 0x04034B50, f"entry {index}: bad local signature"
        central = (needed, flags, method, mtime, mdate, crc, csize, usize, nlen)
        assert (lneeded, lflags, lmethod, ltime, ldate, lcrc, lcsize, lusize, lnlen) == central, \
            f"entry {index}: local header differs from central entry"
        assert data[offset + 30:offset + 30 + lnlen] == name, f"entry {index}: local name differs"
        at = offset + 30 + lnlen
        assert data[at:at + lxlen] == extra, f"entry {index}: local extra field differs"
        payload = data[at + lxlen:at + lxlen + lcsize]
        assert len(payload) == lcsize, f"entry {index}: data cut short"
        next_local = at + lxlen + lcsize
        out.append((name, method, crc, csize, usize, flags, payload))
    assert pos == cd_offset + cd_size, "central directory size does not match its entries"
    assert next_local == cd_offset, "bytes between the last entry and the central directory"
    return out


def _check_records(data, expected):
    entries = records(data)
    assert [e[0] for e in entries] == [n.encode("utf-8") for n, _ in expected], "raw: names/order"
    for (name, method, crc, csize, usize, flags, payload), (_, source) in zip(entries, expected):
        assert flags == 0x0800, f"raw: {name!r} flags {flags:#x}"
        if method == 8:
            content = zlib.decompress(payload, -15)
            assert csize < usize, f"raw: {name!r} deflated without saving"
        else:
            assert method == 0, f"raw: {name!r} method {method}"
            content = payload
        assert content == source, f"raw: {name!r} content differs"
        assert usize == len(source) and crc == zlib.crc32(source), f"raw: {name!r} size or CRC"


def _check_zipfile(data, expected):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        assert archive.testzip() is None, "zipfile: testzip found a bad entry"
        infos = archive.infolist()
        assert [i.filename for i in infos] == [n for n, _ in expected], "zipfile: names/order"
        for info, (name, source) in zip(infos, expected):
            assert archive.read(info) == source, f"zipfile: {name!r} content differs"


def _check_tools(path, expected):
    rc, out, err = _run("unzip", "-t", path)
    if expected:
        assert rc == 0 and b"No errors detected" in out, f"unzip -t: rc {rc}\n{out!r}{err!r}"
    else:
        assert rc == 1 and b"zipfile is empty" in out + err, f"unzip -t on empty: rc {rc} {out!r}"
    names = [n for n, _ in expected]
    if expected:
        # Info-ZIP's listing and unpacking, which read a name the headers
        # call MS-DOS's in that code page unless the Unicode Path field is there.
        rc, out, err = _run("unzip", "-Z1", path)
        assert rc == 0 and out.decode("utf-8").splitlines() == names, f"unzip -Z1: {out!r}"
        with tempfile.TemporaryDirectory() as folder:
            rc, out, err = _run("unzip", "-q", "-o", path, "-d", folder)
            assert rc == 0, f"unzip: rc {rc}\n{out!r}{err!r}"
            last = {}
            for name, source in expected:
                last[name] = source  # a later duplicate overwrites the earlier one
            for name, source in last.items():
                got = pathlib.Path(folder, name)
                assert got.is_file() and got.read_bytes() == source, f"unzip: {name!r} unpacked wrong"
    rc, out, err = _run("7zz", "t", path)
    assert rc == 0 and b"Everything is Ok" in out, f"7zz t: rc {rc}\n{out!r}{err!r}"
    assert b"WARNING" not in out, f"7zz t warned\n{out!r}"
    rc, out, err = _run("7zz", "l", "-slt", "-ba", path)
    listed = [line[len("Path = "):] for line in out.decode("utf-8").splitlines()
              if line.startswith("Path = ")]
    assert rc == 0 and listed == names, f"7zz l: {listed!r}"
    rc, out, err = _run("bsdtar", "-tf", path)
    assert rc == 0, f"bsdtar -t: rc {rc} {err!r}"
    listed = out.decode("utf-8").splitlines()
    assert listed == [n for n, _ in expected], f"bsdtar -t: {listed!r}"
    rc, out, err = _run("bsdtar", "-xOf", path)
    assert rc == 0 and out == b"".join(s for _, s in expected), f"bsdtar -xO: rc {rc} {err!r}"


def check_archive(path, expected):
    """`expected`: [(entry name, source bytes)] in archive order."""
    path = str(path)
    with open(path, "rb") as f:
        data = f.read()
    _check_records(data, expected)
    _check_zipfile(data, expected)
    _check_tools(path, expected)


def main(argv):
    archive, manifest = argv[1], argv[2]
    with open(manifest, "rb") as f:
        items = f.read().split(b"\0")[:-1]
    expected = []
    for name, source in zip(items[0::2], items[1::2]):
        with open(source, "rb") as f:
            expected.append((name.decode("utf-8"), f.read()))
    try:
        check_archive(archive, expected)
    except AssertionError as e:
        print(f"{archive}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
