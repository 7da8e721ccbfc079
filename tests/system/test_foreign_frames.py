"""A frame of another site inside the service's page, on the real program: it runs in a renderer
process of its own (the page channel trusts the initiator that the engine names, so a renderer
taken over by such a frame must not be the service page's), and it opens no dialog in the
service's name; the service's own dialogs carry the program's name."""

import json
import subprocess
import unittest
import urllib.request

from quorl_driver import QuorlTestCase, descendants, map_state, wait_until
from tls_peers import Pki, TlsPageServer, TrustedCa

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service"""

FRAMED_PAGE = """<!doctype html><body>framed<script>parent.postMessage('framed', '*');</script>"""

# Asks for each dialog and tells the embedding page what it got.
ASKING_PAGE = """<!doctype html><meta charset="utf-8"><body>asking<script>
const got = {alert: String(alert('hello')), confirm: confirm('sure?'), prompt: prompt('your password', 'x')};
parent.postMessage(got, '*');
</script>"""

DIALOG_TITLE = "Quorl — сообщение страницы"


def renderers(pid):
    """The engine's renderer processes under the program `pid`."""
    found = []
    for child in descendants(pid):
        # A process forked from the engine's zygote writes its own title over its arguments.
        try:
            with open("/proc/%d/cmdline" % child, "rb") as f:
                if b"--type=renderer" in f.read():
                    found.append(child)
        except OSError:
            continue
    return found


def window_name(window_id):
    """The window's title as the window manager shows it (_NET_WM_NAME, UTF-8)."""
    out = subprocess.run(["xprop", "-id", str(window_id), "-notype", "_NET_WM_NAME"], capture_output=True,
                         text=True).stdout
    value = out.partition("=")[2].strip()
    return json.loads(value) if value.startswith('"') else None


class ForeignFrame(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.pki = Pki()
        self.addCleanup(self.pki.remove)
        self.service = TlsPageServer(self.pki, "genuine", pages={"/": SERVICE_PAGE})
        self.addCleanup(self.service.close)
        # Another site: another loopback address, with a certificate the engine trusts itself.
        self.ca = TrustedCa()
        self.addCleanup(self.ca.remove)
        self.foreign = TlsPageServer(self.ca, "127.0.0.2", host="127.0.0.2",
                                     pages={"/frame.html": FRAMED_PAGE, "/asking.html": ASKING_PAGE})
        self.addCleanup(self.foreign.close)
        self.q = self.start(endpoints="svc=%s#pin" % self.service.origin, env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin})
        self.q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin,
                        timeout=40, what="the service page")

    def frame(self, src):
        """Adds a frame of `src` to the service page and returns the first message it posts."""
        return self.q.eval("""
            const got = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data), {once: true}));
            const frame = document.createElement('iframe');
            frame.src = %r;
            document.body.appendChild(frame);
            return await got;""" % src, timeout=30)

    def targets(self):
        return json.loads(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.q.cdp_port,
                                                 timeout=5).read().decode())

    def dialogs(self):
        """The program's viewable windows that are not its main window."""
        main = self.q.main_window()
        return [w["id"] for w in self.q.own_windows() if w["id"] != main and map_state(w["id"]) == "IsViewable"
                and window_name(w["id"]) is not None and w["w"] > 1]

    def test_a_frame_of_another_site_runs_in_a_process_of_its_own(self):
        src = self.foreign.url("/frame.html")
        self.assertEqual(self.frame(src), "framed")
        # The DevTools server lists a frame as a target of its own only when it runs out of the
        # page's process.
        framed = wait_until(lambda: [t for t in self.targets() if t.get("url") == src], timeout=10,
                            what="the frame among the DevTools targets")
        self.assertEqual([t["type"] for t in framed], ["iframe"])

    def test_no_renderer_waits_in_reserve_for_another_site(self):
        # The service's page alone: its own renderer and no other (the start page's goes once the
        # service page has replaced it).
        wait_until(lambda: len(renderers(self.q.pid)) == 1, timeout=15, what="the service page's renderer alone")
        before = renderers(self.q.pid)
        # Another site's frame still gets a process of its own when it comes.
        self.assertEqual(self.frame(self.foreign.url("/frame.html")), "framed")
        wait_until(lambda: len(renderers(self.q.pid)) == 2, what="the frame's renderer")
        self.assertIn(before[0], renderers(self.q.pid))

    def test_only_the_service_opens_dialogs(self):
        before = self.dialogs()
        # Another site's frame gets the answers of a dialog nobody saw, at once.
        self.assertEqual(self.frame(self.foreign.url("/asking.html")),
                         {"alert": "undefined", "confirm": False, "prompt": None})
        self.assertEqual(self.dialogs(), before)

        # The service's own question shows, under the program's name, and the user's answer
        # comes back to it.
        self.q.inspector().fire("window.__answer = confirm('Выйти из звонка?');")
        shown = wait_until(lambda: [d for d in self.dialogs() if d not in before], what="the service's dialog")
        self.assertEqual([window_name(d) for d in shown], [DIALOG_TITLE])
        subprocess.run(["xdotool", "windowactivate", "--sync", str(shown[0]), "key", "Return"], check=True)
        self.q.wait_for("return window.__answer === true", what="the answer")
        wait_until(lambda: self.dialogs() == before, what="the dialog closed")


if __name__ == "__main__":
    unittest.main()
