"""HTTPS servers on 127.0.0.1 for the pinning tests: the service's genuine key, a certificate of
that key under another name, and a man in the middle who presents his own end certificate with
the genuine certificate appended as if it were its issuer.

Certificates are made with the openssl command in a temporary folder."""

import base64
import hashlib
import http.server
import os
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading


def _openssl(*args, stdin=None):
    return subprocess.run(["openssl", *args], input=stdin, check=True, capture_output=True).stdout


class Pki:
    """The key material of one test: the genuine service certificate, a control certificate with
    the same key and another host name, and the forged chain."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorl-pki-")
        p = self.path
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        # The service: its self-signed certificate is public, its key is not.
        _openssl("req", "-x509", *ec, "-keyout", p("genuine.key"), "-out", p("genuine.pem"), "-days", "2",
                 "-subj", "/CN=quorl-service", "-addext", "subjectAltName=IP:127.0.0.1")
        # The same key under a name that is not the server's: pinning ignores names.
        _openssl("req", "-x509", "-new", "-key", p("genuine.key"), "-out", p("control.pem"), "-days", "2",
                 "-subj", "/CN=other.invalid", "-addext", "subjectAltName=DNS:other.invalid")
        # The man in the middle: a key of his own and an issuer that bears the genuine
        # certificate's name and key identifier, so that the chain he presents (his end
        # certificate, then the genuine one) looks linked.
        ski = _openssl("x509", "-in", p("genuine.pem"), "-noout", "-ext", "subjectKeyIdentifier").decode()
        ski = ski.strip().splitlines()[-1].strip()
        _openssl("req", "-x509", *ec, "-keyout", p("fake-issuer.key"), "-out", p("fake-issuer.pem"), "-days", "2",
                 "-subj", "/CN=quorl-service", "-addext", "subjectKeyIdentifier=" + ski)
        _openssl("req", "-new", *ec, "-keyout", p("attacker.key"), "-out", p("attacker.csr"), "-subj", "/CN=127.0.0.1")
        with open(p("attacker.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nauthorityKeyIdentifier=keyid\n")
        _openssl("x509", "-req", "-in", p("attacker.csr"), "-CA", p("fake-issuer.pem"), "-CAkey", p("fake-issuer.key"),
                 "-CAcreateserial", "-out", p("attacker.pem"), "-days", "2", "-extfile", p("attacker.ext"))
        with open(p("forged-chain.pem"), "w") as out:
            for name in ("attacker.pem", "genuine.pem"):
                with open(p(name)) as f:
                    out.write(f.read())
        self.pin = self.pin_of(p("genuine.pem"))
        self.attacker_pin = self.pin_of(p("attacker.pem"))

    def path(self, name):
        return os.path.join(self.dir, name)

    @staticmethod
    def pin_of(cert_pem_path):
        pub = _openssl("x509", "-in", cert_pem_path, "-noout", "-pubkey")
        spki = _openssl("pkey", "-pubin", "-outform", "DER", stdin=pub)
        return base64.b64encode(hashlib.sha256(spki).digest()).decode()

    def context(self, name):
        """A server context presenting `name`: "genuine", "control" or "forged"."""
        cert, key = {"genuine": ("genuine.pem", "genuine.key"), "control": ("control.pem", "genuine.key"),
                     "forged": ("forged-chain.pem", "attacker.key")}[name]
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.path(cert), self.path(key))
        return ctx

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class TrustedCa:
    """A private certification authority that the web engine trusts as the machine's users' own
    would be: added to the NSS store of the test home ($HOME/.pki/nssdb), where Chromium on Linux
    looks. Its certificates make pages of other sites on other loopback addresses (127.0.0.2, ...)
    that the engine accepts by its own check, without the program's pins. `remove()` takes it out
    of the store again."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quorl-ca-")
        self.nickname = "quorl-test-ca-" + os.path.basename(self.dir)
        self.nssdb = os.path.join(os.environ["HOME"], ".pki", "nssdb")
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", self.path("ca.key"), "-out", self.path("ca.pem"), "-days", "2",
                 "-subj", "/CN=Quorl Test CA " + os.path.basename(self.dir),
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        if not os.path.exists(os.path.join(self.nssdb, "cert9.db")):
            os.makedirs(self.nssdb, mode=0o700, exist_ok=True)
            subprocess.run(["certutil", "-N", "-d", "sql:" + self.nssdb, "--empty-password"], check=True,
                           capture_output=True)
        subprocess.run(["certutil", "-A", "-d", "sql:" + self.nssdb, "-n", self.nickname, "-t", "C,,",
                        "-i", self.path("ca.pem")], check=True, capture_output=True)
        self._issued = {}

    def path(self, name):
        return os.path.join(self.dir, name)

    def issue(self, host):
        """(certificate path, key path) of a new key for `host` (an IP address or a DNS name)."""
        if host not in self._issued:
            kind = "IP" if host.replace(".", "").isdigit() or ":" in host else "DNS"
            cert, key, csr, ext = (self.path(host + suffix) for suffix in (".pem", ".key", ".csr", ".ext"))
            _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                     "-keyout", key, "-out", csr, "-subj", "/CN=" + host)
            with open(ext, "w") as f:
                f.write("subjectAltName=%s:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % (kind, host))
            _openssl("x509", "-req", "-in", csr, "-CA", self.path("ca.pem"), "-CAkey", self.path("ca.key"),
                     "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext)
            self._issued[host] = (cert, key)
        return self._issued[host]

    def pin_of(self, host):
        return Pki.pin_of(self.issue(host)[0])

    def context(self, host):
        """A server context presenting this CA's certificate for `host`."""
        cert, key = self.issue(host)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        return ctx

    def remove(self):
        subprocess.run(["certutil", "-D", "-d", "sql:" + self.nssdb, "-n", self.nickname], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


class StaticFile:
    """A page answer read from the file `path`, served as `content_type`."""

    def __init__(self, path, content_type="text/javascript; charset=utf-8"):
        self.path = path
        self.content_type = content_type


class Script:
    """A page answer: the JavaScript `source`, which the browser may keep for `max_age` seconds
    (without it, nothing, like every other answer)."""

    def __init__(self, source, max_age=None):
        self.source = source
        self.max_age = max_age


class Answer:
    """A page answer of any kind: the bytes or text `body` as `content_type`, with the extra
    response `headers` ({name: value or [values]}), for a request of any method."""

    def __init__(self, body, content_type="text/html; charset=utf-8", headers=None):
        self.body = body.encode() if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = headers or {}


def websocket_accept(key):
    """The Sec-WebSocket-Accept value that answers a handshake's Sec-WebSocket-Key `key` (bytes)."""
    return base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())


class TlsRequestHandler(http.server.BaseHTTPRequestHandler):
    """A request handler on a connection that TlsHttpServer wrapped without its handshake: the
    handshake runs in the connection's own thread, so a client that stalls in it holds up no other."""

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            self.request.do_handshake()
            super().handle()
        except OSError:
            pass  # a client that refused the key or gave up


class TlsHttpServer(http.server.ThreadingHTTPServer):
    """A threading HTTPS server; connection_context() gives the context for a connection as it arrives."""
    daemon_threads = True

    def connection_context(self):
        raise NotImplementedError

    def get_request(self):
        sock, addr = super().get_request()
        return self.connection_context().wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr


class _Handler(TlsRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 10

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.do_GET(self.rfile.read(length) if length else b"")

    def do_GET(self, body=None):
        server = self.server.owner
        path = self.path.split("?")[0]
        server._seen(path, self, body)
        cache = "no-store"
        extra = {}
        if path == "/api/me":
            # The probe's question, answered like the service's API. A man in the middle who
            # relays the probe to the real service takes over the connections after it.
            if server.forge_after_probe:
                server.take_over()
            code, headers, body = 401, {"Content-Type": "application/json"}, b'{"error":"unauthorized"}'
        elif path == "/rtc" and server.rtc_port:
            self._relay_to_rtc(server.rtc_port)
            return
        elif path in server.redirects:
            code, headers, body = 302, {"Location": server.redirects[path]}, b""
        elif path in server.pages and isinstance(server.pages[path], StaticFile):
            page = server.pages[path]
            with open(page.path, "rb") as f:
                code, headers, body = 200, {"Content-Type": page.content_type}, f.read()
        elif path in server.pages and isinstance(server.pages[path], Answer):
            answer = server.pages[path]
            code, headers, body = 200, {"Content-Type": answer.content_type}, answer.body
            extra = answer.headers
        elif path in server.pages and isinstance(server.pages[path], Script):
            script = server.pages[path]
            code, headers, body = 200, {"Content-Type": "text/javascript; charset=utf-8"}, script.source.encode()
            if script.max_age:
                cache = "max-age=%d" % script.max_age
        elif path in server.pages:
            code, headers, body = 200, {"Content-Type": "text/html; charset=utf-8"}, server.pages[path].encode()
        else:
            code, headers, body = 404, {}, b"not found"
        self.send_response(code)
        for k, v in headers.items():
            self.send_header(k, v)
        for k, values in extra.items():
            for v in values if isinstance(values, list) else [values]:
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", cache)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def _relay_to_rtc(self, port):
        """Hands the request (a WebSocket upgrade) to the TLS server on `port` and relays both
        ways until either side closes, as a front end in front of the media server does."""
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        upstream = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=10))
        head = self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items()) + "\r\n"
        upstream.sendall(head.encode("latin-1"))
        self.close_connection = True
        client = self.connection
        client.settimeout(60)
        upstream.settimeout(60)
        peers = {client: upstream, upstream: client}
        try:
            while True:
                ready = [s for s in peers if s.pending()] or select.select(list(peers), [], [], 60)[0]
                if not ready:
                    return
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    peers[s].sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class _Server(TlsHttpServer):
    def connection_context(self):
        # Each connection is wrapped when it arrives, with the certificate presented at that time.
        return self.owner.context()


