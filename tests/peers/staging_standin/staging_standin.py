"""A stand-in for the service's staging endpoint: HTTPS on 127.0.0.1 with a
certificate from the test CA (make_certs.sh), the multipart body parsed with
the standard email package, and replies taken from a script.

    with StagingStandin(cert_dir, port) as server:
        server.reply(url_reply("https://example.test/p/1"), status_reply(500, {"error": "x"}))
        ... run lumo ...
        upload = server.uploads[0]
"""
import email.parser
import email.policy
import http.server
import json
import pathlib
import socket
import socketserver
import ssl
import subprocess
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_URL = "https://staging.example.test/session/42"


def make_certificates(cert_dir):
    """Makes (or reuses) the test certificates and installs the test CA."""
    subprocess.run(["sh", str(HERE / "make_certs.sh"), str(cert_dir)], check=True)
    return pathlib.Path(cert_dir)


# Replies. Each is a small dict the handler acts on.
def url_reply(url=DEFAULT_URL):
    return status_reply(200, {"url": url})


def status_reply(status, obj):
    return raw_reply(status, json.dumps(obj).encode(), "application/json")


def raw_reply(status, body, content_type="text/plain"):
    return {"status": status, "body": body, "content_type": content_type}


def redirect_reply(status, location):
    """A redirect to `location`, with a JSON body a client must not take for
    the page."""
    reply = status_reply(status, {"url": "https://staging.example.test/not-the-page"})
    reply["headers"] = {"Location": location}
    return reply


def closed_reply():
    """Reads the request, then closes the connection without a reply."""
    return {"close": True}


class Part:
    def __init__(self, name, filename, content_type, payload, raw_headers):
        self.name = name
        self.filename = filename
        self.content_type = content_type
        self.payload = payload
        self.raw_headers = raw_headers


class Upload:
    """One request as the stand-in saw it."""

    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body
        self.content_type = headers.get("Content-Type", "")
        self.boundary = ""
        self.parts = []
        self.defects = []
        self._parse()

    def _parse(self):
        head = f"Content-Type: {self.content_type}\r\nMIME-Version: 1.0\r\n\r\n".encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + self.body)
        self.boundary = message.get_boundary() or ""
        self.defects = list(message.defects)
        if not message.is_multipart():
            return
        for part in message.iter_parts():
            self.defects += part.defects
            self.parts.append(
                Part(
                    part.get_param("name", header="content-disposition"),
                    part.get_filename(),
                    part.get_content_type(),
                    part.get_payload(decode=True),
                    list(part.items()),
                )
            )

    @property
    def names(self):
        return [p.name for p in self.parts]

    def field(self, name):
        """The text of a form field; None when the body has no such part."""
        for part in self.parts:
            if part.name == name and part.filename is None:
                return part.payload.decode("utf-8")
        return None

    @property
    def file(self):
        files = [p for p in self.parts if p.filename is not None]
        assert len(files) == 1, f"expected one file part, got {len(files)}"
        return files[0]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        standin = self.server.standin
        length = int(self.headers.get("Content-Length", "0"))
        read_rate, reply_delay = standin._pacing()
        body = self._read_body(length, read_rate)
        if body is None:
            standin._count_broken_upload()
            self.close_connection = True
            return
        standin._record(Upload("POST", self.path, dict(self.headers.items()), body))
        reply = standin._next_reply()
        if reply_delay:
            time.sleep(reply_delay)
        self.close_connection = True
        if reply.get("close"):
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        try:
            self.send_response(reply["status"])
            self.send_header("Content-Type", reply["content_type"])
            self.send_header("Content-Length", str(len(reply["body"])))
            self.send_header("Connection", "close")
            for name, value in reply.get("headers", {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(reply["body"])
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client may stop reading a long reply

    do_GET = do_POST

    def _read_body(self, length, read_rate):
        """The body. Unpaced, what arrived (a short body is kept for the
        tests that look at it); paced, read at most `read_rate` bytes a
        second, and None when the client goes away before it is all in."""
        if not read_rate:
            return self.rfile.read(length)
        # Pieces of a tenth of a second, each read when its time has come, so
        # the rate holds however the client's writes are cut.
        piece = max(1, read_rate // 10)
        body = bytearray()
        start = time.monotonic()
        standin = self.server.standin
        standin.receiving = (0, length)
        try:
            while len(body) < length:
                due = start + len(body) / read_rate
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                chunk = self.rfile.read(min(piece, length - len(body)))
                if not chunk:
                    return None
                body += chunk
                standin.receiving = (len(body), length)
        except (OSError, ssl.SSLError):
            return None
        return bytes(body)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        sock, address = self.socket.accept()
        self.standin._count_connection()
        return sock, address

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, in the connection's own thread, so a
        # client that refuses the certificate cannot stall the server.
        request.settimeout(30)
        try:
            tls = self.standin.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.standin._record_handshake_failure(error)
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()

    def handle_error(self, request, client_address):
        pass


class StagingStandin:
    def __init__(self, cert_dir, port, cert="localhost"):
        self.cert_dir = pathlib.Path(cert_dir)
        self.port = port
        self.uploads = []
        self.connections = 0
        self.handshake_failures = []
        self.broken_uploads = 0
        # Of the paced body being read: (bytes read so far, its length).
        self.receiving = (0, 0)
        self._read_rate = 0
        self._reply_delay = 0
        self._script = []
        self._lock = threading.Lock()
        self.use_cert(cert)
        self._server = None
        self._thread = None

    def use_cert(self, name):
        """Serves "localhost", "otherhost" (another host name, trusted CA) or
        "untrusted" (localhost from an unknown CA) from the next connection on."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert_dir / f"{name}.crt", self.cert_dir / f"{name}.key")
        self.context = context

    def reply(self, *replies):
        """Queues replies for the next requests; once the queue is empty every
        request gets url_reply()."""
        with self._lock:
            self._script.extend(replies)

    def pace(self, read_rate=0, reply_delay=0):
        """From the next request on: reads bodies at `read_rate` bytes a
        second (0: as fast as they come) and answers `reply_delay` seconds
        after the body is in. Once paced, later connections keep the small
        window of a paced one (see _size_window)."""
        with self._lock:
            self._read_rate = read_rate
            self._reply_delay = reply_delay
        self._size_window()

    def _size_window(self):
        # Paced, the connection is made like one over a real network: a
        # small receive window and segments of Ethernet size (loopback's are
        # 64 KiB, and the client's send buffer grows with them, far past what
        # has been read here), so what the client counts as sent is close to
        # what the stand-in has read. Set on the listening socket: a
        # connection takes both from there when it is made. An unpaced
        # stand-in never sets them: a receive buffer set by hand, even to
        # its default size, is no longer sized by the kernel as the
        # transfer grows, and every upload would be slower.
        if self._server and self._read_rate:
            listener = self._server.socket
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            listener.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1400)

    def start(self):
        self._server = _Server(("127.0.0.1", self.port), _Handler)
        self._server.standin = self
        self._size_window()
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(10)
            self._server = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _record(self, upload):
        with self._lock:
            self.uploads.append(upload)

    def _next_reply(self):
        with self._lock:
            return self._script.pop(0) if self._script else url_reply()

    def _pacing(self):
        with self._lock:
            return self._read_rate, self._reply_delay

    def _count_broken_upload(self):
        with self._lock:
            self.broken_uploads += 1

    def _count_connection(self):
        with self._lock:
            self.connections += 1

    def _record_handshake_failure(self, error):
        with self._lock:
            self.handshake_failures.append(error)
