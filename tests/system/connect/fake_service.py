"""A stand-in for one endpoint of the service, for system tests of the real program.

It serves HTTPS on 127.0.0.1 (or another address it is given) with a fresh self-signed key of
its own:
  GET  /api/me      401 with a JSON "error", as the program's server probe expects of the API;
                    200 while the API is switched off (the probe then counts the endpoint
                    offline)
  GET  /            the test web client (page.html), whose `qtest.call(name, args)` calls a
                    command of the program and reports what it saw to POST /__report
  POST /__api?state=down|up
                    switches the API off or on (the page can do it itself)
After the first probe the service can change for the worse (`after_probe`): "gone" stops
listening before the probe's reply is sent, "rekey" serves every later connection with a new key.
Every request is logged (time, path, user agent, Host line), and every report is kept in order.

Run alone (python3 fake_service.py NAME) it prints its URL and pin and serves until stopped.
"""

import base64
import hashlib
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import parse_qs, urlparse

HERE = os.path.dirname(os.path.abspath(__file__))


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body, ctype="application/json"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        service = self.server.service
        url = urlparse(self.path)
        service._log(url.path, self.headers.get("User-Agent", ""), self.headers.get("Host", ""))
        if url.path == "/api/me":
            service._after_probe()
            if service.api_up:
                self._send(401, '{"error":"unauthorized"}')
            else:
                self._send(200, '{"user":null}')
        elif url.path in ("/", "/index.html"):
            with open(os.path.join(HERE, "page.html"), "rb") as f:
                self._send(200, f.read(), "text/html; charset=utf-8")
        else:
            self._send(404, '{"error":"not found"}')

    def do_POST(self):
        service = self.server.service
        url = urlparse(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        service._log(url.path, self.headers.get("User-Agent", ""), self.headers.get("Host", ""))
        if url.path == "/__report":
            try:
                service._report(json.loads(body.decode("utf-8")))
            except ValueError:
                service._report({"bad_report": body.decode("utf-8", "replace")})
            self._send(200, "{}")
        elif url.path == "/__api":
            service.api_up = parse_qs(url.query).get("state", ["up"])[0] != "down"
            self._send(200, "{}")
        else:
            self._send(404, '{"error":"not found"}')


class _Server6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


class FakeService:
    """One fake endpoint server; `pin` is the pin of its key, `url` its base address. By default
    it makes a key of its own and listens on a free port of 127.0.0.1; `key_files` (certificate,
    key), `port` and `address` (IPv4 or IPv6) give it fixed ones instead."""

    def __init__(self, name, port=0, key_files=None, address="127.0.0.1"):
        self.name = name
        self.address = address
        self.api_up = True
        self._lock = threading.Lock()
        self._requests = []  # (monotonic time, path, user agent, Host line)
        self._reports = []
        self.dir = tempfile.mkdtemp(prefix="quorl-fake-service-")
        if key_files:
            cert, key = key_files
        else:
            cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
            self._new_key(cert, key)
        pem = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-pubkey"], check=True,
                             capture_output=True).stdout
        spki = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pem, check=True,
                              capture_output=True).stdout
        digest = hashlib.sha256(spki).digest()
        self.pin = base64.b64encode(digest).decode()
        self.fingerprint = ":".join("%02X" % b for b in digest)
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(cert, key)
        self.after_probe = None
        self._listen(port)
        self.port = self.httpd.server_address[1]
        self.url = "https://%s:%d" % ("[%s]" % address if ":" in address else address, self.port)

    def _listen(self, port):
        server = _Server6 if ":" in self.address else http.server.ThreadingHTTPServer
        self.httpd = server((self.address, port), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.service = self
        self.httpd.socket = self.ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def come_back(self):
        """Listens again on the same port after "gone"."""
        self._listen(self.port)

    def _new_key(self, cert, key):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + self.name,
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)

    def _after_probe(self):
        change, self.after_probe = self.after_probe, None
        if change == "gone":
            # Nothing accepts connections any more once the prober has its answer.
            self.httpd.shutdown()
            self.httpd.socket.close()
        elif change == "rekey":
            cert, key = os.path.join(self.dir, "cert2.pem"), os.path.join(self.dir, "key2.pem")
            self._new_key(cert, key)
            self.ctx.load_cert_chain(cert, key)

    def _log(self, path, agent, host=""):
        with self._lock:
            self._requests.append((time.monotonic(), path, agent, host))

    def _report(self, obj):
        with self._lock:
            self._reports.append(obj)

    def requests(self, path=None):
        """(time, path, user agent, Host line) of every request so far, or only of `path`."""
        with self._lock:
            return [r for r in self._requests if path is None or r[1] == path]

    def reports(self):
        with self._lock:
            return list(self._reports)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        subprocess.run(["rm", "-rf", self.dir])


if __name__ == "__main__":
    s = FakeService(sys.argv[1] if len(sys.argv) > 1 else "fake")
    print("URL %s\nPIN %s" % (s.url, s.pin), flush=True)
    try:
        s.thread.join()
    except KeyboardInterrupt:
        s.close()
