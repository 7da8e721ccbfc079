"""Links on the real program. The window has no address bar, so it stays on the service: an
address of another site, and anything that asks for a new window, goes to the desktop's default
web browser (a recording stand-in registered in the test's XDG folders); other schemes go nowhere;
frames inside a page go where their page sends them."""

import json
import os
import time
import unittest

from fake_browser import FakeBrowser
from page_servers import PageServer
from quorl_driver import QuorlTestCase, free_port, wait_until
from tls_peers import TlsPageServer, TrustedCa

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title>
<style>a, button {{ display: block; margin: 6px; padding: 10px; font-size: 16px; }}</style>
<a id="external" href="{other}/story.html">story</a>
<a id="blank" target="_blank" href="{other}/blank.html">blank</a>
<button id="open" onclick="window.open('{other}/opened.html')">open</button>
<a id="mail" href="mailto:someone@example.org">mail</a>
<a id="file" href="file:///etc/hostname">file</a>
<a id="inside" href="/second.html">second</a>
<script>window.__mark = Math.random();</script>"""

SECOND_PAGE = """<!doctype html><meta charset="utf-8"><title>second</title><body>second"""

# A page of another site that tries five times to send the window's top document away without any
# action of the user, then tells its parent page that it has.
FRAME_BUSTER = """<!doctype html><meta charset="utf-8"><body>framed
<script>for (let i = 0; i < 5; i++) {{ try {{ top.location = {target!r} + i; }} catch (e) {{}} }}
parent.postMessage('tried', '*');</script>"""

# A page of another site that goes back in the window's history without any action of the user.
GOING_BACK = """<!doctype html><meta charset="utf-8"><body>going back
<script>history.back(); history.go(-1); parent.postMessage('tried', '*');</script>"""

OTHER_PAGE = """<!doctype html><meta charset="utf-8"><title>other</title><body>other site
<script>parent.postMessage(location.href, '*');</script>"""


class Links(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.user_mask = os.umask(0o022)
        os.umask(self.user_mask)
        self.browser = FakeBrowser(self.folders)
        self.other = PageServer({p: OTHER_PAGE for p in ["/story.html", "/blank.html", "/opened.html",
                                                         "/script.html", "/framed.html", "/moved.html"]})
        self.addCleanup(self.other.close)

    def test_the_window_stays_on_the_service_and_other_sites_open_in_the_browser(self):
        other = self.other.origin
        service = PageServer({"/": SERVICE_PAGE.format(other=other), "/second.html": SECOND_PAGE}, tls=True)
        self.addCleanup(service.close)
        q = self.start(endpoints="local=%s#pin" % service.origin, env={"QUORL_DESKTOP_TEST_PINS": service.pin})
        q.wait_for("return location.href === %r && !!window.__mark" % service.url("/"), timeout=40,
                   what="the service page")
        mark = q.eval("return window.__mark;")

        def still_on_the_service():
            self.assertEqual(q.eval("return [location.href, window.__mark];"), [service.url("/"), mark])

        # Clicked like a user: a link to another site, one with target="_blank", a window.open().
        for element, path in [("external", "/story.html"), ("blank", "/blank.html"), ("open", "/opened.html")]:
            q.click_element(element)
            self.browser.wait_opened(other + path)
            still_on_the_service()
        # A script sends the window away: the same.
        q.inspector().fire("location.href = %s;" % json.dumps(other + "/script.html"))
        self.browser.wait_opened(other + "/script.html")
        still_on_the_service()
        # Sites that the window cannot ask (a key it does not trust, a server that is down) are
        # handed over all the same, and their failure never replaces the service's page.
        untrusted = PageServer({"/": OTHER_PAGE}, tls=True)
        self.addCleanup(untrusted.close)
        down = "http://127.0.0.1:%d/" % free_port()
        for url in (untrusted.url("/"), down):
            q.navigate(url)
            self.browser.wait_opened(url)
            still_on_the_service()
        self.assertEqual(untrusted.requests, [])

        # Other schemes: nowhere, and no error page instead of the service. (Clicks are handled in
        # order: once the last one has reached the browser, the earlier ones are done.)
        q.click_element("mail")
        q.click_element("file")
        q.click_element("external")
        wait_until(lambda: self.browser.opened().count(other + "/story.html") == 2, what="the second story")
        still_on_the_service()
        self.assertEqual(self.browser.opened(), [other + "/story.html", other + "/blank.html", other + "/opened.html",
                                                 other + "/script.html", untrusted.url("/"), down,
                                                 other + "/story.html"])

        # The service's own pages open in the window.
        q.click_element("inside")
        q.wait_for("return location.href === %r && document.title === 'second'" % service.url("/second.html"))
        self.assertEqual(len(self.browser.opened()), 7)
        # The program keeps its own files private; the browser it starts keeps the user's mask.
        self.assertEqual(set(self.browser.masks()), {"%04o" % self.user_mask})

    def test_the_browser_gets_the_environment_the_program_was_given(self):
        # The program sets the engine's switches (the way to its relay among them), the engine's
        # sandbox and Qt's display platform for itself. A browser built on the same engine that
        # read them would send its traffic to a relay that is not its own and goes with the program.
        service = PageServer({"/": SERVICE_PAGE.format(other=self.other.origin)}, tls=True)
        self.addCleanup(service.close)
        own = ["QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX", "QT_QPA_PLATFORM"]
        self.maxDiff = None
        for given in [dict.fromkeys(own),
                      {"QTWEBENGINE_CHROMIUM_FLAGS": "--disable-smooth-scrolling", "QT_QPA_PLATFORM": "xcb"}]:
            with self.subTest(given=given):
                q = self.start(endpoints="local=%s#pin" % service.origin,
                               env={"QUORL_DESKTOP_TEST_PINS": service.pin, **given})
                try:
                    # The service's page comes through the relay: the engine has its switches.
                    q.wait_for("return location.href === %r" % service.url("/"), timeout=40,
                               what="the service page")
                    opened = len(self.browser.opened())
                    q.click_element("external")
                    wait_until(lambda: len(self.browser.opened()) == opened + 1, what="the browser")
                    seen = self.browser.environments()[-1]
                    self.assertEqual({name: seen.get(name) for name in own}, {name: q.env.get(name) for name in own})
                finally:
                    # One instance at a time: a second start would hand its arguments to the first.
                    q.stop()

    def test_a_foreign_frame_cannot_send_the_window_away_without_the_user(self):
        service = PageServer({"/": '<!doctype html><meta charset="utf-8"><title>service</title>'}, tls=True)
        self.addCleanup(service.close)
        # Another origin that the window can load (the pinned key on another port).
        foreign = PageServer({}, same_key_as=service)
        self.addCleanup(foreign.close)
        other = foreign.origin
        foreign.httpd.pages["/frame.html"] = FRAME_BUSTER.format(target=other + "/hijack.html?")
        q = self.start(endpoints="local=%s#pin" % service.origin, env={"QUORL_DESKTOP_TEST_PINS": service.pin})
        q.wait_for("return location.href === %r && document.title === 'service'" % service.url("/"), timeout=40,
                   what="the service page")
        q.eval("""
            window.__mark = 'kept';
            const tried = new Promise((resolve) => addEventListener('message', resolve, {once: true}));
            const frame = document.createElement('iframe');
            frame.src = %r;
            document.body.appendChild(frame);
            await tried;""" % (other + "/frame.html"), timeout=30)
        # Refused silently: no browser, nothing fetched, and the service's page stays.
        self.assertEqual(q.eval("return [location.href, window.__mark];"), [service.url("/"), "kept"])
        self.assertEqual(self.browser.opened(), [])
        self.assertEqual([p for p in foreign.requests if p.startswith("/hijack")], [])

    def test_a_foreign_frame_cannot_take_the_window_back_through_its_history(self):
        # The window's history holds the start page before the service's page: going back there
        # would connect again and load the web client anew.
        service = PageServer({"/": '<!doctype html><meta charset="utf-8"><title>service</title>'}, tls=True)
        self.addCleanup(service.close)
        ca = TrustedCa()
        self.addCleanup(ca.remove)
        foreign = TlsPageServer(ca, "127.0.0.2", host="127.0.0.2", pages={"/back.html": GOING_BACK})
        self.addCleanup(foreign.close)
        q = self.start(endpoints="local=%s#pin" % service.origin, env={"QUORL_DESKTOP_TEST_PINS": service.pin})
        q.wait_for("return location.href === %r && document.title === 'service'" % service.url("/"), timeout=40,
                   what="the service page")
        q.eval("window.__mark = 'kept';")
        self.assertEqual(service.requests.count("/api/me"), 1)

        # The web client's own history within its document still works.
        self.assertEqual(q.eval("""
            history.pushState({room: 1}, '', '/room/1');
            const popped = new Promise((resolve) => addEventListener('popstate', resolve, {once: true}));
            history.back();
            await popped;
            return [location.pathname, window.__mark];"""), ["/", "kept"])

        q.eval("""
            const tried = new Promise((resolve) => addEventListener('message', resolve, {once: true}));
            const frame = document.createElement('iframe');
            frame.src = %r;
            document.body.appendChild(frame);
            await tried;""" % foreign.url("/back.html"), timeout=30)
        # Nothing happens: the same document stays (for a while after the frame's try, long
        # enough for the start page to load and probe again), and the endpoint is not asked again.
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            self.assertEqual(q.eval("return [location.href, window.__mark];"), [service.url("/"), "kept"])
            time.sleep(0.2)
        self.assertEqual(service.requests.count("/api/me"), 1)

    def test_frames_go_where_their_page_sends_them(self):
        q = self.start()
        q.wait_loaded()
        seen = q.eval("""
            const seen = [];
            addEventListener('message', (e) => seen.push(e.data));
            const frame = document.createElement('iframe');
            frame.src = %s;
            document.body.appendChild(frame);
            while (seen.length < 1) await new Promise((r) => setTimeout(r, 50));
            frame.src = %s;
            while (seen.length < 2) await new Promise((r) => setTimeout(r, 50));
            return seen;""" % (json.dumps(self.other.url("/framed.html")), json.dumps(self.other.url("/moved.html"))),
                      timeout=30)
        self.assertEqual(seen, [self.other.url("/framed.html"), self.other.url("/moved.html")])
        self.assertEqual(q.eval("return location.href;"), "quorl://localhost/index.html")
        self.assertEqual(self.browser.opened(), [])


if __name__ == "__main__":
    unittest.main()
