"""Pytest fixture for the KiCad stand-in (tests/peers/kicad_standin).

    from kicad_fixture import kicad  # noqa: F401

`kicad(*replies, url=...)` starts a stand-in that answers with `replies` in
order and returns it (see standin_driver.KicadStandin); every stand-in a test
started is stopped after it."""
import pathlib
import socket
import sys

import pytest

from harness import locations

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "peers" / "kicad_standin"))
import standin_driver  # noqa: E402

STANDIN = locations.NATIVE_BUILD / "tests" / "peers" / "kicad_standin" / "kicad_standin"


@pytest.fixture
def kicad(tmp_path):
    assert STANDIN.exists(), f"no KiCad stand-in at {STANDIN} (needs protobuf and libnng-dev)"
    started = []

    def start(*replies, url="tcp://127.0.0.1:0"):
        standin = standin_driver.KicadStandin(STANDIN, replies, tmp_path / f"kicad{len(started)}",
                                              url=url)
        started.append(standin)
        return standin

    yield start
    for standin in started:
        standin.close()


def unused_tcp_url():
    """A loopback URL on which nobody listens (the port was just free)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"tcp://127.0.0.1:{s.getsockname()[1]}"
