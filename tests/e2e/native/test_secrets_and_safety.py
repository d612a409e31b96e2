"""The KiCad token goes to KiCad and nowhere else; nothing is started
through a shell; certificate checks cannot be switched off; the run log is
never written through a link or into a special file planted under its name.

Every path of the program runs with a distinctive token, and everything it
wrote or showed is searched for it: the run log, stdout and stderr (the
message boxes), the archive (its entries unpacked), the settings files, the
temporary folder, what the service received and what the hand-off helpers
were given."""
import json
import os
import pathlib
import re
import shutil
import sys
import time
import zipfile

import pytest

from harness import locations
from harness.runlog import only_entry
from kicad_fixture import kicad, unused_tcp_url  # noqa: F401
from staging_fixture import staging, staging_certs  # noqa: F401
from staging_standin import status_reply
from standin_driver import schematic

sys.path.insert(0, str(locations.REPO / "tests" / "tools"))
import kicad_project  # noqa: E402

TOKEN = "kq7-Z3cRET-t0ken-4f9e1b"
EXAMPLE = locations.REPO / "examples" / "amp"
ADDRESS = "ann.lee@example.com"
NO_PROXY = {k: None for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy")}
SOURCES = [p for d in ("app", "common", "kicad_ipc", "project", "collect", "settings", "upload")
           for p in sorted((locations.REPO / d).glob("*.[ch]pp"))]
# Builtins only, so that the helpers start nothing themselves.
RECORDER = """#!/bin/sh
printf '%s\\n' "$*" >> "{log}"
while IFS= read -r line; do printf '%s\\n' "$line" >> "{log}"; done
"""


def forms(secret):
    """The token as bytes in the encodings a leak could take."""
    raw = secret.encode()
    return [raw, secret.encode("utf-16-le"), raw.hex().encode(), raw.hex().upper().encode(),
            json.dumps(secret).encode()[1:-1]]


def everything_written(root):
    """(where, bytes) of every file below root, ZIP archives also unpacked."""
    for path in sorted(pathlib.Path(root).rglob("*")):
        if not path.is_file() or path.is_symlink():
            continue
        data = path.read_bytes()
        yield str(path), data
        if data.startswith(b"PK"):
            try:
                with zipfile.ZipFile(path) as z:
                    for name in z.namelist():
                        yield f"{path}:{name}", name.encode() + b"\0" + z.read(name)
            except zipfile.BadZipFile:
                pass


@pytest.fixture
def install(native):
    settings = native.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"open_projects": [str(EXAMPLE / "amp.kicad_pro")]}))
    for tool in ("xdg-open", "xclip"):
        native.add_tool(tool, RECORDER.format(log=native.root / f"{tool}.txt"))
    return native


def store_address(native):
    path = native.config / "Brivanel" / "lumo_user.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"email": ADDRESS, "accepted": True}))


def listed(kicad, save=None):  # noqa: F811
    return kicad({"status": 1, "documents": [schematic(str(EXAMPLE / "amp.kicad_sch"))]},
                 save or {"status": 1})


def every_path(install, kicad, staging):  # noqa: F811
    """Runs each path once with the token set; yields (name, result)."""
    env = {"KICAD_API_TOKEN": TOKEN, **NO_PROXY}
    standins = []

    def run(name, *args, url=None, **extra):
        if url is not None:
            extra["KICAD_API_SOCKET"] = url
        return name, install.run(*args, env={**env, **extra}, timeout=60)

    yield run("outside KiCad")
    yield run("KiCad refuses", url=unused_tcp_url())
    standins.append(kicad({"kind": "SILENCE"}))
    yield run("KiCad silent", url=standins[-1].url)
    standins.append(kicad({"status": 1}))
    yield run("no schematic", "--verbose", url=standins[-1].url)
    standins.append(listed(kicad, {"status": 5, "error_text": "no handler"}))
    yield run("first use without a terminal", url=standins[-1].url)
    store_address(install)
    standins.append(listed(kicad))
    yield run("staged", "--verbose", url=standins[-1].url)
    staging.reply(status_reply(500, {"error": "down"}))
    standins.append(listed(kicad))
    yield run("upload failed", "--verbose", url=standins[-1].url)
    install.write_config(None)
    standins.append(listed(kicad))
    yield run("configuration missing", url=standins[-1].url)
    install.write_config('{"stage_path": "/stage"}')
    yield run("collect", "--collect", str(EXAMPLE), "amp.kicad_sch")
    yield run("stage", "--stage", str(install.archive_folder / "amp.zip"))
    yield run("settings", "--settings")
    for standin in standins:
        assert standin.records(), "KiCad was asked"
        assert all(r["token"] == TOKEN for r in standin.records()), "the token reaches KiCad"


