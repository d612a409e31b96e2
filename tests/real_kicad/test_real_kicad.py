"""lumo started from its toolbar button in the real KiCad's schematic editor,
end to end: the consent dialog, the upload to the staging stand-in, the
browser hand-off; then a second click that sends at once; then an edit
left unsaved until KiCad's autosave file shows, asked about (Cancel sends
nothing, OK the saved version) and saved; then, with the editor closed,
the program started as KiCad starts it shows the "no schematic" box. The tests run in this order on one KiCad session; each
builds on the state the one before left. tests/real_kicad/run.sh sets up
what they need."""
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import zipfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from kicad_session import (AUTOSAVE_SECONDS, PROJECT, REPO, RealKicad, plugin_environment,  # noqa: E402
                           process_state)
from harness import locations, runlog  # noqa: E402
from harness.wine import wait_for  # noqa: E402

sys.path.insert(0, str(REPO / "tests" / "tools"))
from zip_check import check_archive  # noqa: E402

sys.path.insert(0, str(REPO / "tests" / "peers" / "staging_standin"))
import staging_standin  # noqa: E402

ADDRESS = "tester@example.com"
PAGES = [f"https://localhost:{locations.TEST_PORT}/session/real-kicad-{n}" for n in (1, 2, 3)]
NO_SCHEMATIC = "No schematic is open, so there is nothing to submit."
SHEET_FILE = re.compile(r'\(property\s+"Sheet ?file"\s+"((?:[^"\\]|\\.)*)"')


@pytest.fixture(scope="module")
def staging():
    certs = staging_standin.make_certificates(
        pathlib.Path(os.environ.get("LUMO_CERTS", "/var/tmp/lumo-staging-certs")))
    with staging_standin.StagingStandin(certs, locations.TEST_PORT) as server:
        server.reply(*map(staging_standin.url_reply, PAGES))
        yield server


@pytest.fixture(scope="module")
def kicad(staging):
    artifacts = pathlib.Path(os.environ.get("LUMO_REAL_KICAD_ARTIFACTS") or REPO / "build" / "real-kicad")
    shutil.rmtree(artifacts, ignore_errors=True)
    session = RealKicad(artifacts, display=os.environ.get("LUMO_REAL_KICAD_DISPLAY") or None,
                        pause=float(os.environ.get("LUMO_REAL_KICAD_PAUSE") or 0))
    try:
        session.seed()
        session.install_plugin()
        say(f"KiCad {session.version}: plugin unpacked into {session.plugin}")
        session.start()
        session.open_editor()
        say(f"the schematic editor of {PROJECT} is open on display {session.display}")
        yield session
    finally:
        session.stop()


def sheet_walk(project):
    """The sheets of the hierarchy below the root schematic, as names
    relative to the project folder: read from the files on disk, each
    sheet's sub-sheet paths relative to its own folder."""
    found, todo = set(), [project / f"{PROJECT}.kicad_sch"]
    while todo:
        sheet = todo.pop()
        name = sheet.resolve().relative_to(project.resolve()).as_posix()
        if name in found:
            continue
        found.add(name)
        for target in SHEET_FILE.findall(sheet.read_text(encoding="utf-8")):
            todo.append(sheet.parent / target)
    return found


def say(text):
    print(f"[real KiCad] {text}", flush=True)


def check_upload(upload, project):
    """The archive holds every sheet of the walk and the project file, each
    entry the bytes of that file on disk, readable by every ZIP reader."""
    assert upload.path == "/stage"
    assert upload.field("email") == ADDRESS
    part = upload.file
    assert part.filename == f"{PROJECT}.zip"
    names = zipfile.ZipFile(io.BytesIO(part.payload)).namelist()
    assert {n for n in names if n.endswith(".kicad_sch")} == sheet_walk(project)
    assert f"{PROJECT}.kicad_pro" in names
    archive = project.parent / "received.zip"
    archive.write_bytes(part.payload)
    check_archive(archive, [(n, (project / n).read_bytes()) for n in names])
    say(f"the staging stand-in received {part.filename} ({', '.join(names)}), "
        f"email={upload.field('email')}")


def click_button(kicad):
    """Clicks the plugin's button; returns the pids of the lumo processes
    that have started since (none when the run was over at once)."""
    before = set(kicad.plugin_processes())
    clicks = kicad.press_button()
    say(f"clicked the toolbar button ({clicks} click(s) until a run started)")
    return set(kicad.plugin_processes()) - before


def wait_ended(pid, timeout=60):
    return wait_for(lambda: process_state(pid) in (None, "Z"), timeout)


def opened(kicad):
    return kicad.opened_log.read_text().splitlines() if kicad.opened_log.exists() else []


def test_first_click_asks_for_the_address_and_sends_every_sheet(kicad, staging):
    started = click_button(kicad)
    assert len(started) == 1, f"the button started {started or 'no lumo'}: {kicad.screenshot('click')}"
    pid = started.pop()
    # KiCad starts the entrypoint in its folder with the API's socket and token.
    seen = plugin_environment(pid)
    assert seen, "lumo ended before its dialog showed"
    env, cwd = seen
    assert cwd == str(kicad.plugin)
    assert env["KICAD_API_SOCKET"] == f"ipc://{kicad.tmp}/kicad/api.sock"
    assert env["KICAD_API_TOKEN"]
    kicad.api = {k: env[k] for k in ("KICAD_API_SOCKET", "KICAD_API_TOKEN")}

    dialog = kicad.wait_window(f"{PROJECT}$", pid=pid, timeout=30)  # its title names the schematic
    kicad.screenshot("consent dialog")
    kicad.step()
    kicad.type_text(dialog, ADDRESS)
    kicad.key(dialog, "Tab")
    kicad.type_text(dialog, ADDRESS)
    kicad.screenshot("consent dialog filled in")
    kicad.step()
    kicad.key(dialog, "Return")
    say(f"answered the consent dialog with {ADDRESS} twice and Enter")
    assert wait_ended(pid), f"lumo still runs after Send: {kicad.screenshot('after send')}"

    assert len(staging.uploads) == 1, runlog.read(kicad.plugin)
    check_upload(staging.uploads[0], kicad.project)
    assert wait_for(lambda: PAGES[0] in opened(kicad), 10), opened(kicad)
    say(f"the browser would open {PAGES[0]}")


