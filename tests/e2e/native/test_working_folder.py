"""Where the Linux program puts its archive, and that nobody else can touch
it: $XDG_RUNTIME_DIR/brivanel when that is the user's own folder, else
TMPDIR/brivanel-<uid>, mode 0700; when something not ours holds that name,
a private TMPDIR/brivanel-<uid>-XXXXXX, the one an earlier run made when
there is one; our own folder
open to others is refused; the archive is written through a new file that
no planted link can redirect."""
import os
import pathlib
import re
import stat
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from kicad_project import demo_project  # noqa: E402
from harness import runlog  # noqa: E402
from zip_check import check_archive  # noqa: E402

NOBODY = 65534


only_entry = runlog.only_entry


def collect(native, env=None, prefix=()):
    return native.run("--collect", str(native.root / "demo"), "top.kicad_sch", env=env,
                      prefix=prefix)


def assert_private_archive(folder, expected):
    archive = folder / "top.zip"
    check_archive(archive, expected)
    assert stat.S_IMODE(folder.lstat().st_mode) == 0o700
    assert stat.S_IMODE(archive.lstat().st_mode) == 0o600
    assert sorted(p.name for p in folder.iterdir()) == ["top.zip"]


def runtime_folder(native, kind):
    """A value for XDG_RUNTIME_DIR, and whether it is the user's own folder."""
    run = native.root / "run"
    if kind == "unset":
        return None, False
    if kind == "missing":
        return str(run), False
    run.mkdir(mode=0o700)
    if kind == "another user's":
        os.chown(run, NOBODY, NOBODY)
    elif kind == "a link to ours":
        (native.root / "real-run").mkdir(mode=0o700)
        run.rmdir()
        run.symlink_to(native.root / "real-run")
    return str(run), kind == "ours"


@pytest.mark.parametrize("kind", ["unset", "missing", "another user's", "a link to ours", "ours"])
def test_the_folder_follows_the_runtime_folder_only_when_it_is_ours(native, kind):
    expected = demo_project(native.root / "demo")
    value, ours = runtime_folder(native, kind)
    result = collect(native, env={"XDG_RUNTIME_DIR": value})
    assert result.returncode == 0, result.log
    folder = pathlib.Path(value) / "brivanel" if ours else native.archive_folder
    assert f"ARCHIVE WRITTEN\n  {folder / 'top.zip'}\n" in only_entry(result)
    assert_private_archive(folder, expected)
    if ours:
        assert not native.archive_folder.exists()


def test_a_shared_folder_made_by_another_user_is_not_used(native):
    # The folder every user once shared, made first by someone else.
    expected = demo_project(native.root / "demo")
    shared = native.tmp / "brivanel"
    shared.mkdir(mode=0o777)
    shared.chmod(0o777)
    os.chown(shared, NOBODY, NOBODY)
    result = collect(native)
    assert result.returncode == 0, result.log
    assert_private_archive(native.archive_folder, expected)
    assert list(shared.iterdir()) == []


def test_our_folder_open_to_others_is_refused(native):
    # Something may already have been put into it: it is not used, and the
    # user is told which folder to mend.
    demo_project(native.root / "demo")
    folder = native.archive_folder
    folder.mkdir()
    folder.chmod(0o755)
    result = collect(native)
    assert result.returncode == 1
    assert only_entry(result).endswith(
        f"zip failed: the working folder is not private:\n  {folder}\r\n----")
    assert list(folder.iterdir()) == []
    assert [p.name for p in native.tmp.iterdir()] == [folder.name]


def planted(native, kind):
    """Puts something that is not ours where the working folder goes;
    returns what must stay as it was."""
    folder = native.archive_folder
    if kind == "another user's folder":
        folder.mkdir(mode=0o777)
        folder.chmod(0o777)
        os.chown(folder, NOBODY, NOBODY)
        return folder
    if kind == "a file":
        folder.write_bytes(b"not a folder")
        return folder
    elsewhere = native.root / "elsewhere"
    elsewhere.mkdir(mode=0o700)
    folder.symlink_to(elsewhere)  # a link in place of the folder, to a private one
    return elsewhere


@pytest.mark.parametrize("kind", ["another user's folder", "a link in place of the folder",
                                  "a file"])
def test_a_name_held_by_something_not_ours_gives_one_private_folder(native, kind):
    expected = demo_project(native.root / "demo")
    untouched = planted(native, kind)
    fresh = []
    for _ in range(2):  # made by the first run, used again by the second
        (native.work / "lumo_log.txt").unlink(missing_ok=True)
        result = collect(native)
        assert result.returncode == 0, result.log
        entry = only_entry(result)
        written = re.search(r"ARCHIVE WRITTEN\n  (.*)\n", entry)
        assert written, entry
        folder = pathlib.Path(written[1]).parent
        assert re.fullmatch(re.escape(native.archive_folder.name) + r"-[A-Za-z0-9]{6}",
                            folder.name), folder
        assert folder.parent == native.tmp
        assert folder.lstat().st_uid == os.geteuid() and stat.S_ISDIR(folder.lstat().st_mode)
        assert_private_archive(folder, expected)
        fresh.append(folder)
    assert fresh[0] == fresh[1]
    assert sorted(p.name for p in native.tmp.iterdir()) == sorted(
        {native.archive_folder.name, fresh[0].name})
    if untouched.is_dir():
        assert list(untouched.iterdir()) == []
    else:
        assert untouched.read_bytes() == b"not a folder"
    if kind == "a link in place of the folder":
        assert native.archive_folder.is_symlink()


def test_links_planted_for_the_temporary_file_and_the_archive_are_not_followed(native):
    expected = demo_project(native.root / "demo")
    folder = native.archive_folder
    folder.mkdir(mode=0o700)
    victim = native.root / "victim"
    victim.write_bytes(b"precious")
    (folder / "top.zip").symlink_to(victim)
    # The temporary name carries the process id: the shell plants the link
    # and then becomes the program, keeping its id.
    plant = f'ln -s "{victim}" "{folder}/top.zip.$$.tmp" && exec "$0" "$@"'
    result = collect(native, prefix=("/bin/sh", "-c", plant))
    assert result.returncode == 0, result.log
    assert victim.read_bytes() == b"precious"
    assert not (folder / "top.zip").is_symlink()
    assert_private_archive(folder, expected)