def test_the_token_reaches_kicad_and_nothing_else(install, kicad, staging):  # noqa: F811
    outputs = []
    for name, result in every_path(install, kicad, staging):
        outputs.append((f"{name}: stdout", result.stdout.encode()))
        outputs.append((f"{name}: stderr", result.stderr.encode()))
    time.sleep(0.5)  # the detached helpers finish
    assert len(staging.uploads) == 3, "the paths reached the service"
    written = list(everything_written(install.root))
    assert any(where.endswith("lumo_log.txt") for where, _ in written)
    assert any(".zip:" in where for where, _ in written), "an archive was unpacked"
    sent = [(f"upload {i}", u.body + repr(u.headers).encode()) for i, u in enumerate(staging.uploads)]
    leaks = [where for where, data in [*outputs, *written, *sent]
             for form in forms(TOKEN) if form in data]
    assert leaks == []


# Nothing is started through a shell.

SHELL_CALLS = re.compile(r"\b(system|popen|_popen|_wsystem|_wpopen|WinExec|execl|execlp|execle|"
                         r"CreateProcess[AW]?)\s*\(|\"/bin/sh\"|\bcmd(\.exe)?\s*/c|\"sh\"|\"-c\"")


def test_no_source_calls_a_shell():
    assert SOURCES, "the sources are found"
    found = [f"{p.relative_to(locations.REPO)}:{n}: {line.strip()}"
             for p in SOURCES for n, line in enumerate(p.read_text().splitlines(), 1)
             if SHELL_CALLS.search(line) and not line.lstrip().startswith("//")]
    assert found == []


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
def test_helpers_are_started_from_an_argument_vector(install, kicad, staging):  # noqa: F811
    # A page address with the characters a shell would act on that a usable
    # address may hold (quotes and angle brackets are refused before any
    # helper starts).
    page = "https://staging.example.test/p?a=1&b=$(id)`id`;x|y*~#!{a,b}"
    store_address(install)
    trace = install.root / "execve.txt"
    prefix = ("strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-s", "4096",
              "-o", str(trace))
    staging.reply({"status": 200, "body": json.dumps({"url": page}).encode(),
                   "content_type": "application/json"}, status_reply(500, {"error": "down"}))
    # LeakSanitizer (in an instrumented build) cannot run under a tracer.
    no_leak_check = {"ASAN_OPTIONS": "detect_leaks=0"}
    for _ in range(2):  # the browser, then the file manager and the clipboard
        result = install.run(env={"KICAD_API_SOCKET": listed(kicad).url, **NO_PROXY,
                                  **no_leak_check}, prefix=prefix, timeout=60)
        assert result.returncode == 0, result.log
        time.sleep(0.5)
    calls = re.findall(r'execve\("([^"]*)", \[(.*?)\], ', trace.read_text())
    programs = sorted({pathlib.Path(program).name for program, _ in calls})
    # No session bus here: gdbus asks for the file manager and fails, and
    # xdg-open opens the folder.
    assert programs == ["gdbus", "lumo", "xclip", "xdg-open"], calls
    assert not any(re.search(r'"-c"', argv) for _, argv in calls), calls
    opened = (install.root / "xdg-open.txt").read_text().splitlines()
    assert opened == [page, str(install.archive_folder)]


# Certificate verification cannot be switched off.

# Pointing libcurl at the system's own certificate folder is allowed; where
# the trust store comes from a setting, get_env/getenv gives it away.
CERT_SWITCHES = re.compile(r"SSL_VERIFYPEER\s*,\s*0|SSL_VERIFYHOST\s*,\s*[01]\b|"
                           r"SSL_VERIFYSTATUS|PROXY_SSL_VERIFY|SSL_OPTIONS|"
                           r"SECURITY_FLAG_IGNORE|WINHTTP_OPTION_SECURITY_FLAGS|"
                           r"getenv|get_env")


