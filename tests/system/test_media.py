"""The microphone on the real program, with mock devices: it follows the origin of the document
that asks, not the page the window shows. A frame of another origin inside the service's page gets
nothing, even where the page allows it the microphone and however it asks; the service's page and
its own frames get the device."""

import unittest

from quorl_driver import QuorlTestCase
from tls_peers import Pki, TlsPageServer

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""

# Asks for the microphone at once (before the program can have said anything about this
# document), then through a fresh same-origin frame's functions, lists the devices, and reports
# to the page that embeds it.
FRAME_PAGE = """<!doctype html><meta charset="utf-8"><body>frame<script>
const ask = async (call) => {
  try { return (await call()).getTracks().map((t) => t.label); } catch (e) { return e.name; }
};
(async () => {
  const report = {};
  report.mic = await ask(() => navigator.mediaDevices.getUserMedia({audio: true}));
  const blank = document.createElement('iframe');
  document.body.appendChild(blank);
  const other = blank.contentWindow;
  report.borrowed = await ask(() => other.MediaDevices.prototype.getUserMedia.call(navigator.mediaDevices,
                                                                                   {audio: true}));
  report.devices = (await navigator.mediaDevices.enumerateDevices())
      .map(({kind, deviceId, groupId, label}) => ({kind, deviceId, groupId, label}));
  parent.postMessage(report, '*');
})();
</script>"""


class Microphone(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.pki = Pki()
        self.addCleanup(self.pki.remove)
        # The same pinned key on two ports: two origins, both loadable in the window.
        self.service = TlsPageServer(self.pki, "genuine", pages={"/": SERVICE_PAGE, "/frame.html": FRAME_PAGE})
        self.addCleanup(self.service.close)
        self.foreign = TlsPageServer(self.pki, "genuine", pages={"/frame.html": FRAME_PAGE})
        self.addCleanup(self.foreign.close)

    def frame_report(self, q, src):
        return q.eval("""
            const got = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data), {once: true}));
            const frame = document.createElement('iframe');
            frame.allow = 'microphone';
            frame.src = %r;
            document.body.appendChild(frame);
            return await got;""" % src, timeout=30)

    def test_a_foreign_frame_is_refused_and_the_service_gets_the_microphone(self):
        q = self.start(endpoints="svc=%s#pin" % self.service.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin, "QUORL_DESKTOP_TEST_MEDIA": ""})
        q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin, timeout=40)

        report = self.frame_report(q, self.foreign.url("/frame.html"))
        listed = report.pop("devices")
        self.assertEqual(report, {"mic": "NotAllowedError", "borrowed": "NotAllowedError"})

        self.assertEqual(q.eval("const s = await navigator.mediaDevices.getUserMedia({audio: true});"
                                "return s.getTracks().map((t) => t.label);"), ["Fake Default Audio Input"])
        present = q.eval("return (await navigator.mediaDevices.enumerateDevices())"
                         ".map(({kind, groupId, label}) => ({kind, groupId, label}));")
        self.assertIn("Fake Default Audio Input", [d["label"] for d in present])
        # The engine tells the frame which kinds of device there are, unasked: one entry of each
        # kind, without a name or a device id, and with group ids of its own.
        self.assertEqual(sorted(d["kind"] for d in listed), sorted({d["kind"] for d in present}))
        self.assertEqual({(d["deviceId"], d["label"]) for d in listed}, {("", "")})
        self.assertFalse({d["groupId"] for d in listed} & {d["groupId"] for d in present})
        # A frame of the service's own origin is the service.
        self.assertEqual(self.frame_report(q, self.service.url("/frame.html"))["mic"], ["Fake Default Audio Input"])
        # No page gets the screen, the service's own included (it shares through the program), even
        # in the media test mode and right after a click.
        self.assertEqual(q.eval("try { await navigator.mediaDevices.getDisplayMedia({video: true}); return 'granted'; }"
                                " catch (e) { return e.name; }", user_gesture=True), "NotAllowedError")


if __name__ == "__main__":
    unittest.main()
