"""Certificate pinning in the window, on the real program: only the key of the end certificate a
server presents counts. A man in the middle who sends his own end certificate followed by the
service's genuine (public) certificate is never let in, whether the page goes to him itself, the
start page connects to him, or the service's page is redirected to him; the pinned key under
another host name is let in."""

import unittest

from quorl_driver import QuorlTestCase
from tls_peers import Pki, TlsPageServer

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""
ATTACKER_PAGE = """<!doctype html><meta charset="utf-8"><title>attacker</title><body>attacker</body>"""


class PinnedWindow(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.pki = Pki()
        self.addCleanup(self.pki.remove)

    def server(self, presenting, **kwargs):
        s = TlsPageServer(self.pki, presenting, **kwargs)
        self.addCleanup(s.close)
        return s

    def start_pinned(self, endpoints=None):
        return self.start(endpoints=endpoints, env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin})

    def assert_never_loaded(self, q, attacker):
        """The window ended its load of the attacker's URL on WebKit's failure page for an
        unacceptable certificate, not on his page, and no request ever reached him."""
        outcome = q.wait_for("""
            if (document.readyState !== 'complete' || !document.body) return null;
            if (location.href === %r) return document.title === 'attacker' ? 'loaded' : 'other page';
            return location.href === 'about:blank' && /TLS certificate/.test(document.body.innerText)
                ? 'refused' : null;""" % attacker.url("/"), timeout=40, what="the end of the load of the attacker")
        self.assertEqual(outcome, "refused")
        self.assertNotEqual(q.eval("return document.title;"), "attacker")
        self.assertNotIn("/", attacker.requests)

    def test_a_forged_chain_is_refused_and_the_pinned_key_under_another_name_is_let_in(self):
        attacker = self.server("forged", pages={"/": ATTACKER_PAGE})
        control = self.server("control", pages={"/": SERVICE_PAGE})
        q = self.start_pinned()
        q.wait_loaded()

        q.navigate(attacker.url("/"))
        self.assert_never_loaded(q, attacker)

        # The pinned key whose certificate names another host is the service all the same.
        q.navigate(control.url("/"))
        q.wait_for("return location.origin === %r && document.title === 'service'" % control.origin, timeout=40)
        self.assertNotIn("/", attacker.requests)

    def test_connect_does_not_let_in_a_forged_chain_after_a_genuine_probe(self):
        # The man in the middle relays the probe to the real service and answers the window's
        # own connections himself.
        mitm = self.server("genuine", pages={"/": ATTACKER_PAGE}, forge_after_probe=True)
        q = self.start_pinned(endpoints="mitm=%s#pin" % mitm.origin)
        self.assert_never_loaded(q, mitm)
        self.assertIn("/api/me", mitm.requests)  # the probe found the genuine key

    def test_a_redirect_from_the_service_to_a_forged_chain_is_refused(self):
        attacker = self.server("forged", pages={"/": ATTACKER_PAGE})
        service = self.server("genuine", pages={"/": SERVICE_PAGE}, redirects={"/go": attacker.url("/")})
        q = self.start_pinned(endpoints="svc=%s#pin" % service.origin)
        q.wait_for("return location.origin === %r && document.title === 'service'" % service.origin, timeout=40)

        q.navigate(service.url("/go"))
        self.assert_never_loaded(q, attacker)
        self.assertIn("/go", service.requests)


if __name__ == "__main__":
    unittest.main()