def test_no_switch_in_the_upload_client_turns_verification_off():
    client = [p for p in SOURCES if p.name.startswith("http_post")]
    assert {"http_post_win32.cpp", "http_post_posix.cpp"} <= {p.name for p in client}
    found = [f"{p.name}:{n}: {line.strip()}" for p in client
             for n, line in enumerate(p.read_text().splitlines(), 1) if CERT_SWITCHES.search(line)]
    assert found == []


def test_the_environment_cannot_make_an_unknown_certificate_trusted(install, staging):  # noqa: F811
    # The variables libcurl and OpenSSL are known to read, all naming the CA
    # that signed the server's certificate but that the system does not trust.
    staging.use_cert("untrusted")
    rogue = staging.cert_dir / "rogue_ca.crt"
    assert rogue.exists()
    archive = install.work / "board.zip"
    zipfile.ZipFile(archive, "w").writestr("a.kicad_sch", "(kicad_sch)")
    env = {"SSL_CERT_FILE": str(rogue), "SSL_CERT_DIR": str(rogue.parent),
           "CURL_CA_BUNDLE": str(rogue), "REQUESTS_CA_BUNDLE": str(rogue),
           "CURL_SSL_NO_VERIFY": "1", "OPENSSL_CONF": str(install.root / "none.cnf"), **NO_PROXY}
    result = install.run("--stage", str(archive), env=env)
    assert result.returncode == 1
    assert result.log[-1] == ("STAGE FAILED: request failed (libcurl error 60: "
                              "SSL peer certificate or SSH remote key was not OK)")
    assert staging.uploads == []


# The run log is never written through something planted under its name.

KEY_LINE = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOuQ8bW9mIs6hZgVJb7l3cH6 mallory@example.test"


def planted_log(folder, kind, victim):
    """Puts `kind` in place of lumo_log.txt in `folder`."""
    log = folder / "lumo_log.txt"
    if kind == "a link to a file":
        log.symlink_to(victim)
    elif kind == "a link to nothing":
        log.symlink_to(victim.parent / "created_through_the_link")
    elif kind == "a hard link to a file":
        os.link(victim, log)
    elif kind == "a FIFO":
        os.mkfifo(log)
    return log


@pytest.mark.parametrize("kind", ["a link to a file", "a link to nothing", "a hard link to a file",
                                  "a FIFO"])
def test_the_run_log_is_not_written_through_a_link_or_into_a_special_file(native, kind):
    # A project whose sheet reference is a key line: the report lists it as a
    # skipped reference, so a log that followed the link would add the line.
    project = kicad_project.write_files(native.root / "evil", {
        "evil.kicad_sch": kicad_project.schematic([KEY_LINE]), "evil.kicad_pro": "{}\n"})
    before = native.run("--collect", str(project), "evil.kicad_sch")
    assert KEY_LINE in only_entry(before), "the report names the reference"
    # Quoted, so that no line of the log reads as a key line.
    assert not [line for line in only_entry(before).splitlines()
                if line.lstrip().startswith(KEY_LINE.split()[0])]

    folder = native.root / "planted"
    folder.mkdir()
    ssh = native.home / ".ssh"
    ssh.mkdir()
    victim = ssh / "authorized_keys"
    victim.write_bytes(b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAnnLee ann@example.com\n")
    log = planted_log(folder, kind, victim)
    kept = victim.read_bytes()

    result = native.run("--collect", str(project), "evil.kicad_sch", cwd=folder, timeout=20)

    assert result.returncode == before.returncode == 0
    assert result.log == []
    assert victim.read_bytes() == kept
    assert sorted(p.name for p in ssh.iterdir()) == ["authorized_keys"]
    assert not (ssh / "created_through_the_link").exists()
    assert sorted(p.name for p in folder.iterdir()) == ["lumo_log.txt"]
    assert log.is_symlink() == kind.startswith("a link")
    assert (native.archive_folder / "evil.zip").is_file(), "the run went on"
