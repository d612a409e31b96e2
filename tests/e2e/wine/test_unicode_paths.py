"""lumo.exe installed, and its user's settings kept, below a profile folder
whose name lies outside every Western code page ("Łukasz 用户"): each mode
finds lumo.json and the catalogues beside the program, writes its run log in
the folder it is started in and its settings under that profile's APPDATA.
The program is started by start_child.exe, which sets APPDATA for it as a
profile of that name would (Wine sets APPDATA from its registry otherwise)."""
import io
import json
import shutil
import subprocess
import time
import zipfile

import pytest

from harness import locations
from kicad_fixture import kicad  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import url_reply

START_CHILD = locations.WIN_BUILD / "start_child.exe"
PROFILE = "C:\\users\\\u0141ukasz \u7528\u6237"
INSTALL = PROFILE + "\\Documents\\KiCad\\10.0\\plugins\\com.brivanel.lumo"
APPDATA = PROFILE + "\\AppData\\Roaming"
PROJECT = PROFILE + "\\Documents\\KiCad\\Pr\u00f3ba \u7535\u8def"
LAUNCHER = "C:\\tools\\launch.exe"
PAGE = "https://staging.example.test/session/7"
ADDRESS = "lukasz@example.com"
# Wine maps file names and arguments to Unix bytes through the Unix locale:
# only a UTF-8 one that exists here keeps the names. lumo.json asks for
# German, so the German catalogue shows that the catalogues were found.
LOCALE = {"LC_ALL": "C.UTF-8"}
CONFIG = json.dumps({"stage_path": "/stage", "lang": "de"})


@pytest.fixture
def unicode_install(wine, nng_dll):
    """The program with its files and KiCad's libraries in INSTALL, and the
    launcher in C:\\tools. The profile folder is removed afterwards."""
    assert START_CHILD.exists(), f"no start_child.exe at {START_CHILD}"
    session = wine.session
    shutil.rmtree(session.host_path(PROFILE), ignore_errors=True)
    session.host_path(APPDATA).mkdir(parents=True)  # as every profile has it
    folder = session.host_path(INSTALL)
    folder.mkdir(parents=True)
    for source in (wine.exe, nng_dll, locations.ZLIB_DLL):
        shutil.copy2(source, folder)
    (folder / "lumo.json").write_text(CONFIG, encoding="utf-8")
    shutil.copytree(locations.I18N, folder / "i18n")
    tools = session.host_path("C:\\tools")
    tools.mkdir(exist_ok=True)
    shutil.copy2(START_CHILD, tools / "launch.exe")
    yield folder
    shutil.rmtree(session.host_path(PROFILE), ignore_errors=True)


def run(wine, folder, *args, env=None, **kw):
    """lumo.exe from INSTALL, started in INSTALL with APPDATA below PROFILE."""
    return wine.run(f"APPDATA={APPDATA}", "--", INSTALL + "\\lumo.exe", *args, exe=LAUNCHER,
                    env={**LOCALE, **(env or {})}, cwd=folder, **kw)


def user_settings(wine):
    return wine.session.host_path(APPDATA + "\\Brivanel\\lumo_user.json")


def store_address(wine):
    path = user_settings(wine)
    path.parent.mkdir()
    path.write_text(json.dumps({"email": ADDRESS, "accepted": True}), encoding="utf-8")


def copy_project(wine):
    folder = wine.session.host_path(PROJECT)
    shutil.copytree(locations.REPO / "examples" / "amp", folder)
    return folder


def test_collect_mode(wine, unicode_install):
    copy_project(wine)

    result = run(wine, unicode_install, "--collect", PROJECT, "amp.kicad_sch")

    assert result.returncode == 0, result.log
    [entry] = [e for e in result.log if e.startswith("COLLECT")]
    assert entry.startswith(f"COLLECT OK\r\n--collect {PROJECT}  root=amp.kicad_sch\n\n")
    with zipfile.ZipFile(wine.archive_folder / "amp.zip") as archive:
        assert archive.testzip() is None
        assert "sub/tone.kicad_sch" in archive.namelist()


