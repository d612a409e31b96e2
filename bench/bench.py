#!/usr/bin/env python3
"""Runs lumo beside the tools a user would pick instead, on the inputs of
generate_projects.py, and prints one table. Called by bench/run.sh, which
builds what it needs first.

Every program is timed as a whole process (start to exit, wall clock),
several times in turn with the others, after one warm-up run; the table
shows the median time, and each ratio is the median of the ratios within a
turn (two runs taken one after the other share the machine's load). Peak
memory is the maximum resident set size that
/usr/bin/time reports. Slow results are reported, never failed: the exit
code is non-zero only when a result is wrong (an archive whose entries are
not the expected ones in the expected order, an upload whose body does not
carry the archive, a run that did not open the browser).
"""
import argparse
import json
import math
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

REPO = pathlib.Path(__file__).resolve().parents[1]


class WrongResult(Exception):
    pass


def check(condition, text):
    if not condition:
        raise WrongResult(text)


def timed(cmd, cwd, env=None, stdin=None, scratch=None):
    """(seconds, peak RSS in KiB) of one whole-process run."""
    rss_file = scratch / "rss.txt"
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as given:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(rss_file), *map(str, cmd)],
                              cwd=cwd, env=env, stdin=given, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    check(proc.returncode == 0, f"{cmd[0]} exited {proc.returncode}: {proc.stderr.decode()[-500:]}")
    return seconds, int(rss_file.read_text().split()[-1])


def rounds(runners, repeat):
    """Runs each (name -> function returning (seconds, rss)) once to warm up,
    then `repeat` times in turn. Returns name -> (median s, max RSS KiB) and
    a function giving the median ratio of two programs' times taken in the
    same round, which a burst of load on the machine skews less than a
    ratio of medians."""
    for run in runners.values():
        run()
    samples = {name: [] for name in runners}
    for _ in range(repeat):
        for name, run in runners.items():
            samples[name].append(run())
    summary = {name: (statistics.median(s for s, _ in got), max(r for _, r in got))
               for name, got in samples.items()}

    def ratio(a, b):
        return statistics.median(x[0] / y[0] for x, y in zip(samples[a], samples[b]))

    return summary, ratio


class Install:
    """lumo installed as KiCad installs external tools, in a throw-away tree
    (program, lumo.json and i18n/ under KiCad/10.0/bin; config, temp,
    current folder and a recording xdg-open beside it)."""

    def __init__(self, root, lumo, baseline=None):
        self.root = root
        if root.exists():
            shutil.rmtree(root)
        self.bin = root / "KiCad" / "10.0" / "bin"
        self.config, self.tmp, self.work = root / "config", root / "tmp", root / "work"
        self.fakebin, self.scratch = root / "fakebin", root / "scratch"
        for folder in (self.bin, self.config, self.tmp, self.work, self.fakebin, self.scratch):
            folder.mkdir(parents=True)
        self.lumo = self.bin / "lumo"
        shutil.copy2(lumo, self.lumo)
        self.baseline = None
        if baseline:
            self.baseline = self.bin / "lumo_baseline"
            shutil.copy2(baseline, self.baseline)
        shutil.copy2(REPO / "resources" / "lumo.json", self.bin / "lumo.json")
        shutil.copytree(REPO / "i18n", self.bin / "i18n")
        self.opened = root / "opened.txt"
        xdg = self.fakebin / "xdg-open"
        xdg.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.opened}'\n")
        xdg.chmod(0o755)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("KICAD_", "LC_", "LANG", "XDG_", "TMPDIR", "DISPLAY",
                                         "WAYLAND_"))}
        self.env.update(HOME=str(root), XDG_CONFIG_HOME=str(self.config), TMPDIR=str(self.tmp),
                        LANG="C", PATH=f"{self.fakebin}:{self.env.get('PATH', '/usr/bin:/bin')}")

    def run(self, *args, env=None, prefix=(), exe=None):
        try:
            return timed([*prefix, exe or self.lumo, *args], self.work,
                         {**self.env, **(env or {})}, scratch=self.scratch)
        except WrongResult as error:
            log = self.work / "lumo_log.txt"
            last = log.read_text(errors="replace")[-400:] if log.exists() else ""
            raise WrongResult(f"{error}; run log ends: {last}") from None


def expected_order(project):
    return (project / "expected_order.txt").read_text().split("\n")[:-1]


