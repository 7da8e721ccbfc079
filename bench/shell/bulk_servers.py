"""HTTPS and WebSocket servers on loopback for the relay's throughput bench, fast enough that the
program, not the server, sets the pace: a bulk answer is written from one prepared buffer in
large writes (OpenSSL encrypts them without the interpreter in between), and a WebSocket's bulk
messages are prepared frames written the same way.

Each server answers:
  /            the service's page (title "service")
  /api/me      the program's server probe, answered like the service's API
  /bulk?bytes=N  N bytes of application/octet-stream, open to every origin (CORS)
  /ws          a WebSocket: a text message "bulk N S" is answered with N bytes in binary
               messages of S bytes each; any other message is sent back as it came (round trips).
"""

import os
import socket
import ssl
import struct
import threading
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "system"))

from tls_peers import TlsHttpServer, TlsRequestHandler, websocket_accept  # noqa: E402

SERVICE_PAGE = b"""<!doctype html><meta charset="utf-8"><title>service</title><body>service"""
# The bulk answer's writes: large enough that a write is a long run of TLS records.
CHUNK = bytes(range(256)) * (4 * 1024)  # 1 MiB


class _Handler(TlsRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/ws" and self.headers.get("Upgrade", "").lower() == "websocket":
            self._websocket()
            return
        if url.path == "/bulk":
            self._bulk(int(urllib.parse.parse_qs(url.query).get("bytes", ["0"])[0]))
            return
        if url.path == "/api/me":
            code, kind, body = 401, "application/json", b'{"error":"unauthorized"}'
        elif url.path == "/":
            code, kind, body = 200, "text/html; charset=utf-8", SERVICE_PAGE
        else:
            code, kind, body = 404, "text/plain", b"not found"
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def _bulk(self, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        view = memoryview(CHUNK)
        left = size
        while left > 0:
            n = min(left, len(CHUNK))
            self.connection.sendall(view[:n])
            left -= n

    def _websocket(self):
        accept = websocket_accept(self.headers["Sec-WebSocket-Key"].encode())
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept.decode())
        self.end_headers()
        self.close_connection = True
        sock = self.connection
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        reader = self.rfile
        try:
            while True:
                opcode, payload = _read_frame(reader)
                if opcode is None or opcode == 0x8:
                    return
                if opcode == 0x9:
                    sock.sendall(_frame(0xA, payload))
                    continue
                words = payload.split()
                if opcode == 0x1 and len(words) == 3 and words[0] == b"bulk":
                    _send_bulk(sock, int(words[1]), int(words[2]))
                else:
                    sock.sendall(_frame(opcode, payload))
        except OSError:
            pass


def _read_exact(reader, n):
    data = reader.read(n)
    return data if data is not None and len(data) == n else None


def _read_frame(reader):
    """(opcode, payload) of the client's next frame (masked, unfragmented), or (None, None) at the end."""
    head = _read_exact(reader, 2)
    if head is None:
        return None, None
    opcode, length = head[0] & 0x0F, head[1] & 0x7F
    if length == 126:
        length = struct.unpack("!H", _read_exact(reader, 2) or b"\0\0")[0]
    elif length == 127:
        length = struct.unpack("!Q", _read_exact(reader, 8) or b"\0" * 8)[0]
    mask = _read_exact(reader, 4) if head[1] & 0x80 else b"\0\0\0\0"
    payload = _read_exact(reader, length) if length else b""
    if mask is None or payload is None:
        return None, None
    key = int.from_bytes((mask * (length // 4 + 1))[:length], "big") if length else 0
    return opcode, (int.from_bytes(payload, "big") ^ key).to_bytes(length, "big") if length else b""


def _frame(opcode, payload):
    n = len(payload)
    if n < 126:
        head = struct.pack("!BB", 0x80 | opcode, n)
    elif n < 65536:
        head = struct.pack("!BBH", 0x80 | opcode, 126, n)
    else:
        head = struct.pack("!BBQ", 0x80 | opcode, 127, n)
    return head + payload


def _send_bulk(sock, total, size):
    """`total` bytes in binary messages of `size` bytes (the last one shorter), each frame one write."""
    payload = (CHUNK * (size // len(CHUNK) + 1))[:size]
    whole = _frame(0x2, payload)
    left = total
    while left >= size:
        sock.sendall(whole)
        left -= size
    if left:
        sock.sendall(_frame(0x2, payload[:left]))


class _Server(TlsHttpServer):
    request_queue_size = 64

    def connection_context(self):
        return self.context


class BulkServer:
    """The server on `host` (a loopback address) with the certificate and key at the given paths."""

    def __init__(self, cert, key, host="127.0.0.1"):
        self.httpd = _Server((host, 0), _Handler)
        self.httpd.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.httpd.context.load_cert_chain(cert, key)
        self.port = self.httpd.server_address[1]
        self.origin = "https://%s:%d" % (host, self.port)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path, scheme="https"):
        return scheme + self.origin[len("https"):] + path

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
