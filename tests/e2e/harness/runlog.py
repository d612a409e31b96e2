"""Reading lumo_log.txt: entries are "[hh:mm:ss] " + text + "\r\n", and an
entry's text may itself span lines."""
import pathlib
import re

STAMP = re.compile(rb"\[(\d\d):(\d\d):(\d\d)\] ")


def entries(raw):
    """The texts of the entries in a log's bytes, decoded as UTF-8. An entry
    starts with a time stamp at the start of the file or after "\r\n"."""
    starts = [m.start() for m in STAMP.finditer(raw) if m.start() == 0 or raw[m.start() - 2:m.start()] == b"\r\n"]
    texts = []
    for i, start in enumerate(starts):
        end = starts[i + 1] if i + 1 < len(starts) else len(raw)
        chunk = raw[start + 11:end]
        assert chunk.endswith(b"\r\n"), f"entry not ended by CR LF: {chunk[-20:]!r}"
        texts.append(chunk[:-2].decode("utf-8", errors="replace"))
    return texts


def read(folder):
    path = pathlib.Path(folder) / "lumo_log.txt"
    return entries(path.read_bytes()) if path.is_file() else []


def results(texts):
    """The report texts of the RESULT blocks among entries."""
    out = []
    for text in texts:
        if text.startswith("RESULT:\r\n"):
            assert text.endswith("\r\n----"), text[-40:]
            out.append(text[len("RESULT:\r\n"):-len("\r\n----")])
    return out


LIBRARY = re.compile(r"[\w.-]+ loaded from ")
DIAGNOSTICS = "diagnostics:\r\n"


def diagnostics(texts):
    """The diagnostic lines of --verbose: an entry of their own after the
    interactive run's outcome, or the end of a test mode's one entry (before
    its closing "----" when it has one); [] without them."""
    lines = []
    for text in texts:
        if text.startswith(DIAGNOSTICS):
            assert text.endswith("\r\n----"), text[-40:]
            lines += text[len(DIAGNOSTICS):-len("\r\n----")].split("\r\n")
        elif "\r\n" + DIAGNOSTICS in text:
            tail = text.split("\r\n" + DIAGNOSTICS, 1)[1]
            lines += tail.removesuffix("\r\n----").split("\r\n")
    return lines


def without_diagnostics(text):
    """A test mode's entry as it reads without --verbose."""
    head, found, tail = text.partition("\r\n" + DIAGNOSTICS)
    return head + ("\r\n----" if found and tail.endswith("\r\n----") else "")


def libraries(texts):
    """The diagnostic lines that name where a run-time library came from."""
    return [line for line in diagnostics(texts) if LIBRARY.match(line)]


def only_entry(result):
    """A mode's one entry: without --verbose a run writes nothing else."""
    assert len(result.log) == 1, result.log
    return result.log[0]


def quoted(value):
    """A value from a project as the report lists it: in double quotes, with
    backslash and double quote escaped."""
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
