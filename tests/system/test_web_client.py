"""What the service's web client may do in the window as in a browser tab, on the real program:
copy to the X clipboard from a click (never without one, never read it), and show an element full
screen, after which the window is back exactly where and as it was. Frames of other sites (on
127.0.0.2, certified by the test CA) get either only where their page allowed it."""

import json
import re
import subprocess
import time
import unittest

from page_servers import PageServer
from quorl_driver import PageError, QuorlTestCase, run, wait_until, windows, wm_state
from tls_peers import TlsPageServer, TrustedCa

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title>
<style>body { margin: 0; } button, iframe { position: fixed; top: 40px; width: 260px; height: 90px; border: 0; }</style>
<body>
<button id="copy" style="left: 40px">copy</button>
<button id="copy-rich" style="left: 340px">copy rich</button>
<button id="read" style="left: 640px">read</button>
<div id="nothing" style="position: fixed; left: 40px; top: 400px; width: 260px; height: 90px"></div>
<script>
window.__done = {};
window.__pageSawCopy = false;
document.addEventListener('copy', () => { window.__pageSawCopy = true; });
const record = (key, promise) => promise.then(
    (v) => { __done[key] = {ok: v === undefined ? null : v}; },
    (e) => { __done[key] = {error: String(e)}; });
document.getElementById('copy').onclick = () => record('copy', navigator.clipboard.writeText(%(text)s));
document.getElementById('copy-rich').onclick = () => record('copy-rich', navigator.clipboard.write([
    new ClipboardItem({'text/plain': new Blob([%(rich_text)s], {type: 'text/plain'}),
                       'text/html': new Blob([%(rich_html)s], {type: 'text/html'})})]));
document.getElementById('read').onclick = () => record('read', navigator.clipboard.readText());
addEventListener('message', (e) => { __done[e.data.key] = e.data.outcome; });
window.addFrame = (key, src, allow, left) => {
  const frame = document.createElement('iframe');
  frame.id = key;
  frame.src = src;
  if (allow !== null) frame.allow = allow;
  frame.style.left = left + 'px';
  frame.style.top = '200px';
  return new Promise((resolve) => { frame.onload = resolve; document.body.appendChild(frame); });
};
</script>"""

# A page of another site, shown in a frame: one button over the whole frame that does what the
# query asks (copy its key, or go full screen) and tells the embedding page how that went.
FRAME_PAGE = """<!doctype html><meta charset="utf-8">
<style>body { margin: 0; } button { width: 100vw; height: 100vh; border: 0; }</style>
<body><button id="act">act</button><script>
const query = new URLSearchParams(location.search);
const key = query.get('key');
const report = (outcome) => parent.postMessage({key, outcome}, '*');
document.getElementById('act').onclick = () => {
  const action = query.get('do') === 'copy' ? navigator.clipboard.writeText(key)
                                            : document.documentElement.requestFullscreen();
  action.then(() => report({ok: null}), (e) => report({error: String(e)}));
};
</script>"""

COPIED = "Ссылка на сообщение: https://example.invalid/m/42 ✓"
RICH_TEXT = "код: `x = 1`"
RICH_HTML = "<b>код</b>: <code>x = 1</code>"
# The engine's refusal of the clipboard to a frame whose page did not allow it.
BLOCKED_BY_POLICY = ("The Clipboard API has been blocked because of a permissions policy applied to the current "
                     "document. See https://goo.gl/EuHzyv for more details.")


def clipboard(target=None):
    """The X clipboard's content (as UTF-8 text, or as `target`); "" when nobody holds it."""
    cmd = ["xclip", "-selection", "clipboard", "-o"] + (["-t", target] if target else [])
    return subprocess.run(cmd, capture_output=True, text=True, timeout=10).stdout


class ClipboardHolder:
    """Another program that holds the X clipboard with `text` until someone takes it over."""

    def __init__(self, text):
        self.proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        wait_until(lambda: clipboard() == text, what="the clipboard holding %r" % text)

    def close(self):
        self.proc.kill()
        self.proc.wait()


def screen_size():
    out = run("xwininfo", "-root")
    return (int(re.search(r"Width: (\d+)", out).group(1)), int(re.search(r"Height: (\d+)", out).group(1)))


def geometry(window_id):
    """(x, y, width, height) of the window on the screen."""
    found = [w for w in windows() if w["id"] == window_id]
    return (found[0]["x"], found[0]["y"], found[0]["w"], found[0]["h"]) if found else None


