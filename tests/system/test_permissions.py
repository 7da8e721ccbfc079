"""Which page may call which command, on the real program: the start page holds only its own
grants, pages of the service's endpoints everything but `connect`, and pages of any other origin
nothing, also when they call while the window is already leaving them for the start page, and
documents of no origin (sandboxed and data: frames) inside the service's page nothing."""

import json
import time
import unittest

from fake_browser import FakeBrowser
from page_servers import PageServer
from quorl_driver import PageError, QuorlTestCase, wait_until, wm_state

# A page of a foreign origin that tries the bridge and reports to whoever embeds it.
PROBE_PAGE = """<!doctype html><meta charset="utf-8"><body>probe<script>
(async () => {
  const report = {hasQuorl: !!window.quorl};
  for (const [key, call] of [
      ['window_active', () => quorl.invoke('window_active')],
      ['listen', () => quorl.event.listen('window-active', () => {})],
      ['minimize', () => quorl.window.current().minimize()]]) {
    try { report[key] = {ok: await call()}; } catch (e) { report[key] = {error: e}; }
  }
  window.__report = report;
  parent.postMessage(report, '*');
})();
</script>"""

# A foreign page that uses its last moment (pagehide) to call the bridge.
LEAVING_PAGE = """<!doctype html><meta charset="utf-8"><body>leaving<script>
addEventListener('pagehide', () => {
  quorl.window.current().minimize().catch(() => {});
  quorl.invoke('window_active').catch(() => {});
});
</script>"""

ENDPOINT_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""


def acl(name):
    return "Command %s not allowed by ACL" % name


