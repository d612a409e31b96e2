"""Where the suites find what they run. .ci/run sets these; a developer can
point them at any build."""
import os
import pathlib

REPO = pathlib.Path(__file__).resolve().parents[3]


def _path(name, default=None):
    value = os.environ.get(name)
    if value:
        return pathlib.Path(value).resolve()
    return default


NATIVE_BUILD = _path("LUMO_BUILD", REPO / "build" / "native")
WIN_BUILD = _path("LUMO_WIN_BUILD", REPO / "build" / "win")
LUMO_BIN = _path("LUMO_BIN", NATIVE_BUILD / "lumo")
# The window module the program loads from its own folder.
DESKTOP_MODULE = LUMO_BIN.with_name("lumo-desktop.so")
LUMO_EXE = _path("LUMO_EXE", WIN_BUILD / "lumo.exe")
NNG_DLL = _path("LUMO_NNG_DLL", WIN_BUILD / "nng" / "nng.dll")
ZLIB_DLL = _path("LUMO_ZLIB_DLL", pathlib.Path("/usr/x86_64-w64-mingw32/lib/zlib1.dll"))
TEST_PORT = int(os.environ.get("LUMO_TEST_PORT", "18443"))
ARTIFACTS = _path("LUMO_ARTIFACTS", REPO / "build" / "e2e-artifacts")
I18N = REPO / "i18n"


def release_config():
    """The lumo.json that ships with the program."""
    for candidate in (REPO / "lumo.json", REPO / "resources" / "lumo.json"):
        if candidate.exists():
            return candidate.read_text(encoding="utf-8")
    return '{\n  "stage_path": "/stage"\n}\n'
