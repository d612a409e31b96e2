"""Pytest fixtures for the staging stand-in (tests/peers/staging_standin).

    from staging_fixture import staging, staging_certs  # noqa: F401

`staging` is a running stand-in on 127.0.0.1:LUMO_TEST_PORT, the port of the
service host built into the program under test, fresh for every test; a test
that wants nothing listening there simply does not take it. The test CA is
made once per session in LUMO_CERTS (reused when .ci/run made it already)
and put into the system store (root needed)."""
import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "peers" / "staging_standin"))
import staging_standin  # noqa: E402

TEST_PORT = int(os.environ.get("LUMO_TEST_PORT", "18443"))
CERT_DIR = pathlib.Path(os.environ.get("LUMO_CERTS", "/var/tmp/lumo-staging-certs"))


@pytest.fixture(scope="session")
def staging_certs():
    return staging_standin.make_certificates(CERT_DIR)


@pytest.fixture
def staging(staging_certs):
    with staging_standin.StagingStandin(staging_certs, TEST_PORT) as server:
        yield server