class ServicePage(QuorlTestCase):
    """The program with the page SERVICE_PAGE of its endpoint loaded, and, with `other_site`, a
    server of frame pages on 127.0.0.2 whose certificate the engine trusts."""

    def open_service(self, other_site=False):
        if other_site:
            # The engine reads the NSS store when it starts: the CA goes in first.
            ca = TrustedCa()
            self.addCleanup(ca.remove)
            self.frames = TlsPageServer(ca, "127.0.0.2", pages={"/frame.html": FRAME_PAGE}, host="127.0.0.2")
            self.addCleanup(self.frames.close)
            # A third site, whose frames run in a renderer process of their own again.
            self.third_site = TlsPageServer(ca, "127.0.0.3", pages={"/frame.html": FRAME_PAGE}, host="127.0.0.3")
            self.addCleanup(self.third_site.close)
        page = SERVICE_PAGE % {"text": json.dumps(COPIED), "rich_text": json.dumps(RICH_TEXT),
                               "rich_html": json.dumps(RICH_HTML)}
        server = PageServer({"/": page}, tls=True)
        self.addCleanup(server.close)
        q = self.start(endpoints="local=%s#pin" % server.origin, env={"QUORL_DESKTOP_TEST_PINS": server.pin})
        q.wait_for("return location.origin === %r && document.title === 'service'" % server.origin, timeout=40)
        return q

    def add_frame(self, q, key, action, allow, left, site=None):
        src = (site or self.frames).url("/frame.html?do=%s&key=%s" % (action, key))
        q.eval("await addFrame(%s, %s, %s, %d);" % (json.dumps(key), json.dumps(src), json.dumps(allow), left))

    def outcome(self, q, key):
        return q.wait_for("return __done[%s];" % json.dumps(key), what="the outcome of " + key)


class Clipboard(ServicePage):
    def hold_clipboard(self, text):
        holder = ClipboardHolder(text)
        self.addCleanup(holder.close)

    def test_a_click_copies_and_nothing_else_touches_the_clipboard(self):
        self.hold_clipboard("before")
        q = self.open_service()
        # Focused, with the user's last action in the page long gone (a click activates the page for
        # a few seconds): a script writes nothing, by either way.
        q.click_element("nothing")
        q.wait_for("return document.hasFocus() && !navigator.userActivation.isActive;", timeout=20,
                   what="the page focused without a recent user action")
        with self.assertRaises(PageError) as caught:
            q.eval("await navigator.clipboard.writeText('from a script');")
        self.assertEqual(caught.exception.args[0], "NotAllowedError: Write permission denied.")
        self.assertFalse(q.eval("return document.execCommand('copy');"))
        self.assertEqual(clipboard(), "before")

        q.click_element("copy")
        self.assertEqual(self.outcome(q, "copy"), {"ok": None})
        wait_until(lambda: clipboard() == COPIED, what="the copied text on the X clipboard")
        # The page's own copy listeners never see the copy command that carried the text.
        self.assertFalse(q.eval("return window.__pageSawCopy;"))

        q.click_element("copy-rich")
        self.assertEqual(self.outcome(q, "copy-rich"), {"ok": None})
        wait_until(lambda: clipboard() == RICH_TEXT, what="the rich copy's text on the X clipboard")
        self.assertEqual(clipboard("text/html"), RICH_HTML)

        # Reading stays refused, also from a click.
        q.click_element("read")
        self.assertEqual(self.outcome(q, "read"), {"error": "NotAllowedError: Read permission denied."})
        self.assertEqual(clipboard(), RICH_TEXT)

    def test_a_frame_of_another_site_copies_only_where_its_page_allowed_it(self):
        self.hold_clipboard("before")
        q = self.open_service(other_site=True)
        # Each frame is of a site of its own, so each click is the first one into its frame's
        # renderer process: the engine gives that process the focus only a moment after the click,
        # and the copy still goes through (and is refused for the policy, not for the focus).
        self.add_frame(q, "unallowed", "copy", None, 40)
        self.add_frame(q, "allowed", "copy", "clipboard-write", 340, site=self.third_site)
        q.click_element("unallowed")
        self.assertEqual(self.outcome(q, "unallowed"), {"error": "NotAllowedError: " + BLOCKED_BY_POLICY})
        self.assertEqual(clipboard(), "before")
        q.click_element("allowed")
        self.assertEqual(self.outcome(q, "allowed"), {"ok": None})
        wait_until(lambda: clipboard() == "allowed", what="the allowed frame's text on the X clipboard")


