"""Certificate pinning in the window, on the real program: only the key of the end certificate a
server presents counts. A man in the middle who sends his own end certificate followed by the
service's genuine (public) certificate is never let in, whether he sits at an endpoint's address
that a page goes to, answers the window's connection after relaying the start page's probe (with
that forged chain, or with a certificate of his own key from a CA the machine trusts), or is the
target of the service's redirect; the window never sends him a request (only the start
page's probe asks its one unauthenticated question before comparing keys), and it ends on the
start page saying the server could not be verified. The pinned key under another host name is
let in. A forged chain at another site's address is that site's matter: the address goes to the
browser, like any other site's, and the window stays on the service.

The engine trusts the key of a pinned endpoint's certificate as valid rather than as an accepted
error: the page registers a service worker, and a script the server lets the browser keep is asked
for once over two starts of the program, whatever certificate list the user gave the engine.

Nor do the engine switches the user gives take the window's connections off the program's relay:
with a proxy switch that sends them straight to the server (as a company's administrator sets
them, where an inspection CA is trusted) or a quote left open, which would take the program's own
switches into the user's last argument, a key of a CA the machine trusts still gets no pinned
endpoint's window, the program says once what it left out, and the pinned page loads.

An endpoint whose address goes on with a path is held to the pins at its host and port all the
same, and its page there is the service's: it gets the program's commands and the microphone."""

import base64
import os
import unittest

from fake_browser import FakeBrowser
from quorl_driver import QuorlTestCase
from tls_peers import Pki, Script, TlsPageServer, TrustedCa

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service
<script>window.__mark = Math.random();</script>"""
ATTACKER_PAGE = """<!doctype html><meta charset="utf-8"><title>attacker</title><body>attacker"""

WORKER_PAGE = SERVICE_PAGE + """
<script>navigator.serviceWorker.register('/worker.js').then(
    () => { window.__worker = 'registered'; }, e => { window.__worker = String(e); });</script>"""
# The page's mark comes from a script that may be kept for an hour.
CACHED_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service
<script src="/app.js"></script>"""
APP_SCRIPT = Script("window.__mark = Math.random();", max_age=3600)

# A PAC script that sends every request straight to its server.
DIRECT_PAC = "data:application/x-ns-proxy-autoconfig;base64," + base64.b64encode(
    b'function FindProxyForURL(url, host) { return "DIRECT"; }').decode()
# Engine switches of the user's, each of which sent the window straight to the server.
ENGINE_FLAGS_PAST_THE_RELAY = ["--no-proxy-server", "-proxy-auto-detect", "--proxy-pac-url=" + DIRECT_PAC,
                               '--disable-smooth-scrolling --user-agent="Mozilla/5.0 (X11']

UNTRUSTED_PAGE = "quorl://localhost/index.html?status=untrusted"
UNTRUSTED_HEADING = "Не удаётся проверить сервер"