class TlsPageServer:
    """Serves `pages` ({path: html, StaticFile or Script}) and `redirects` ({path: url}) over HTTPS on 127.0.0.1,
    presenting the certificate named by `presenting` ("genuine", "control" or "forged"). With
    `forge_after_probe` it presents the genuine certificate until the program's server probe has
    asked its question, and from then on the forged chain, or, when `forge_after_probe` is a
    TrustedCa, that CA's certificate of another key for the served address (a chain the machine
    trusts). With `rtc_port`, requests for /rtc are
    relayed to the TLS server on that port (the test media server). `pki` may also be a TrustedCa,
    with `presenting` the host its certificate names; `host` is the loopback address served on."""

    def __init__(self, pki, presenting, pages=None, redirects=None, forge_after_probe=False, rtc_port=None,
                 host="127.0.0.1"):
        self.pki = pki
        self.rtc_port = rtc_port
        self.presenting = presenting
        self._genuine = (pki, presenting)
        self.pages = pages or {}
        self.redirects = redirects or {}
        self.forge_after_probe = forge_after_probe
        self.host = host
        self._lock = threading.Lock()
        self._received = []
        self.httpd = _Server((host, 0), _Handler)
        self.httpd.owner = self
        self.port = self.httpd.server_address[1]
        self.origin = "https://%s:%d" % (host, self.port)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def context(self):
        """A server context for a connection that arrives now."""
        with self._lock:
            pki, presenting = self.pki, self.presenting
        return pki.context(presenting)

    def take_over(self):
        """The man in the middle answers the connections from now on."""
        with self._lock:
            if isinstance(self.forge_after_probe, TrustedCa):
                self.pki, self.presenting = self.forge_after_probe, self.host
            else:
                self.presenting = "forged"

    def rearm(self):
        """With `forge_after_probe`: the genuine certificate again, until the next probe has asked."""
        with self._lock:
            self.pki, self.presenting = self._genuine

    def _seen(self, path, handler, body):
        headers = {k.lower(): v for k, v in handler.headers.items()}
        with self._lock:
            self._received.append({"method": handler.command, "path": path, "headers": headers, "body": body})

    @property
    def requests(self):
        """The paths asked for over connections that got as far as a request, in order."""
        with self._lock:
            return [r["path"] for r in self._received]

    def received(self, path):
        """The requests for `path` so far, in order: each its method, headers (names in lower case) and body
        (bytes, for a POST)."""
        with self._lock:
            return [r for r in self._received if r["path"] == path]

    def url(self, path):
        return self.origin + path

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