def test_stage_mode(wine, unicode_install, staging):  # noqa: F811
    archive = wine.session.host_path(PROFILE + "\\Documents\\pr\u00f3ba.zip")
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr("amp.kicad_sch", "(kicad_sch)\n")
    archive.write_bytes(buffer.getvalue())
    staging.reply(url_reply(PAGE))

    result = run(wine, unicode_install, "--stage", PROFILE + "\\Documents\\pr\u00f3ba.zip")

    assert result.returncode == 0, result.log
    assert result.log == [f"STAGE OK\r\n  pr\u00f3ba.zip\r\n  {PAGE}"]
    upload, = staging.uploads
    assert upload.path == "/stage" and upload.field("lang") == "de"  # from lumo.json
    assert upload.file.payload == buffer.getvalue()


def answer(address):
    """Types the address twice into the dialog and presses Return."""
    def handler(session, wid):
        xdo = ["xdotool"]
        subprocess.run(xdo + ["windowfocus", "--sync", str(wid)], env=session.env, timeout=30)
        for argv in (["type", "--delay", "4", address], ["key", "Tab"],
                     ["type", "--delay", "4", address], ["key", "Return"]):
            subprocess.run(xdo + argv, env=session.env, timeout=60)
            time.sleep(0.15)
    return handler


def test_settings_mode(wine, unicode_install):
    result = run(wine, unicode_install, "--settings", on_window=answer(ADDRESS), pattern="settings$",
                 timeout=90)

    assert result.returncode == 0, result.log
    assert len(result.windows) == 1
    # "de": the German catalogue beside the program was read.
    assert result.log == [f"SETTINGS saved: {ADDRESS}  (language de)"]
    assert json.loads(user_settings(wine).read_text(encoding="utf-8"))["email"] == ADDRESS


def test_interactive_run(wine, unicode_install, kicad, staging):  # noqa: F811
    copy_project(wine)
    store_address(wine)
    settings = wine.session.host_path(APPDATA + "\\kicad\\10.0\\kicad.json")
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [PROJECT + "\\amp.kicad_pro"]}), encoding="utf-8")
    standin = kicad({"status": 1, "documents": [{"type": "DOCUMENT_TYPE_SCHEMATIC",
                                                 "file_name": "amp.kicad_sch"}]}, {"status": 1})
    staging.reply(url_reply(PAGE))

    result = run(wine, unicode_install, env={"KICAD_API_SOCKET": standin.url})

    assert result.returncode == 0, result.log
    [report] = result.results
    assert (f"KiCad data version: 10.0\nsettings: {APPDATA}\\kicad\\10.0\\kicad.json\n\n"
            f"open_projects (1):\n  [0] {PROJECT}\\amp.kicad_pro\n\n"
            f"RESOLVED\n  .kicad_pro : {PROJECT}\\amp.kicad_pro\n  project dir: {PROJECT}\n\n") in report
    assert "language: site=de  dialog=de\n" in report
    assert "\nSTAGED\n  " + PAGE in report
    upload, = staging.uploads
    assert upload.field("email") == ADDRESS
    with zipfile.ZipFile(io.BytesIO(upload.file.payload)) as z:
        assert z.testzip() is None and "sub/tone.kicad_sch" in z.namelist()


def test_collect_mode_past_the_path_length_limit(wine, unicode_install):
    # Every file of the project lies more than 260 units deep: the program
    # reads them through the "\\?\" form. (Wine itself has no such limit, so
    # this shows that form works, not that the short one would fail.)
    deep = PROJECT + "".join(f"\\{'Ebene ' + str(i) + ' ' + 'x' * 40}" for i in range(5))
    assert len(deep + "\\sub\\tone.kicad_sch") > 260
    shutil.copytree(locations.REPO / "examples" / "amp", wine.session.host_path(deep))

    result = run(wine, unicode_install, "--collect", deep, "amp.kicad_sch")

    assert result.returncode == 0, result.log
    [entry] = [e for e in result.log if e.startswith("COLLECT")]
    assert entry.startswith(f"COLLECT OK\r\n--collect {deep}  root=amp.kicad_sch\n\n")
    with zipfile.ZipFile(wine.archive_folder / "amp.zip") as archive:
        assert archive.testzip() is None
        assert archive.read("sub/tone.kicad_sch") == (locations.REPO / "examples/amp/sub/tone.kicad_sch").read_bytes()
