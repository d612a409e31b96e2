"""Fixtures shared by the end-to-end suites."""
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from harness import locations  # noqa: E402
from harness.native import NativeInstall  # noqa: E402

_wine_session = None
_desktop = None


@pytest.fixture
def native(tmp_path):
    """The Linux program installed below KiCad/10.0/bin in a throw-away tree."""
    assert locations.LUMO_BIN.exists(), f"no native build at {locations.LUMO_BIN}"
    return NativeInstall(tmp_path / "lumo")


@pytest.fixture(scope="session")
def x_server():
    """One X server for the Linux program's GTK windows (harness/desktop.py)."""
    global _desktop
    from harness.desktop import Desktop
    _desktop = Desktop()
    yield _desktop
    _desktop.close()
    _desktop = None


@pytest.fixture
def desktop(x_server):
    """The X server for one test: what the test started is ended after it."""
    yield x_server
    x_server.stop_programs()


@pytest.fixture(scope="session")
def wine_session():
    global _wine_session
    from harness.wine import WineSession
    assert locations.LUMO_EXE.exists(), f"no Windows build at {locations.LUMO_EXE}"
    _wine_session = WineSession()
    yield _wine_session
    _wine_session.close()
    _wine_session = None


@pytest.fixture
def wine(wine_session, request):
    """lumo.exe freshly installed as C:\\Program Files\\KiCad\\10.0\\bin\\lumo.exe."""
    from harness.wine import WineInstall
    return WineInstall(wine_session, work_name=request.node.name[:60])


@pytest.fixture(scope="session")
def nng_dll():
    """nng.dll built from Debian's nng source with MinGW (cached)."""
    if not locations.NNG_DLL.exists():
        subprocess.run(["bash", str(locations.REPO / "tests" / "peers" / "build_nng_dll.sh"),
                        str(locations.NNG_DLL.parent)], check=True, timeout=600)
    return locations.NNG_DLL


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" and report.failed:
        name = "".join(c if c.isalnum() or c in "-_." else "_" for c in item.nodeid)
        if _wine_session is not None:
            _wine_session.screenshot(locations.ARTIFACTS / f"{name}.png")
            if _wine_session.runs:
                report.sections.append(("Wine runs", "\n\n".join(_wine_session.runs)))
            server = _wine_session.server_log.read_text(errors="replace")
            if server:
                report.sections.append(("wineserver", server[-4000:]))
        if _desktop is not None and "desktop" in item.fixturenames:
            locations.ARTIFACTS.mkdir(parents=True, exist_ok=True)
            subprocess.run(["import", "-display", _desktop.display, "-window", "root",
                            str(locations.ARTIFACTS / f"{name}.png")], capture_output=True,
                           timeout=30)

from staging_fixture import staging, staging_certs  # noqa: E402,F401
