"""A frame of another site inside the service's page that moves the top document, on the real
program. The move is the engine's alone, never a load that the program makes in the frame's
stead: the service sees the engine's own cross-site request (no SameSite=Strict cookie, the
frame's Referer, a POST with its body), a file it answers with is the frame's download (refused),
and the frame cannot bring the start page or a blank document into the window."""

import time
import unittest
import urllib.parse

from quorl_driver import QuorlTestCase, click, wait_until
from tls_peers import Answer, Pki, TlsPageServer, TrustedCa

SERVICE_PAGE = Answer("""<!doctype html><meta charset="utf-8"><title>service</title><body style="margin:0">""",
                      headers={"Set-Cookie": ["strict=1; Secure; Path=/; SameSite=Strict",
                                              "lax=1; Secure; Path=/; SameSite=Lax"]})
LANDING_PAGE = """<!doctype html><meta charset="utf-8"><title>landing</title><body>landing"""
REPORT = Answer(b"a report of the service\n", "application/octet-stream",
                {"Content-Disposition": 'attachment; filename="report.bin"'})

# The frames of the other site. Each reads the address it moves the top document to from its query.
MOVER = """<!doctype html><script>top.location = new URLSearchParams(location.search).get('to');</script>"""
POSTER = """<!doctype html><body><form method="post" target="_top"><input name="field" value="from the frame">
</form><script>const form = document.forms[0];
form.action = new URLSearchParams(location.search).get('to'); form.submit();</script>"""
CLICKER = """<!doctype html><body style="margin:0"><button id="go" style="width:100vw;height:100vh">go</button>
<script>document.getElementById('go').onclick = () => {
  top.location = new URLSearchParams(location.search).get('to'); parent.postMessage('clicked', '*'); };
parent.postMessage('ready', '*');</script>"""

# How long a move that the window refuses is given to show itself anyway.
SETTLE_SECONDS = 3


class FrameMovesTheTopDocument(QuorlTestCase):
    def setUp(self):
        super().setUp()
        pki = Pki()
        self.addCleanup(pki.remove)
        self.service = TlsPageServer(pki, "genuine", pages={
            "/": SERVICE_PAGE, "/landing": LANDING_PAGE, "/submitted": LANDING_PAGE, "/report.bin": REPORT})
        self.addCleanup(self.service.close)
        # Another site: another loopback address, with a certificate the engine trusts itself.
        ca = TrustedCa()
        self.addCleanup(ca.remove)
        self.other = TlsPageServer(ca, "127.0.0.2", host="127.0.0.2", pages={
            "/mover.html": MOVER, "/poster.html": POSTER, "/clicker.html": CLICKER})
        self.addCleanup(self.other.close)
        self.q = self.start(endpoints="svc=%s#pin" % self.service.origin, env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
        self.on_service_page()

    def on_service_page(self):
        self.q.wait_for("return location.href === %r && document.title === 'service'" % self.service.url("/"),
                        timeout=40, what="the service page")

    def frame(self, page, to, wait=False):
        """Puts in the service page, in place of the last one, a frame of the other site's `page`,
        told to move the top document to `to`. With `wait`, returns the first message that the
        frame posts."""
        src = self.other.url(page) + "?to=" + urllib.parse.quote(to, safe="")
        add = """document.getElementById('foreign')?.remove();
            const frame = document.createElement('iframe');
            frame.id = 'foreign'; frame.src = %r; frame.style = 'width:300px;height:200px;border:0';
            document.body.appendChild(frame);""" % src
        if not wait:
            return self.q.eval(add)
        return self.q.eval("const got = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data),"
                           " {once: true}));" + add + " return await got;")

    def assert_engine_request(self, request):
        """`request` is the engine's own, started by the frame of the other site."""
        headers = request["headers"]
        self.assertEqual(headers.get("sec-fetch-site"), "cross-site", headers)
        self.assertNotIn("sec-fetch-user", headers)
        self.assertTrue(headers.get("referer", "").startswith(self.other.origin + "/"), headers)
        cookies = headers.get("cookie", "")
        self.assertNotIn("strict=1", cookies)
        # The service's other cookie goes with a cross-site move of the top document, not with a post.
        if request["method"] == "GET":
            self.assertIn("lax=1", cookies)

    def test_a_move_without_a_user_action_is_the_engines_cross_site_request(self):
        self.frame("/mover.html", self.service.url("/landing"))
        self.q.wait_for("return document.title === 'landing'", timeout=30, what="the landing page")
        requests = self.service.received("/landing")
        self.assertEqual([r["method"] for r in requests], ["GET"])
        self.assert_engine_request(requests[0])

    def test_a_form_posted_to_the_top_document_stays_a_post_with_its_body(self):
        self.frame("/poster.html", self.service.url("/submitted"))
        self.q.wait_for("return document.title === 'landing'", timeout=30, what="the answer to the form")
        requests = self.service.received("/submitted")
        self.assertEqual([r["method"] for r in requests], ["POST"])
        self.assertEqual(requests[0]["body"], b"field=from+the+frame")
        self.assert_engine_request(requests[0])

    def test_a_move_to_a_file_of_the_service_is_the_frames_download_and_refused(self):
        report = self.service.url("/report.bin")
        self.frame("/mover.html", report)
        wait_until(lambda: "download refused: %s " % report in self.q.output(), timeout=30,
                   what="the download's refusal")
        refusal = next(line for line in self.q.output().splitlines() if line.startswith("download refused: " + report))
        self.assertIn(self.other.origin + "/", refusal)
        # Asked for once, by the engine: the program loaded nothing in the frame's stead.
        requests = self.service.received("/report.bin")
        self.assertEqual(len(requests), 1)
        self.assert_engine_request(requests[0])
        self.assertEqual(self.q.eval("return location.href;"), self.service.url("/"))

    def top_documents(self):
        """The top documents the engine committed since the test enabled its page events."""
        return [e["frame"]["url"] for e in self.q.inspector().received("Page.frameNavigated")
                if not e["frame"].get("parentId")]

    def test_with_a_click_the_frame_leaves_no_local_or_blank_document_in_the_window(self):
        self.q.inspector().send("Page.enable")
        # The start page as the frame would have it (a false warning), the start page itself, and a
        # blank document. The engine brings the last one without asking the window, which then goes
        # to the start page as after a failed load, and from there back to the service.
        for target, refused in (("quorl://localhost/index.html?status=untrusted", True),
                                ("quorl://localhost/", True), ("about:blank", False)):
            with self.subTest(target=target):
                self.assertEqual(self.frame("/clicker.html", target, wait=True), "ready")
                before = len(self.top_documents())
                x, y = self.q.screen_point("foreign")
                click(x, y)
                # Whatever the window does with the frame's move shows within moments.
                time.sleep(SETTLE_SECONDS)
                self.on_service_page()
                committed = self.top_documents()[before:]
                if refused:
                    self.assertEqual(committed, [])
                else:
                    self.assertEqual(committed[0], target)
                    self.assertTrue(committed[1].startswith("quorl://localhost/index.html?status=offline"), committed)
                    self.assertEqual(committed[-1], self.service.url("/"))


if __name__ == "__main__":
    unittest.main()
