"""Web servers on 127.0.0.1 for the system tests: plain HTTP pages of a foreign origin, and an
HTTPS "service endpoint" with a self-signed key that answers the probe like the service's API."""

import base64
import hashlib
import http.server
import os
import ssl
import subprocess
import tempfile
import threading


class Attachment:
    """A page answer that asks the browser to save it: the bytes `body` as the file `name`."""

    def __init__(self, name, body):
        self.name = name
        self.body = body


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 10  # a silent client never holds a thread for long


    def do_GET(self):
        path = self.path.split("?")[0]
        self.server.requests.append(path)
        if path == "/api/me":
            body = b'{"error":"unauthorized"}'
            self.send_response(401)
            self.send_header("Content-Type", "application/json")
        elif path in self.server.pages:
            page = self.server.pages[path]
            if isinstance(page, Attachment):
                body = page.body
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="%s"' % page.name)
            else:
                body = page.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
        else:
            body = b"not found"
            self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            # The TLS handshake runs here, in the connection's own thread: done in accept() it
            # would let one stalled client stop the whole server.
            if isinstance(self.request, ssl.SSLSocket):
                self.request.do_handshake()
            super().handle()
        except OSError:
            pass  # a client that gave up (a refused key, a closed connection)


class PageServer:
    """Serves `pages` ({path: html or Attachment}) on 127.0.0.1; with `tls` over HTTPS with a fresh
    key, or with the key of the PageServer `same_key_as`."""

    def __init__(self, pages, tls=False, same_key_as=None):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.pages = pages
        self.httpd.requests = []  # paths asked for, in order
        self.pin = None
        self.dir = tempfile.mkdtemp(prefix="quorl-pages-")
        if same_key_as is not None:
            tls = True
            self.cert, self.key, self.pin = same_key_as.cert, same_key_as.key, same_key_as.pin
        elif tls:
            self.cert, self.key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-keyout", self.key, "-out", self.cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
            der = subprocess.run(["openssl", "x509", "-in", self.cert, "-noout", "-pubkey"], check=True,
                                 capture_output=True).stdout
            spki = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=der, check=True,
                                  capture_output=True).stdout
            self.pin = base64.b64encode(hashlib.sha256(spki).digest()).decode()
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(self.cert, self.key)
            self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True, do_handshake_on_connect=False)
        self.port = self.httpd.server_address[1]
        self.origin = "%s://127.0.0.1:%d" % ("https" if tls else "http", self.port)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def requests(self):
        return list(self.httpd.requests)

    def url(self, path):
        return self.origin + path

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        subprocess.run(["rm", "-rf", self.dir])
