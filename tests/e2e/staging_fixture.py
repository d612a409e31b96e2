"""Pytest fixtures for the staging stand-in (tests/peers/staging_standin).

    from staging_fixture import staging, staging_certs  # noqa: F401

`staging` is a running stand-in on 127.0.0.1:LUMO_TEST_PORT, the port of the
service host built into the program under test, fresh for every test; a test
that wants nothing listening there simply does not take it. The test CA is
made once per session in LUMO_CERTS (reused when .ci/run made it already)
and put into the system store (root needed)."""
import os
import pathlib
import socket
import ssl
import struct
import sys
import threading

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


class ResettingServer:
    """Takes the TLS connection and the request's head, then resets the
    connection (RST) while the body is on its way."""

    def __init__(self, certs, port):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certs / "localhost.crt", certs / "localhost.key")
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.heads = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            try:
                tls = self.context.wrap_socket(conn, server_side=True)
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = tls.recv(4096)
                    if not chunk:
                        break
                    head += chunk
                self.heads.append(head)
                tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                tls.close()
            except (OSError, ssl.SSLError):
                conn.close()

    def close(self):
        # Wakes the accept that waits in the thread; a bare close would not.
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
