"""Reading what strace -f -o FILE recorded of a program: which paths its
system calls were given, what its reads returned, where it connected.

Each line is "PID name(arguments) = result"; with -f a call that another
thread interrupts is split into "name(... <unfinished ...>" and
"<... name resumed>...", so the first part carries the path and the second
the data. strace writes strings C-escaped (octal for bytes it does not
print), which is undone here."""
import codecs
import dataclasses
import pathlib
import re

LINE = re.compile(r"^(\d+)\s+(?:<\.\.\. (\w+) resumed>|(\w+)\()")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def decode(escaped):
    """A string as strace printed it, back to text (UTF-8, broken bytes
    replaced)."""
    return codecs.escape_decode(escaped.encode("latin-1"))[0].decode("utf-8", "replace")


@dataclasses.dataclass
class Call:
    pid: int
    name: str
    strings: list  # the quoted arguments (and results) on the line, decoded
    resumed: bool  # the second half of a split call: results only
    line: str


@dataclasses.dataclass
class Trace:
    calls: list

    @classmethod
    def read(cls, path):
        calls = []
        for line in pathlib.Path(path).read_text(errors="replace").splitlines():
            m = LINE.match(line)
            if m:
                calls.append(Call(int(m[1]), m[2] or m[3], [decode(s) for s in STRING.findall(line)],
                                  m[2] is not None, line))
        return cls(calls)

    def paths(self):
        """Every path a call was given: the first string of every call that
        is no read (a readlink's second string is its answer, not a path it
        was given)."""
        return [c.strings[0] for c in self.calls
                if c.name not in ("read", "pread64", "write") and c.strings and not c.resumed]

    def calls_on(self, name, path):
        """The lines of `name` calls given exactly `path`."""
        return [c.line for c in self.calls
                if c.name == name and c.strings and not c.resumed and c.strings[0] == path]

    def link_answers(self):
        """What the readlink calls answered."""
        return [c.strings[-1] for c in self.calls if c.name in ("readlink", "readlinkat")
                and (c.resumed or len(c.strings) >= 2)]

    def read_data(self, after=None):
        """The bytes every read returned, as strace showed them (cut at -s);
        with `after`, only the reads after the first call given that path (a
        sanitizer's runtime reads /proc/self/environ itself before main)."""
        calls = self.calls
        if after is not None:
            first = next(i for i, c in enumerate(calls)
                         if c.strings and not c.resumed and c.strings[0] == after)
            calls = calls[first:]
        return [s for c in calls if c.name in ("read", "pread64") for s in c.strings]

    def connects(self):
        return [c.line for c in self.calls if c.name == "connect"]