def test_second_click_sends_at_once(kicad, staging):
    assert len(staging.uploads) == 1, "the first click's upload is missing"
    kicad.step()
    started = click_button(kicad)
    # With the address stored nothing waits for an answer: lumo may be done
    # before it is seen running, but the upload shows that it ran.
    assert wait_for(lambda: len(staging.uploads) == 2, 60), runlog.read(kicad.plugin)[-1:]
    for pid in started:
        assert wait_ended(pid, 30)
    check_upload(staging.uploads[1], kicad.project)
    assert wait_for(lambda: PAGES[1] in opened(kicad), 10), opened(kicad)
    say(f"no dialog the second time; the browser would open {PAGES[1]}")
    kicad.screenshot("after the second click")


def answer_question(kicad, *keys):
    """Clicks the button and answers lumo's question box with `keys`; returns
    the run's result in its log."""
    started = click_button(kicad)
    assert len(started) == 1, f"the button started {started or 'no lumo'}"
    pid = started.pop()
    box = kicad.wait_window("^Brivanel$", pid=pid, timeout=30)
    answer = "+".join(keys)
    kicad.screenshot(f"unsaved changes question, answered {answer}")
    kicad.step()
    kicad.key(box, *keys)
    assert wait_ended(pid), f"lumo still runs after {answer}: {kicad.screenshot('after ' + answer)}"
    return runlog.results(runlog.read(kicad.plugin))[-1]


def test_an_unsaved_edit_is_asked_about_and_the_saved_version_is_sent(kicad, staging):
    sheet = kicad.project / f"{PROJECT}.kicad_sch"
    autosave = kicad.project / f"_autosave-{PROJECT}.kicad_sch"
    saved = sheet.read_bytes()
    kicad.step()
    kicad.edit_without_saving()
    edited_at = time.monotonic()
    assert wait_for(autosave.exists, 4 * AUTOSAVE_SECONDS + 30), \
        f"no {autosave.name}: {sorted(os.listdir(kicad.project))}, {kicad.screenshot('no autosave')}"
    say(f"{autosave.name} appeared {time.monotonic() - edited_at:.1f} s after the edit "
        f"(autosave interval {AUTOSAVE_SECONDS} s), beside the sheet")
    kicad.screenshot("edited, not saved")

    report = answer_question(kicad, "Escape")
    assert f"have changes that are not saved in KiCad:\n    {PROJECT}.kicad_sch\n" in report, report
    assert report.endswith("\nCancelled - nothing was sent.\n"), report
    assert len(staging.uploads) == 2
    say("asked about the unsaved edit; Cancel sent nothing")

    # Return gives the default, which sends nothing; Tab moves on to the
    # button that sends the saved version.
    report = answer_question(kicad, "Return")
    assert report.endswith("\nCancelled - nothing was sent.\n"), report
    assert len(staging.uploads) == 2
    answer_question(kicad, "Tab", "Return")
    assert wait_for(lambda: len(staging.uploads) == 3, 60), runlog.read(kicad.plugin)[-1:]
    payload = zipfile.ZipFile(io.BytesIO(staging.uploads[2].file.payload))
    assert payload.read(f"{PROJECT}.kicad_sch") == saved
    assert not [n for n in payload.namelist() if "autosave" in n]
    say("Return sent nothing; the button that sends sent the version last saved")

    # Saved, the autosave file goes and nothing is asked any more.
    kicad.save()
    assert wait_for(lambda: not autosave.exists() and sheet.read_bytes() != saved, 30), \
        f"{sorted(os.listdir(kicad.project))}: {kicad.screenshot('after save')}"
    say(f"after Ctrl+S {autosave.name} is gone")


def test_without_an_open_schematic_the_box_shows_and_the_exit_code_is_1(kicad):
    assert getattr(kicad, "api", None), "the first click did not show KiCad's API values"
    kicad.step()
    kicad.close_editor()
    say("closed the schematic editor; starting lumo as KiCad does")
    env = dict(kicad.environment(), **kicad.api)
    output = open(kicad.artifacts / "no-schematic-run.txt", "wb")
    proc = subprocess.Popen([str(kicad.exe)], cwd=kicad.plugin, env=env, stdin=subprocess.DEVNULL,
                            stdout=output, stderr=subprocess.STDOUT)
    try:
        box = kicad.wait_window("^Brivanel$", pid=proc.pid, timeout=30)
        assert kicad.window_name(box) == "Brivanel"
        kicad.screenshot("no schematic box")
        kicad.step()
        assert proc.poll() is None, "lumo ended while its box was open"
        kicad.key(box, "Return")
        assert proc.wait(30) == 1
        say("the box \"No schematic is open\" showed; closed with Return, exit code 1")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        output.close()
    assert runlog.results(runlog.read(kicad.plugin))[-1].endswith(NO_SCHEMATIC)