class FullScreen(ServicePage):
    def full_screen_covers(self, q, win):
        screen = screen_size()
        wait_until(lambda: geometry(win) == (0, 0) + screen, what="the window covering the screen")
        self.assertIn("_NET_WM_STATE_FULLSCREEN", wm_state(win))
        q.wait_for("const r = document.fullscreenElement.getBoundingClientRect();"
                   "return r.width === %d && r.height === %d;" % screen, what="the element filling the screen")

    def test_an_element_full_screen_covers_the_screen_and_gives_the_window_back(self):
        q = self.open_service()
        win = q.main_window()
        # A place and size of the user's own, which no window manager would pick by itself.
        run("xdotool", "windowsize", "--sync", str(win), "1003", "707")
        run("xdotool", "windowmove", "--sync", str(win), "137", "91")
        wait_until(lambda: geometry(win)[2:] == (1003, 707), what="the window's new size")
        exits = {
            "Esc": lambda: run("xdotool", "key", "Escape"),
            "the page's exit": lambda: q.eval("await document.exitFullscreen();"),
            "the element leaving": lambda: q.eval("document.getElementById('stage').remove();"),
            "the page's exit while minimised": lambda: exit_minimised(),
        }

        def exit_minimised():
            q.eval("await quorl.window.current().minimize();")
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(win), what="the window minimised")
            q.eval("await document.exitFullscreen();")
            time.sleep(0.5)
            self.assertIn("_NET_WM_STATE_HIDDEN", wm_state(win))  # the page's exit does not bring it up
            run("xdotool", "windowactivate", str(win))

        for maximized, way_out in [(False, "Esc"), (True, "the page's exit"), (False, "the element leaving"),
                                   (True, "Esc"), (False, "the page's exit while minimised")]:
            with self.subTest(maximized=maximized, exit=way_out):
                if q.eval("return await quorl.window.current().isMaximized();") != maximized:
                    q.eval("await quorl.window.current().toggleMaximize();")
                    q.wait_for("return await quorl.window.current().isMaximized() === %s;" % json.dumps(maximized))
                time.sleep(0.5)  # the window manager has placed it
                before = geometry(win)
                q.eval("const stage = document.createElement('div'); stage.id = 'stage';"
                       "stage.style.background = 'black'; document.body.appendChild(stage);"
                       "await stage.requestFullscreen();", user_gesture=True)
                self.full_screen_covers(q, win)

                exits[way_out]()
                wait_until(lambda: geometry(win) == before, what="the window back at %r" % (before,))
                q.wait_for("return document.fullscreenElement === null;")
                self.assertNotIn("_NET_WM_STATE_FULLSCREEN", wm_state(win))
                self.assertEqual(q.eval("return await quorl.window.current().isMaximized();"), maximized)
                q.eval("document.getElementById('stage')?.remove();")
                time.sleep(0.5)
                self.assertEqual(geometry(win), before)  # and it stays there

    def test_the_window_says_whether_it_is_full_screen(self):
        # The start page holds the window queries (the service's grants leave this one out).
        q = self.start()
        q.wait_loaded()
        is_full = "return await quorl.window.current().isFullscreen();"
        self.assertFalse(q.eval(is_full))
        q.eval("await document.documentElement.requestFullscreen();", user_gesture=True)
        self.full_screen_covers(q, q.main_window())
        self.assertTrue(q.eval(is_full))
        q.eval("await document.exitFullscreen();")
        q.wait_for("return !(await quorl.window.current().isFullscreen());")

    def test_a_frame_of_another_site_goes_full_screen_only_where_its_page_allowed_it(self):
        q = self.open_service(other_site=True)
        win = q.main_window()
        before = geometry(win)
        self.add_frame(q, "unallowed", "fullscreen", None, 40)
        self.add_frame(q, "allowed", "fullscreen", "fullscreen", 340)
        q.click_element("unallowed")
        self.assertIn("error", self.outcome(q, "unallowed"))
        self.assertEqual(geometry(win), before)
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", wm_state(win))
        q.click_element("allowed")
        self.assertEqual(self.outcome(q, "allowed"), {"ok": None})
        self.full_screen_covers(q, win)
        run("xdotool", "key", "Escape")
        wait_until(lambda: geometry(win) == before, what="the window back at %r" % (before,))


if __name__ == "__main__":
    unittest.main()