class PinnedWindow(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.pki = Pki()
        self.addCleanup(self.pki.remove)

    def server(self, presenting, **kwargs):
        s = TlsPageServer(self.pki, presenting, **kwargs)
        self.addCleanup(s.close)
        return s

    def start_pinned(self, endpoints, preferred=None, engine_flags=None, path="", env=None):
        """Starts the program with the pinned `endpoints` ([(id, server)]), each at its server's
        origin followed by `path`."""
        if preferred:
            self.folders.write_settings({"endpoint_pref": preferred})
        env = {"QUORL_DESKTOP_TEST_PINS": self.pki.pin, **(env or {})}
        if engine_flags:
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = " ".join(
                f for f in (os.environ.get("QTWEBENGINE_CHROMIUM_FLAGS"), engine_flags) if f)
        return self.start(endpoints=",".join("%s=%s%s#pin" % (name, s.origin, path) for name, s in endpoints),
                          env=env)

    @staticmethod
    def wait_service(q, server, path="/"):
        q.wait_for("return location.href === %r && document.title === 'service' && !!window.__mark"
                   % server.url(path), timeout=40, what="the service page of " + server.url(path))
        return q.eval("return window.__mark;")

    def assert_refused(self, q, attacker):
        """The window ended on the start page saying the server could not be verified, never on
        the attacker's page, and never asked the attacker for anything."""
        outcome = q.wait_for("""
            if (document.title === 'attacker') return 'loaded';
            const heading = document.getElementById('heading');
            return document.readyState === 'complete' && location.href === %r && heading &&
                heading.textContent === %r ? 'refused' : null;""" % (UNTRUSTED_PAGE, UNTRUSTED_HEADING),
                             timeout=40, what="the untrusted start page")
        self.assertEqual(outcome, "refused")
        self.assert_only_probed(attacker)

    def assert_only_probed(self, attacker):
        """The man in the middle got nothing but the start page's probe, if that: the probe asks
        its one unauthenticated question and compares the key after it; the window never asks."""
        self.assertEqual([r for r in attacker.requests if r != "/api/me"], [])

    def test_a_forged_chain_at_an_endpoint_is_refused_and_the_pinned_key_under_another_name_is_let_in(self):
        service = self.server("genuine", pages={"/": SERVICE_PAGE})
        attacker = self.server("forged", pages={"/": ATTACKER_PAGE})
        control = self.server("control", pages={"/": SERVICE_PAGE})
        q = self.start_pinned([("svc", service), ("mitm", attacker), ("ctl", control)], preferred="svc")
        self.wait_service(q, service)

        # A page goes to the other endpoint whose certificate, of the pinned key, names another
        # host: the service all the same.
        q.navigate(control.url("/"))
        self.wait_service(q, control)

        # A page goes to the endpoint whose address the man in the middle answers (where the probe
        # already found his key unknown).
        q.navigate(attacker.url("/"))
        self.assert_refused(q, attacker)

    def test_connect_does_not_let_in_a_forged_chain_after_a_genuine_probe(self):
        # The man in the middle relays the probe to the real service and answers the window's
        # own connections himself.
        mitm = self.server("genuine", pages={"/": ATTACKER_PAGE}, forge_after_probe=True)
        q = self.start(endpoints="mitm=%s#pin" % mitm.origin, env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin})
        outcome = q.wait_for("""
            if (document.title === 'attacker') return 'loaded';
            return document.readyState === 'complete' && location.href === %r ? 'refused' : null;"""
                             % UNTRUSTED_PAGE, timeout=40, what="the untrusted start page")
        self.assertEqual(outcome, "refused")
        self.assertEqual(mitm.requests, ["/api/me"])  # only the probe, which found the genuine key

    def test_connect_does_not_let_in_a_chain_the_machine_trusts_after_a_genuine_probe(self):
        # The man in the middle relays the probe to the real service, then answers the window's
        # own connections with a certificate of his own key from a CA the machine trusts (as a
        # company's inspection CA would be): the engine's own check accepts it, the pin does not.
        ca = TrustedCa()
        self.addCleanup(ca.remove)
        mitm = self.server("genuine", pages={"/": ATTACKER_PAGE}, forge_after_probe=ca)
        q = self.start(endpoints="mitm=%s#pin" % mitm.origin, env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin})
        self.assert_refused(q, mitm)
        self.assertIn("/api/me", mitm.requests)

    def test_the_users_engine_switches_do_not_take_a_pinned_endpoint_off_the_relay(self):
        ca = TrustedCa()
        self.addCleanup(ca.remove)
        for flags in ENGINE_FLAGS_PAST_THE_RELAY:
            with self.subTest(flags=flags):
                mitm = self.server("genuine", pages={"/": ATTACKER_PAGE}, forge_after_probe=ca)
                q = self.start_pinned([("mitm", mitm)], engine_flags=flags)
                try:
                    self.assert_refused(q, mitm)
                    self.assertIn("/api/me", mitm.requests)
                finally:
                    q.stop()  # the next start is no second instance
                said = [line for line in q.output().splitlines()
                        if line.startswith("quorl: ") and "QTWEBENGINE_CHROMIUM_FLAGS" in line]
                self.assertEqual(len(said), 1, said)
        # The pinned page is let in all the same, its key trusted as valid: through the relay.
        self.assert_worker_registers(engine_flags="--no-proxy-server")

    def test_a_redirect_from_the_service_to_a_forged_chain_is_refused(self):
        browser = FakeBrowser(self.folders)
        elsewhere = self.server("forged", pages={"/": ATTACKER_PAGE})  # another site's address
        attacker = self.server("forged", pages={"/": ATTACKER_PAGE})   # an endpoint's address
        service = self.server("genuine", pages={"/": SERVICE_PAGE},
                              redirects={"/away": elsewhere.url("/"), "/switch": attacker.url("/")})
        q = self.start_pinned([("svc", service), ("mitm", attacker)])
        mark = self.wait_service(q, service)

        # To another site: handed to the browser; the window stays on the service, and the
        # window's refused handshake sent the forged server nothing.
        q.navigate(service.url("/away"))
        browser.wait_opened(elsewhere.url("/"))
        self.assertEqual(q.eval("return [location.href, window.__mark];"), [service.url("/"), mark])
        self.assertEqual(elsewhere.requests, [])

        # To another endpoint's address, answered by the man in the middle: refused.
        q.navigate(service.url("/switch"))
        self.assert_refused(q, attacker)
        self.assertEqual(browser.opened(), [elsewhere.url("/")])
        self.assertEqual(service.requests.count("/switch"), 1)

    def test_an_endpoint_under_a_path_does_not_let_in_a_chain_the_machine_trusts(self):
        ca = TrustedCa()
        self.addCleanup(ca.remove)
        mitm = self.server("genuine", pages={"/app": ATTACKER_PAGE}, forge_after_probe=ca)
        q = self.start_pinned([("mitm", mitm)], path="/app")
        self.assert_refused(q, mitm)
        self.assertIn("/api/me", mitm.requests)

    def test_an_endpoint_under_a_path_shows_its_page_with_the_pinned_key_and_gives_it_the_commands(self):
        # Trusted as valid, as through the relay's termination, not let in as an error.
        q = self.assert_worker_registers(path="/app", env={"QUORL_DESKTOP_TEST_MEDIA": ""})
        info = q.eval("return await quorl.invoke('app_info');")
        self.assertEqual((info["endpoint"], info["pinned"]), ("svc", True))
        self.assertEqual(q.eval("const s = await navigator.mediaDevices.getUserMedia({audio: true});"
                                "return s.getTracks().map((t) => t.label);"), ["Fake Default Audio Input"])

    def assert_worker_registers(self, engine_flags=None, path="", env=None):
        """The page of a pinned endpoint (its address followed by `path`) registers a service
        worker; returns the program."""
        service = self.server("genuine", pages={path or "/": WORKER_PAGE, "/worker.js": Script("")})
        q = self.start_pinned([("svc", service)], engine_flags=engine_flags, path=path, env=env)
        self.wait_service(q, service, path or "/")
        self.assertEqual(q.wait_for("return window.__worker;", timeout=20, what="the service worker"), "registered")
        return q

    def test_a_pinned_endpoints_page_registers_a_service_worker(self):
        self.assert_worker_registers()

    def test_the_users_own_certificate_list_for_the_engine_leaves_the_endpoint_trusted(self):
        self.assert_worker_registers(engine_flags="--ignore-certificate-errors-spki-list=" + self.pki.attacker_pin)

    def test_a_script_the_server_lets_the_browser_keep_is_asked_for_once_over_two_starts(self):
        service = self.server("genuine", pages={"/": CACHED_PAGE, "/app.js": APP_SCRIPT})
        for _ in range(2):
            q = self.start_pinned([("svc", service)])
            self.wait_service(q, service)
            q.stop()
        self.assertEqual(service.requests.count("/"), 2)
        self.assertEqual(service.requests.count("/app.js"), 1)


if __name__ == "__main__":
    unittest.main()