class StartPagePermissions(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.q = self.start()
        self.q.wait_loaded()

    def refusal(self, body):
        with self.assertRaises(PageError) as caught:
            self.q.eval(body)
        return caught.exception.args[0]

    def test_only_the_local_grants(self):
        q = self.q
        self.assertEqual(self.refusal("return await quorl.invoke('app_info');"), acl("app_info"))
        self.assertIsInstance(q.eval("return await quorl.invoke('window_active');"), bool)
        self.assertEqual(q.eval("return await quorl.invoke('snap_layout');"), False)
        for name in ["no_such_command", "save_server", "Window_active", "window_active ", "session_get",
                     "autostart|enable", "notification|notify", "core:window|set_title"]:
            self.assertEqual(self.refusal("return await quorl.invoke(%r);" % name), acl(name))
        # The window queries and controls of the start page.
        self.assertEqual(q.eval("return await quorl.window.current().isDecorated();"), False)
        self.assertEqual(q.eval("return await quorl.window.current().isMaximized();"), False)
        self.assertEqual(q.eval("return await quorl.app.version();"), "0.15.0")

    def test_a_frame_of_another_origin_gets_nothing(self):
        server = PageServer({"/probe.html": PROBE_PAGE})
        self.addCleanup(server.close)
        report = self.q.eval("""
            const got = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
            const frame = document.createElement('iframe');
            frame.src = %r;
            document.body.appendChild(frame);
            return await got;""" % server.url("/probe.html"), timeout=30)
        self.assertEqual(report, {"hasQuorl": True, "window_active": {"error": acl("window_active")},
                                  "listen": {"error": acl("core:event|listen")},
                                  "minimize": {"error": acl("core:window|minimize")}})
        self.assertNotIn("_NET_WM_STATE_HIDDEN", wm_state(self.q.main_window()))


class ForeignPage(QuorlTestCase):
    def test_a_foreign_page_never_becomes_the_windows_page(self):
        server = PageServer({"/probe.html": PROBE_PAGE})
        self.addCleanup(server.close)
        browser = FakeBrowser(self.folders)
        q = self.start()
        q.wait_loaded()
        q.navigate(server.url("/probe.html"))
        browser.wait_opened(server.url("/probe.html"))
        self.assertEqual(q.eval("return location.href;"), "quorl://localhost/index.html")

    def test_a_leaving_foreign_frame_is_judged_as_itself(self):
        # Leaving a foreign page for the start page: the foreign page's last calls are still judged
        # as the foreign page's, though its frame already shows the start page's URL.
        server = PageServer({"/leaving.html": LEAVING_PAGE})
        self.addCleanup(server.close)
        q = self.start()
        q.wait_loaded()
        win = q.main_window()
        q.eval("""
            const frame = document.createElement('iframe');
            const loaded = () => new Promise((resolve) => { frame.onload = resolve; });
            let next = loaded();
            frame.src = %r;
            document.body.appendChild(frame);
            await next;
            next = loaded();
            frame.src = 'quorl://localhost/index.html';
            await next;""" % server.url("/leaving.html"), timeout=30)
        time.sleep(1.0)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", wm_state(win))
        self.assertFalse(q.eval("return await quorl.window.current().isMinimized();"))

    def test_the_start_page_back_from_the_cache_gets_answers_and_events(self):
        q = self.start()
        q.wait_loaded()
        q.eval("window.__pings = []; await quorl.event.listen('ping', (e) => window.__pings.push(e.payload));")
        q.navigate("quorl://localhost/index.html?again")
        q.wait_for("return location.search === '?again' && !!document.getElementById('heading')", timeout=30)
        q.inspector().fire("history.back();")
        q.wait_for("return location.href === 'quorl://localhost/index.html' && !!window.quorl"
                   " && !!document.getElementById('heading')", timeout=30)
        # The engine keeps no page with an open request in its back/forward cache: the page comes
        # back as a new document, which listens again.
        q.eval("if (!window.__pings) { window.__pings = [];"
               " await quorl.event.listen('ping', (e) => window.__pings.push(e.payload)); }")
        self.assertFalse(q.eval("return await quorl.window.current().isMinimized();"))
        q.eval("await quorl.event.emit('ping', 1);")
        q.wait_for("return window.__pings.length === 1")


class MediaDevices(QuorlTestCase):
    def test_fake_devices_are_granted_only_in_the_media_test_mode(self):
        get_media = ("const s = await navigator.mediaDevices.getUserMedia({audio: true, video: true});"
                     "return s.getTracks().map((t) => t.label).sort();")
        q = self.start(env={"QUORL_DESKTOP_TEST_MEDIA": ""})
        q.wait_loaded()
        self.assertEqual(q.eval(get_media), ["Fake Default Audio Input", "fake_device_0"])
        q.stop()

        plain = self.start()
        plain.wait_loaded()
        with self.assertRaises(PageError):
            plain.eval(get_media)


class EndpointPage(QuorlTestCase):
    def test_the_service_page_gets_every_command_but_connect(self):
        server = PageServer({"/": ENDPOINT_PAGE}, tls=True)
        self.addCleanup(server.close)
        q = self.start(endpoints="local=%s#pin" % server.origin, env={"QUORL_DESKTOP_TEST_PINS": server.pin})
        # The start page connects, the window goes to the endpoint; its self-signed key is let in
        # because it is pinned.
        q.wait_for("return location.origin === %r && document.title === 'service'" % server.origin, timeout=40)
        info = q.eval("return await quorl.invoke('app_info');")
        self.assertEqual(info["version"], "0.15.0")
        self.assertEqual(info["desktop"], True)
        self.assertEqual(info["endpoint"], "local")
        self.assertEqual(info["pinned"], True)
        self.assertEqual(q.eval("return await quorl.invoke('tray_get');"), True)
        self.assertIsNone(q.eval("return await quorl.invoke('notify', {title: 'Quorl', body: 'проверка'});"))
        self.assertEqual(q.eval("return await quorl.window.current().isMaximized();"), False)
        with self.assertRaises(PageError) as caught:
            q.eval("return await quorl.invoke('connect');")
        self.assertEqual(caught.exception.args[0], acl("connect"))
        with self.assertRaises(PageError) as caught:
            q.eval("return await quorl.invoke('save_server');")
        self.assertEqual(caught.exception.args[0], acl("save_server"))

    def test_frames_of_no_origin_in_the_service_page_get_the_refusal(self):
        # A sandboxed srcdoc frame and a data: frame have an opaque origin of their own: they get
        # the refusal of every origin without grants, as answers of their own calls.
        server = PageServer({"/": ENDPOINT_PAGE}, tls=True)
        self.addCleanup(server.close)
        q = self.start(endpoints="local=%s#pin" % server.origin, env={"QUORL_DESKTOP_TEST_PINS": server.pin})
        q.wait_for("return location.origin === %r && document.title === 'service'" % server.origin, timeout=40)
        refused = {"hasQuorl": True, "window_active": {"error": acl("window_active")},
                   "listen": {"error": acl("core:event|listen")},
                   "minimize": {"error": acl("core:window|minimize")}}
        for kind, make in [("sandboxed srcdoc", "frame.sandbox = 'allow-scripts'; frame.srcdoc = probe;"),
                           ("data:", "frame.src = 'data:text/html;charset=utf-8,' + encodeURIComponent(probe);")]:
            with self.subTest(kind):
                report = q.eval("""
                    const probe = %s;
                    const frame = document.createElement('iframe');
                    const got = new Promise((resolve) => addEventListener('message', function heard(e) {
                      if (e.source !== frame.contentWindow) return;
                      removeEventListener('message', heard);
                      resolve(e.data);
                    }));
                    %s
                    document.body.appendChild(frame);
                    return await got;""" % (json.dumps(PROBE_PAGE), make), timeout=30)
                self.assertEqual(report, refused)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", wm_state(q.main_window()))
        self.assertIsInstance(q.eval("return await quorl.invoke('window_active');"), bool)

    def test_an_unpinned_key_is_not_let_in(self):
        server = PageServer({"/": ENDPOINT_PAGE}, tls=True)
        self.addCleanup(server.close)
        q = self.start(endpoints="local=%s#pin" % server.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="})
        q.wait_loaded()
        q.navigate(server.url("/"))
        time.sleep(3)
        self.assertNotIn("/", server.requests)  # the TLS handshake never got as far as a request
        self.assertNotEqual(q.eval("return document.title;"), "service")


if __name__ == "__main__":
    unittest.main()
