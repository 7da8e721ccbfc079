"""The page's context menu on the real program: only what the place under the pointer calls for
(a text field: cut, copy, paste and select all; a link: copying its address; an image: copying
it), and no menu at all where nothing applies or where the page shows a menu of its own. The menu
is driven with the keyboard like a user would, and what it did is read from the page and the
desktop's clipboard."""

import time
import unittest

from page_servers import PageServer
from quorl_driver import QuorlTestCase, map_state, run, wait_until

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title>
<style>
  body { font: 24px monospace; margin: 0; }
  #field { font: 24px monospace; width: 11ch; padding: 0; border: 0; margin: 30px; }
  a, p, div, img { display: block; width: 12ch; margin: 30px; }
  img { height: 2em; }
</style>
<input id="field" value="hello world">
<a id="link" href="/elsewhere?page=2">a link</a>
<p id="plain">plain text</p>
<div id="own">own menu</div>
<img id="picture" alt="" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==">
<script>
  window.__menus = [];
  addEventListener('contextmenu', (e) => window.__menus.push(e.target.id));
  document.getElementById('own').addEventListener('contextmenu', (e) => e.preventDefault());
</script>"""

FIELD = "document.getElementById('field')"


def clipboard(target=None):
    return run("xclip", "-o", "-selection", "clipboard", *(("-t", target) if target else ()), check=False)


class ContextMenu(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.service = PageServer({"/": SERVICE_PAGE}, tls=True)
        self.addCleanup(self.service.close)
        self.q = self.start(endpoints="local=%s#pin" % self.service.origin,
                            env={"QUORL_DESKTOP_TEST_PINS": self.service.pin})
        self.q.wait_for("return location.href === %r && document.title === 'service'" % self.service.url("/"),
                        timeout=40, what="the service page")
        self.q.main_window()
        # The program's windows that are up before any menu (the main window, the tray icon).
        self.known = set(self.shown_windows())

    def shown_windows(self):
        return [w["id"] for w in self.q.own_windows() if w["w"] > 1 and map_state(w["id"]) == "IsViewable"]

    def menus(self):
        return [i for i in self.shown_windows() if i not in self.known]

    def right_click(self, element_id):
        """Right-clicks the element and waits until the page has seen the request for a menu."""
        seen = len(self.q.eval("return window.__menus;"))
        x, y = self.q.screen_point(element_id)
        # One command moves the pointer, then clicks: the X server takes them in order.
        # (mousemove --sync would wait in vain when the pointer is there already.)
        run("xdotool", "mousemove", str(x), str(y), "click", "3")
        self.q.wait_for("return window.__menus.length > %d && window.__menus[%d] === %r" % (seen, seen, element_id),
                        what="the page to see the right click on %s" % element_id)

    def open_menu(self, element_id):
        self.right_click(element_id)
        return wait_until(lambda: self.menus()[0] if len(self.menus()) == 1 else None, what="the menu")

    def choose(self, element_id, *keys):
        """Opens the menu on the element and picks an item with the keys (the menu starts with no
        item highlighted: Down goes to the first enabled item, Up to the last)."""
        self.open_menu(element_id)
        run("xdotool", "key", "--clearmodifiers", *keys, "Return")
        wait_until(lambda: not self.menus(), what="the menu to close")

    def test_a_text_field_offers_cut_copy_paste_and_select_all(self):
        q = self.q
        q.click_element("field")
        q.eval("%s.select();" % FIELD)
        # Cut: the first item.
        self.choose("field", "Down")
        q.wait_for("return %s.value === ''" % FIELD, what="the text to be cut")
        wait_until(lambda: clipboard() == "hello world", what="the cut text on the clipboard")
        # An empty field has nothing to cut or copy: the first item that can be chosen is paste.
        self.choose("field", "Down")
        q.wait_for("return %s.value === 'hello world'" % FIELD, what="the text to be pasted")
        # Select all: the last item.
        self.choose("field", "Up")
        q.wait_for("const f = %s; return f.selectionStart === 0 && f.selectionEnd === 11;" % FIELD,
                   what="the whole text to be selected")
        # With text selected, the menu holds exactly four items that can be chosen: the sixth step
        # down comes round to the second, copy.
        q.eval("const f = %s; f.value = 'copy me'; f.select();" % FIELD)
        self.choose("field", *["Down"] * 6)
        wait_until(lambda: clipboard() == "copy me", what="the copied text on the clipboard")
        self.assertEqual(q.eval("return %s.value;" % FIELD), "copy me")

        # A link: its address, and the window stays where it is.
        self.choose("link", "Down")
        wait_until(lambda: clipboard() == self.service.url("/elsewhere?page=2"), what="the link's address")
        self.assertEqual(q.eval("return location.href;"), self.service.url("/"))
        self.assertEqual([p for p in self.service.requests if p.startswith("/elsewhere")], [])
        # An image: the image itself.
        self.choose("picture", "Down")
        wait_until(lambda: "image/png" in clipboard("TARGETS").split(), what="the image on the clipboard")

    def test_no_menu_where_nothing_applies_or_the_page_has_its_own(self):
        for element in ("plain", "own"):
            self.right_click(element)
            # The engine answers the page's request at once; give it time to show a menu that it
            # should not.
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                self.assertEqual(self.menus(), [], "a menu opened on %s" % element)
                time.sleep(0.1)
        # A place where the menu applies still gets one, and Escape closes it.
        self.open_menu("field")
        run("xdotool", "key", "--clearmodifiers", "Escape")
        wait_until(lambda: not self.menus(), what="the menu to close")


if __name__ == "__main__":
    unittest.main()