def check_archive(path, project, verify_bytes=False):
    """The archive holds the expected entries in the expected order (the two
    project files at the end in the folder's listing order)."""
    want = expected_order(project)
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        check(names[:-2] == want[:-2] and sorted(names[-2:]) == sorted(want[-2:]),
              f"{path}: entries differ from {project}/expected_order.txt")
        if verify_bytes:
            for name in names:
                check(archive.read(name) == (project / name).read_bytes(),
                      f"{path}: {name} does not unpack to the file's bytes")


# How lumo's ZIP writer is run in a collect row: its pool as it sizes itself,
# forced to one thread (LUMO_ZIP_WORKERS=1, a knob for this benchmark), or
# every program of the row pinned to the first processor.
MODES = {
    "pool": ({}, ()),
    "one thread": ({"LUMO_ZIP_WORKERS": "1"}, ()),
    "taskset -c 0": ({}, ("taskset", "-c", "0")),
}


# As collect/zip_writer.hpp and collect/zip_entry_pool.hpp size the pool.
BLOCKED_ABOVE, PIECE, THREADED_INPUT = 48 * 1024, 64 * 1024, 24 * 1024


def pool_size(sizes, mode):
    """The workers lumo starts for files of these sizes: a file above 48 KB
    is one work item for each of its pieces (two halves up to 128 KB, pieces
    of 64 KB beyond), any other one item; none besides lumo's own thread
    while the input outside its largest work item is below 24 KB, else one
    per usable processor, at most 8 and at most one per work item."""
    if mode != "pool":
        return 1
    items, largest_item = 0, 0
    for size in sizes:
        if size <= BLOCKED_ABOVE:
            piece, count = size, 1
        else:
            piece = PIECE if size > 2 * PIECE else (size + 1) // 2
            count = -(-size // piece)
        items += count
        largest_item = max(largest_item, piece)
    if sum(sizes) - largest_item < THREADED_INPUT:
        return 1
    return max(1, min(8, len(os.sched_getaffinity(0)), items))


def collect_row(install, limit, project, root_sheet, repeat, verify_bytes, mode="pool"):
    env, prefix = MODES[mode]
    names = expected_order(project)
    scratch = install.scratch
    (scratch / "names.txt").write_text("\n".join(names) + "\n")
    (scratch / "paths.txt").write_text("".join(f"{project / n}\n" for n in names))
    # XDG_RUNTIME_DIR is left out of the environment: the folder lies below TMPDIR.
    archive = install.tmp / f"brivanel-{os.geteuid()}" / f"{pathlib.Path(root_sheet).stem}.zip"
    zip_out = scratch / "zip.zip"

    def run_zip():
        zip_out.unlink(missing_ok=True)  # zip would update an existing archive
        return timed([*prefix, "zip", "-q", "-6", "-X", zip_out, "-@"], project,
                     stdin=scratch / "names.txt", scratch=scratch)

    seven_out = scratch / "7zip.zip"

    def run_7zip():
        seven_out.unlink(missing_ok=True)
        return timed([*prefix, "7zz", "a", "-bd", "-bso0", "-tzip", "-mmt=on", "-mx=5", seven_out,
                      f"@{scratch / 'names.txt'}"], project, scratch=scratch)

    runners = {
        "lumo": lambda: install.run("--collect", project, root_sheet, env=env, prefix=prefix),
        "zip": run_zip,
        "7zip": run_7zip,
        "limit": lambda: timed([*prefix, limit, scratch / "paths.txt", scratch / "limit.out"],
                               project, scratch=scratch),
    }
    if install.baseline:
        runners["baseline"] = lambda: install.run("--collect", project, root_sheet, env=env,
                                                  prefix=prefix, exe=install.baseline)
    got, ratio = rounds(runners, repeat)
    # The baseline ran last and wrote the same archive: run lumo once more
    # so that the archive checked is lumo's own.
    install.run("--collect", project, root_sheet, env=env, prefix=prefix)
    check_archive(archive, project, verify_bytes)
    sizes = [(project / n).stat().st_size for n in names]
    return {
        "sheets": len(names) - 2, "entries": len(names), "bytes_in": sum(sizes),
        "largest": max(sizes), "sizes": sizes, "archive": archive.stat().st_size,
        "zip_size": zip_out.stat().st_size, "7zip_size": seven_out.stat().st_size,
        "limit_size": (scratch / "limit.out").stat().st_size,
        "to_limit": ratio("lumo", "limit"), "to_zip": ratio("lumo", "zip"),
        "to_7zip": ratio("lumo", "7zip"),
        "to_baseline": ratio("lumo", "baseline") if install.baseline else None, **{
            f"{name}_{key}": value for name, (s, r) in got.items()
            for key, value in (("s", s), ("rss", r))
        },
    }


def load_staging_standin():
    sys.path.insert(0, str(REPO / "tests" / "peers" / "staging_standin"))
    import staging_standin as standin

    class RawUpload:
        """The request as received, without the stand-in's multipart parse:
        parsing 50 MB with the email package takes the server seconds, the
        same for every client, and would hide the clients' difference. The
        body is checked after the timed run instead."""

        def __init__(self, method, path, headers, body):
            self.method, self.path, self.headers, self.body = method, path, headers, body

    standin.Upload = RawUpload
    return standin


def check_upload(upload, archive_bytes, fields):
    body = upload.body
    at = body.find(archive_bytes[:4096])
    check(at > 0 and body[at:at + len(archive_bytes)] == archive_bytes,
          "the upload's body does not carry the archive")
    head = body[:at]
    check(b'name="schematic"; filename="upload.zip"' in head, "no schematic file part")
    for name, value in fields.items():
        check(f'name="{name}"\r\n\r\n{value}\r\n'.encode() in head, f"no {name} part")


def upload_row(install, standin, certs, port, archive, repeat):
    archive_bytes = archive.read_bytes()
    url = f"https://localhost:{port}/stage"
    with standin.StagingStandin(certs, port) as server:
        def one(cmd):
            server.uploads.clear()
            result = cmd()
            check(len(server.uploads) == 1, "the stand-in did not get one upload")
            check_upload(server.uploads[0], archive_bytes, {"lang": "en"})
            server.uploads.clear()
            return result

        got, ratio = rounds({
            "lumo": lambda: one(lambda: install.run("--stage", archive)),
            "curl": lambda: one(lambda: timed(
                ["curl", "-sS", "-o", "/dev/null", "-F", "lang=en",
                 "-F", f"schematic=@{archive};type=application/zip", url],
                install.work, install.env, scratch=install.scratch)),
        }, repeat)
    return {"bytes": len(archive_bytes), "lumo_s": got["lumo"][0], "lumo_rss": got["lumo"][1],
            "to_curl": ratio("lumo", "curl"),
            "curl_s": got["curl"][0], "curl_rss": got["curl"][1]}


def interactive_row(install, standin, certs, port, kicad_standin, repeat):
    project = install.root / "amp"
    shutil.copytree(REPO / "examples" / "amp", project)
    settings = install.config / "kicad" / "10.0" / "kicad.json"
    settings.parent.mkdir(parents=True)
    settings.write_text(json.dumps({"meta": {"filename": "kicad.json", "version": 2},
                                    "open_projects": [str(project / "amp.kicad_pro")]}))
    user = install.config / "Brivanel" / "lumo_user.json"
    user.parent.mkdir(parents=True)
    user.write_text('{\n  "email": "bench@example.test",\n  "accepted": true\n}\n')

    runs = repeat + 1
    document = {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "amp.kicad_sch",
                "project": {"name": "amp", "path": str(project)}}
    script = install.scratch / "kicad_script.json"
    script.write_text(json.dumps({"replies": [{"status": 1, "documents": [document]},
                                              {"status": 1}] * runs}))
    kicad = subprocess.Popen(
        [kicad_standin, "--listen", "tcp://127.0.0.1:0", "--script", script, "--record",
         install.scratch / "kicad_record.jsonl", "--idle-seconds", "60"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = kicad.stdout.readline().decode().strip()
        check(line.startswith("listening "), f"kicad_standin did not start: {line!r}")
        env = {"KICAD_API_SOCKET": line[len("listening "):], "KICAD_API_TOKEN": "bench"}
        page = "https://staging.example.test/session/42"
        with standin.StagingStandin(certs, port) as server:
            def one():
                record = install.opened
                before = len(record.read_text().splitlines()) if record.exists() else 0
                result = install.run(env=env)
                opened = record.read_text().splitlines()
                check(len(opened) == before + 1 and opened[-1] == page,
                      "the interactive run did not open the browser on the staged page")
                check(len(server.uploads) == 1, "the interactive run did not upload once")
                server.uploads.clear()
                return result

            got, _ = rounds({"lumo": one}, repeat)
    finally:
        kicad.terminate()
        kicad.wait(10)
    return {"lumo_s": got["lumo"][0], "lumo_rss": got["lumo"][1]}


def ms(seconds):
    if seconds < 0.1:
        return f"{seconds * 1000:.1f} ms"
    return f"{seconds * 1000:.0f} ms" if seconds < 1 else f"{seconds:.2f} s"


def mb(kib_or_bytes, kib=False):
    value = kib_or_bytes * 1024 if kib else kib_or_bytes
    return f"{value / 1e3:.0f} KB" if value < 1e6 else f"{value / 1e6:.1f} MB"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lumo", required=True, type=pathlib.Path)
    parser.add_argument("--limit", required=True, type=pathlib.Path)
    parser.add_argument("--kicad-standin", type=pathlib.Path)
    parser.add_argument("--baseline", type=pathlib.Path,
                        help="another lumo to time beside it on the collect rows")
    parser.add_argument("--data", required=True, type=pathlib.Path)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--certs", required=True, type=pathlib.Path)
    parser.add_argument("--port", type=int, default=18460)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--only", default="collect,walk,upload,interactive",
                        help="comma-separated benchmarks to run")
    args = parser.parse_args()
    only = args.only.split(",")

    load_at_start = os.getloadavg()
    install = Install(args.work, args.lumo, args.baseline)
    rows, goals, notes = [], [], []

    def goal(text, met):
        goals.append(f"- {'met' if met else 'MISSED'}: {text}")

    def progress(text):
        print(text, file=sys.stderr, flush=True)

    wrong = []

    def section(name, run):
        """Runs one benchmark; a wrong result is reported and the others go on."""
        if name not in only:
            return
        try:
            run()
        except WrongResult as error:
            wrong.append(f"- WRONG RESULT in {name}: {error}")

    # lumo/zip targets of the collect rows, run with lumo's pool as it sizes itself.
    zip_targets = {"large": 0.18, "demos": 0.33, "single_50k": 1.1, "single_300k": 0.7,
                   "single_3m": 0.4, "five_200k": 0.3}

    def collect():
        projects = [("large", "large.kicad_sch", "generated project", True),
                    ("demos", "demos.kicad_sch", "KiCad's demo sheets", True),
                    ("single_50k", "single_50k.kicad_sch", "one sheet", True),
                    ("single_300k", "single_300k.kicad_sch", "one sheet", True),
                    ("single_3m", "single_3m.kicad_sch", "one sheet", True),
                    ("five_200k", "five.kicad_sch", "five sheets", True)]
        for folder, root_sheet, label, verify in projects:
            if not (args.data / folder).is_dir():
                goals.append(f"- not run: collect, {label} (no input {args.data / folder})")
                continue
            # The shapes of one or a few sheets run with the pool alone.
            modes = MODES if folder in ("large", "demos") else ["pool"]
            for mode in modes:
                progress(f"collect: {label} ({folder}), {mode}")
                c = collect_row(install, args.limit, args.data / folder, root_sheet, args.repeat,
                                verify, mode)
                workers = pool_size(c["sizes"], mode)
                budget = c["archive"] + (workers + 1) * c["largest"] + 16e6
                pool = f", {workers} workers" if mode == "pool" else ""
                # Against the limit shared out among the workers where there are
                # several entries; against the one-thread limit otherwise.
                sharing = min(workers, c["entries"] - 2) if c["entries"] > 3 else 1
                to_limit = f"{c['to_limit'] * sharing:.2f}" + (
                    f" x limit/{sharing}" if sharing > 1 else "")
                rows.append([
                    f"collect, {label}: {c['sheets']} sheet{'s' if c['sheets'] != 1 else ''}, "
                    f"{mb(c['bytes_in'])} (largest "
                    f"{mb(c['largest'])}); {mode}{pool}",
                    ms(c["lumo_s"]), ms(c["zip_s"]), ms(c["7zip_s"]), ms(c["limit_s"]),
                    f"{c['to_zip']:.2f}", f"{c['to_7zip']:.2f}", to_limit,
                    f"{c['to_baseline']:.2f}" if c["to_baseline"] is not None else "-",
                    f"{mb(c['lumo_rss'], True)} (bound {mb(budget)}); "
                    f"zip {mb(c['zip_rss'], True)}; 7-Zip {mb(c['7zip_rss'], True)}"])
                what = f"collect, {label} ({folder}), {mode}"
                if mode == "pool" and folder in zip_targets:
                    goal(f"{what}: at most {zip_targets[folder]}x zip: {c['to_zip']:.2f}x",
                         c["to_zip"] <= zip_targets[folder])
                if folder == "large" and mode == "pool":
                    goal(f"{what}: at most 1.3 x limit/{sharing}: {to_limit}",
                         c["to_limit"] * sharing <= 1.3)
                if c["to_baseline"] is not None and (folder != "large" or mode != "pool"):
                    goal(f"{what}: no slower than the baseline (at most 1.05x): "
                         f"{c['to_baseline']:.2f}x", c["to_baseline"] <= 1.05)
                goal(f"{what}: peak RSS {mb(c['lumo_rss'], True)} at most archive + "
                     f"({workers} + 1) x largest file + 16 MB = {mb(budget)}",
                     c["lumo_rss"] * 1024 <= budget)
            notes.append(f"archive sizes, {label} ({folder}): lumo {mb(c['archive'])}, zip "
                         f"{mb(c['zip_size'])}, 7-Zip {mb(c['7zip_size'])}, limit "
                         f"{mb(c['limit_size'])} (the raw streams alone)")

    section("collect", collect)

    def walk():
        previous = None
        for n in (1000, 10000, 50000):
            progress(f"walk: {n} sheets")
            w = collect_row(install, args.limit, args.data / f"walk_{n}", "top.kicad_sch",
                            args.repeat, verify_bytes=False)
            scaling = ""
            if previous:
                factor = (w["lumo_s"] / previous[1]) ** (1 / math.log2(n / previous[0]))
                scaling = f" ({factor:.2f}x per doubling)"
                goal(f"walk {previous[0]} -> {n} sheets: {factor:.2f}x per doubling of sheets "
                     f"(at most 2.2x)", factor <= 2.2)
            rows.append([f"walk, {w['sheets']} sheets, {mb(w['bytes_in'])}",
                         ms(w["lumo_s"]) + scaling, ms(w["zip_s"]), ms(w["7zip_s"]),
                         ms(w["limit_s"]), f"{w['to_zip']:.2f}", f"{w['to_7zip']:.2f}",
                         f"{w['to_limit']:.2f}", "-",
                         f"{mb(w['lumo_rss'], True)}; zip {mb(w['zip_rss'], True)}"])
            previous = (n, w["lumo_s"])

    section("walk", walk)

    standin = None
    if "upload" in only or "interactive" in only:
        standin = load_staging_standin()
        standin.make_certificates(args.certs)

    def upload():
        progress("upload: 50 MB archive")
        u = upload_row(install, standin, args.certs, args.port,
                       args.data / "upload" / "upload.zip", args.repeat)
        rows.append([f"upload, {mb(u['bytes'])} archive, HTTPS to localhost; zip column: "
                     f"curl -F", ms(u["lumo_s"]), ms(u["curl_s"]), "-", "-",
                     f"{u['to_curl']:.2f}", "-", "-", "-",
                     f"{mb(u['lumo_rss'], True)}; curl {mb(u['curl_rss'], True)}"])
        goal(f"upload at most 1.1x curl: {u['to_curl']:.2f}x", u["to_curl"] <= 1.1)

    section("upload", upload)

    def interactive():
        if args.kicad_standin and args.kicad_standin.exists():
            progress("interactive run: example project")
            i = interactive_row(install, standin, args.certs, args.port, args.kicad_standin,
                                args.repeat)
            rows.append(["interactive run, examples/amp, stored e-mail", f"{i['lumo_s'] * 1000:.1f} ms",
                         "-", "-", "-", "-", "-", "-", "-", mb(i["lumo_rss"], True)])
            goal(f"interactive run at most 25 ms: {i['lumo_s'] * 1000:.1f} ms",
                 i["lumo_s"] <= 0.025)
        else:
            goals.append("- not run: interactive run (the KiCad stand-in was not built)")

    section("interactive", interactive)

    head = ["input", "lumo", "zip", "7-Zip", "limit", "lumo/zip", "lumo/7-Zip", "lumo/limit",
            "lumo/baseline", "peak RSS (lumo; others)"]
    print(f"\n{len(os.sched_getaffinity(0))} cores (nproc); whole processes, wall time: the "
          f"median of {args.repeat} runs after a warm-up, the programs taking turns; each ratio "
          f"is the median of the ratios within a turn; load average (1, 5, 15 min) "
          f"{' '.join(f'{x:.1f}' for x in load_at_start)} at the start, "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())} at the end\n")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print("\n".join(notes + goals + wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
