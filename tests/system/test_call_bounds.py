"""What one page call may cost the program, on the real program: a call from a page that may not
make it is refused by name and origin before its arguments are read, however large and however
many repeated keys they hold; a call over the size bound is refused even from the service's
page, and never reaches the program whole; a large call the service's page really makes
(games_set_catalog with a big catalog) still works. After each, the window answers the next call."""

import glob
import json
import os
import unittest

from page_servers import PageServer
from quorl_driver import PageError, QuorlTestCase

MIB = 1 << 20

# The bridge sends what JSON.stringify gives; a page can put anything there, such as an object
# of one key repeated. `hostile(bytes)` does that for the next call.
HOSTILE = """
function hostile(bytes) {
  const one = '"mentions":0,';
  const text = '{' + one.repeat(Math.ceil(bytes / one.length)) + '"unread":true}';
  const stringify = JSON.stringify;
  JSON.stringify = function () { JSON.stringify = stringify; return text; };
}
async function outcome(call) {
  try { return {ok: await call()}; } catch (e) { return {error: e}; }
}
"""

# A foreign page that makes a call of 1 MB of one repeated key and one over the size bound, and
# reports to the page that embeds it.
FOREIGN_PAGE = """<!doctype html><meta charset="utf-8"><body>foreign<script>%s
(async () => {
  const report = {};
  hostile(%d);
  report.repeated = await outcome(() => quorl.invoke('set_unread', {}));
  hostile(%d);
  report.oversized = await outcome(() => quorl.invoke('set_unread', {}));
  parent.postMessage(report, '*');
})();
</script>""" % (HOSTILE, MIB, 9 * MIB)

ENDPOINT_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service<script>%s</script>""" % HOSTILE


def acl(name):
    return "Command %s not allowed by ACL" % name


class CallBounds(QuorlTestCase):
    def test_a_foreign_frame_is_refused_before_its_arguments_are_read(self):
        server = PageServer({"/foreign.html": FOREIGN_PAGE})
        self.addCleanup(server.close)
        q = self.start()
        q.wait_loaded()
        report = q.eval("""
            const got = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
            const frame = document.createElement('iframe');
            frame.src = %r;
            document.body.appendChild(frame);
            return await got;""" % server.url("/foreign.html"))
        self.assertEqual(report, {"repeated": {"error": acl("set_unread")},
                                  "oversized": {"error": acl("set_unread")}})
        # The window still answers.
        self.assertIsInstance(q.eval("return await quorl.invoke('window_active');"), bool)

    def test_only_a_documents_post_reaches_the_calls(self):
        q = self.start()
        q.wait_loaded()
        # The page's own call, made by hand the way its channel makes it, is answered.
        call = """
            const xhr = new XMLHttpRequest();
            xhr.open(%s, 'quorl-ipc://localhost/call?doc=d&name=window_active&id=1&kind=json&size=2&part=0&parts=1');
            xhr.setRequestHeader('X-Quorl-Args', btoa('{}'));
            return await new Promise((resolve) => {
              xhr.onloadend = () => resolve([xhr.status, xhr.responseText[0]]);
              xhr.send();
            });"""
        self.assertEqual(q.eval(call % "'POST'"), [200, "1"])
        # A GET of the same, a frame's address and a navigation get nothing.
        self.assertEqual(q.eval(call % "'GET'"), [0, None])
        frame = q.eval("""
            const frame = document.createElement('iframe');
            frame.src = 'quorl-ipc://localhost/call';
            document.body.appendChild(frame);
            await quorl.invoke('window_active');  // answered after the frame's load was decided
            try { return frame.contentDocument ? frame.contentDocument.body.textContent : 'no document'; }
            catch (e) { return 'another origin'; }""")
        self.assertNotIn("1", frame)
        q.inspector().fire("location.href = 'quorl-ipc://localhost/call';")
        q.wait_for("return document.readyState === 'complete'")
        self.assertEqual(q.eval("return location.href;"), "quorl://localhost/index.html")

    def test_the_service_page_is_bounded_by_size_and_its_large_calls_work(self):
        server = PageServer({"/": ENDPOINT_PAGE}, tls=True)
        self.addCleanup(server.close)
        q = self.start(endpoints="local=%s#pin" % server.origin, env={"QUORL_DESKTOP_TEST_PINS": server.pin})
        q.wait_for("return location.origin === %r && document.title === 'service'" % server.origin, timeout=40)

        # A catalog of 6000 games with long names, about 3 MiB: the first 5000 are kept and written.
        catalog = q.eval("""
            const games = [];
            for (let i = 0; i < 6000; ++i)
              games.push({id: i, name: 'Game ' + i + ' ' + 'x'.repeat(400), exes: ['game' + i + '.exe'],
                          path_hint: null, steam_appid: null});
            const size = JSON.stringify({games}).length;
            return {answer: await quorl.invoke('games_set_catalog', {games}), size};""")
        self.assertIsNone(catalog["answer"])
        self.assertGreater(catalog["size"], 2 * MIB)
        files = glob.glob(os.path.join(self.folders.data, "**", "games-catalog.json"), recursive=True)
        self.assertEqual(len(files), 1)
        with open(files[0]) as f:
            kept = json.load(f)
        self.assertEqual(len(kept), 5000)
        self.assertEqual(kept[4999]["exes"], ["game4999.exe"])

        # 1 MB of one repeated key from the service's page is read (the first occurrence counts).
        self.assertIsNone(q.eval("hostile(%d); return await quorl.invoke('set_unread', {});" % MIB))

        # Over the bound: refused without being read, raw bytes as well as JSON.
        for call in ["hostile(%d); return await quorl.invoke('set_unread', {});" % (9 * MIB),
                     "return await quorl.invoke('set_unread', new Uint8Array(%d));" % (9 * MIB)]:
            with self.assertRaises(PageError) as caught:
                q.eval(call)
            self.assertEqual(caught.exception.args[0],
                             "Command set_unread refused: its arguments are larger than 8 MiB")
        # A request that holds more than its part says it carries is refused before it is read.
        self.assertEqual(q.eval("""
            const xhr = new XMLHttpRequest();
            xhr.open('POST', 'quorl-ipc://localhost/call?doc=d&name=set_unread&id=1&kind=json&size=2&part=0&parts=1');
            xhr.setRequestHeader('X-Quorl-Args', 'A'.repeat(%d));
            return await new Promise((resolve) => {
              xhr.onloadend = () => resolve(xhr.responseText);
              xhr.send();
            });""" % (2 * MIB)), '0"malformed call"')
        self.assertIsNone(q.eval("return await quorl.invoke('set_unread', {mentions: 2, unread: true});"))
        self.assertEqual(q.eval("return await quorl.invoke('tray_get');"), True)


if __name__ == "__main__":
    unittest.main()
