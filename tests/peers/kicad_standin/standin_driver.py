"""Runs the KiCad stand-in (the kicad_standin program built beside this file)
for a test: a script of replies in, the records of what lumo sent out.

A reply is a dict in the JSON form of kicad_standin.Reply, for example
    {"status": 1, "documents": [{"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": "/p/a.kicad_sch"}]}
    {"kind": "SILENCE"}      never answers
    {"kind": "EMPTY"}        a message of zero bytes
    {"kind": "RAW", "raw": base64}
    {"kind": "OVERSIZE", "size": n, "status": 1, ...}
    {"status": 1, "truncate_by": 3}
"""
import json
import pathlib
import subprocess

GET_OPEN_DOCUMENTS = "type.googleapis.com/kiapi.common.commands.GetOpenDocuments"
SAVE_DOCUMENT = "type.googleapis.com/kiapi.common.commands.SaveDocument"


def schematic(file_name):
    return {"type": "DOCUMENT_TYPE_SCHEMATIC", "file_name": file_name,
            "project": {"name": "amp", "path": "/home/ann/amp"}}


def project_document(name, path):
    """A schematic named by its sheet path and its project, without a file
    name, as KiCad may list it."""
    return {"type": "DOCUMENT_TYPE_SCHEMATIC",
            "sheet_path": {"path": [{"value": "6a2f3c1e-0000-4000-8000-000000000001"}]},
            "project": {"name": name, "path": path}}


class KicadStandin:
    def __init__(self, program, replies, folder, url="tcp://127.0.0.1:0", idle_seconds=120,
                 user=None):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        script = self.folder / "script.json"
        script.write_text(json.dumps({"replies": list(replies)}))
        self.record_file = self.folder / "record.jsonl"
        self.process = subprocess.Popen(
            [str(program), "--listen", url, "--script", str(script), "--record",
             str(self.record_file), "--idle-seconds", str(idle_seconds)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, user=user)
        line = self.process.stdout.readline().decode().strip()
        if not line.startswith("listening "):
            self.process.kill()
            raise RuntimeError(f"kicad_standin did not start: {line!r} "
                               f"{self.process.stderr.read().decode()!r}")
        self.url = line[len("listening "):]

    @property
    def port(self):
        return int(self.url.rsplit(":", 1)[1])

    def records(self):
        """One dict per request received, in order."""
        if not self.record_file.exists():
            return []
        return [json.loads(line) for line in self.record_file.read_text().splitlines() if line]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
