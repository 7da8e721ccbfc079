"""A failed load on the real program: a frame of the service's page whose server cannot be reached
shows the engine's error document and fires its load event, as in a browser (a page that waits for
its frame goes on), whether or not the pinned endpoints' relay carries the window's connections;
the top document stays the service's page. A failure of the top document itself, whether the
program or the page started it, brings the start page; a load of the program's own never commits
the engine's error document on the way, not even for a moment (a move that the page started is
the engine's to carry out, and may show it before the start page comes)."""

import unittest

from quorl_driver import OFFLINE_HEADING, QuorlTestCase, free_port, wait_until
from tls_peers import Pki, TlsPageServer

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service"""


class FailedLoads(QuorlTestCase):
    def setUp(self):
        super().setUp()
        # An endpoint's address where nothing listens.
        self.closed = "https://127.0.0.1:%d" % free_port()

    def start_on_service(self):
        """Starts the program on the service's page of a pinned endpoint: the window's connections
        go through the program's relay, which answers an unreachable server with 502."""
        pki = Pki()
        self.addCleanup(pki.remove)
        service = TlsPageServer(pki, "genuine", pages={"/": SERVICE_PAGE})
        self.addCleanup(service.close)
        q = self.start(endpoints="svc=%s#pin,gone=%s#pin" % (service.origin, self.closed),
                       env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
        q.wait_for("return location.href === %r && document.title === 'service'" % service.url("/"),
                   timeout=40, what="the service page")
        return q, service.url("/")

    def start_offline(self):
        """Starts the program on the start page, its only endpoint unpinned and down: no relay, the
        engine connects straight to the server."""
        q = self.start(endpoints="gone=%s" % self.closed)
        q.wait_loaded()
        return q, q.eval("return location.href;")

    def top_documents(self, q):
        return [e["frame"]["url"] for e in q.inspector().received("Page.frameNavigated")
                if not e["frame"].get("parentId")]

    def test_a_frame_of_a_server_that_cannot_be_reached_loads_the_error_document(self):
        for through_relay in (True, False):
            with self.subTest(through_relay=through_relay):
                q, top = self.start_on_service() if through_relay else self.start_offline()
                try:
                    self.check_frame_of_closed_port(q, top)
                finally:
                    q.stop()

    def check_frame_of_closed_port(self, q, top):
        q.inspector().send("Page.enable")
        loaded = q.eval("""
            const frame = document.createElement('iframe');
            const loaded = new Promise((resolve) => frame.addEventListener('load', () => resolve(true)));
            frame.src = %r;
            document.body.appendChild(frame);
            return await Promise.race([loaded, new Promise((r) => setTimeout(() => r(false), 20000))]);"""
                        % (self.closed + "/embed"), timeout=30)
        self.assertTrue(loaded, "the frame's load event")
        # The error document is the frame's alone: the top document stays and commits nothing.
        self.assertEqual(q.eval("return location.href;"), top)
        self.assertEqual(self.top_documents(q), [])

    def test_a_top_document_that_the_page_moves_to_a_server_that_is_down_brings_the_start_page(self):
        q, _ = self.start_on_service()
        q.inspector().send("Page.enable")
        # The page itself moves the top document to the endpoint that is down.
        q.navigate(self.closed + "/")
        q.wait_for("return location.href === 'quorl://localhost/index.html?status=offline' && "
                   "document.getElementById('heading')?.textContent === %r" % OFFLINE_HEADING,
                   timeout=30, what="the offline start page")
        self.assertEqual(self.top_documents(q)[-1], "quorl://localhost/index.html?status=offline")

    def test_a_top_document_that_the_program_loads_and_fails_brings_the_start_page_without_the_error_document(self):
        # A man in the middle lets the probe see the pinned key, then answers the window's own
        # connection with a key that is not pinned: the program's load of the endpoint fails.
        pki = Pki()
        self.addCleanup(pki.remove)
        mitm = TlsPageServer(pki, "genuine", pages={"/": SERVICE_PAGE}, forge_after_probe=True)
        self.addCleanup(mitm.close)
        q = self.start(endpoints="mitm=%s#pin" % mitm.origin, env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
        untrusted = "return location.href === 'quorl://localhost/index.html?status=untrusted' && " \
                    "document.readyState === 'complete' && !!window.quorl"
        q.wait_for(untrusted, timeout=40, what="the untrusted start page")
        # From here on the test sees every document the engine commits; the start page connects again.
        q.inspector().send("Page.enable")
        mitm.rearm()
        q.inspector().fire("quorl.invoke('connect');")
        wait_until(lambda: self.top_documents(q), timeout=40, what="the next top document")
        self.assertEqual(mitm.requests.count("/api/me"), 2)
        self.assertEqual(self.top_documents(q), ["quorl://localhost/index.html?status=untrusted"])
        q.wait_for(untrusted, timeout=40, what="the untrusted start page again")


if __name__ == "__main__":
    unittest.main()
