"""Global hotkeys and push-to-talk on the real program: a service page sets its bindings, keys
pressed and buttons clicked with xdotool while another program's window has the focus reach the
page as "hotkey" (and "ptt") events, and with the main window in front push-to-talk gives only
the "hotkey" event.

Modifier keys are pressed by key code (the test desktop's evdev keymap: 37 left Control,
105 right Control, 50 left Shift, 62 right Shift, 64 left Alt, 108 right Alt, 133 left Super):
asked for a modifier by name, xdotool also presses that modifier's own modifier keys."""

import json
import unittest

from page_servers import PageServer
from quorl_driver import PageError, QuorlTestCase, active_window, run, wait_until

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""

BINDS = [
    {"action": "probe", "combo": "Pause"},
    ["mute", "Ctrl+Shift+KeyM"],
    {"action": "ptt", "combo": "ControlRight"},
    ["right", "ShiftRight"],
    ["left", "ShiftLeft"],
    ["altgr", "AltRight"],
    ["meta", "MetaLeft"],
    ["back", "Mouse4"],
    ["forward", "Alt+Mouse5"],
]


def hotkey(action, down, focused):
    return ["hotkey", {"action": action, "down": down, "focused": focused}]


class Hotkeys(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.server = PageServer({"/": SERVICE_PAGE}, tls=True)
        self.addCleanup(self.server.close)
        self.q = self.start(endpoints="local=%s#pin" % self.server.origin,
                            env={"QUORL_DESKTOP_TEST_PINS": self.server.pin, "QUORL_DESKTOP_DEBUG": ""})
        try:
            self.q.wait_for("return location.origin === %r && document.title === 'service'" % self.server.origin,
                            timeout=40)
        except AssertionError as e:
            page = self.q.eval("return [location.href, document.body.innerText.slice(0, 200)];")
            raise AssertionError("the service page never came: %s; page %r; requests %r; output:\n%s"
                                 % (e, page, self.server.requests, self.q.output()[-2000:])) from None
        self.main = self.q.main_window()
        self.q.eval("""window.__events = [];
            await quorl.event.listen('hotkey', (e) => window.__events.push(['hotkey', e.payload]));
            await quorl.event.listen('ptt', (e) => window.__events.push(['ptt', e.payload]));""")
        self.assertIsNone(self.q.eval("return await quorl.invoke('hotkeys_set', {binds: %s});" % json.dumps(BINDS)))
        # The raw-input thread opens its sink at start-up; it is surely listening once a key is heard.
        wait_until(self.probe_heard, timeout=20, what="the probe key")

    def give_focus_to_another_window(self):
        other = self.other_window()
        other.activate()
        wait_until(lambda: active_window() == other.id, what="the other window in front")
        # Clicks go to the window under the pointer: keep it over the other program's window.
        run("xdotool", "mousemove", "--sync", "--window", str(other.id), "20", "20")
        return other

    def probe_heard(self):
        self.q.eval("window.__events = [];")
        run("xdotool", "key", "Pause")
        try:
            self.q.wait_for("return window.__events.length >= 2", timeout=1.0)
            return True
        except AssertionError:
            return False

    def events_of(self, *xdotool):
        """Runs one xdotool command and gives the page's events it caused: the probe key pressed
        after it marks the end, and its own two events are left out."""
        self.q.eval("window.__events = [];")
        run("xdotool", *xdotool)
        run("xdotool", "key", "Pause")
        self.q.wait_for("const e = window.__events; const last = e[e.length - 1];"
                        "return !!last && last[0] === 'hotkey' && last[1].action === 'probe' && !last[1].down;",
                        what="the probe key after xdotool %s" % " ".join(xdotool))
        got = self.q.eval("return window.__events;")
        return [e for e in got if not (e[0] == "hotkey" and e[1]["action"] == "probe")]

    def test_keys_and_buttons_reach_the_page_while_another_program_has_the_focus(self):
        other = self.give_focus_to_another_window()

        self.assertEqual(self.events_of("keydown", "37", "keydown", "50", "key", "m", "keyup", "50", "keyup", "37"),
                         [hotkey("mute", True, False), hotkey("mute", False, False)])
        # A modifier that the combo does not name refuses it; the modifiers released before
        # the key still let the key's release end the action.
        self.assertEqual(self.events_of("keydown", "37", "keydown", "50", "keydown", "64", "key", "m",
                                        "keyup", "64", "keyup", "50", "keyup", "37"), [])
        self.assertEqual(self.events_of("keydown", "37", "keydown", "50", "keydown", "m", "keyup", "50",
                                        "keyup", "37", "keyup", "m"),
                         [hotkey("mute", True, False), hotkey("mute", False, False)])

        # Push-to-talk on the right Control key, with another window in front.
        self.assertEqual(self.events_of("key", "105"),
                         [["ptt", True], hotkey("ptt", True, False), ["ptt", False], hotkey("ptt", False, False)])
        self.assertEqual(self.events_of("key", "37"), [])  # the left Control key is another key

        # Right and left modifiers by name.
        self.assertEqual(self.events_of("key", "62", "50"),
                         [hotkey("right", True, False), hotkey("right", False, False),
                          hotkey("left", True, False), hotkey("left", False, False)])
        self.assertEqual(self.events_of("key", "108", "64"), [hotkey("altgr", True, False), hotkey("altgr", False, False)])
        self.assertEqual(self.events_of("key", "133", "134"), [hotkey("meta", True, False), hotkey("meta", False, False)])

        # The extra mouse buttons.
        self.assertEqual(self.events_of("click", "8"), [hotkey("back", True, False), hotkey("back", False, False)])
        self.assertEqual(self.events_of("click", "9"), [])
        self.assertEqual(self.events_of("keydown", "64", "click", "9", "keyup", "64"),
                         [hotkey("forward", True, False), hotkey("forward", False, False)])

        self.assertEqual(active_window(), other.id, "the other program kept the focus throughout")
        out = self.q.output()
        self.assertIn("hotkey: ptt down=true focused=false\n", out)
        self.assertIn("hotkey: back down=false focused=false\n", out)
        self.assertNotIn("глобальные горячие клавиши недоступны", out)

    def test_push_to_talk_with_the_main_window_in_front_gives_only_hotkey(self):
        run("xdotool", "windowactivate", "--sync", str(self.main), check=False)
        wait_until(lambda: active_window() == self.main, what="Quorl in front")
        self.assertEqual(self.events_of("key", "105"), [hotkey("ptt", True, True), hotkey("ptt", False, True)])
        self.assertIn("hotkey: ptt down=true focused=true\n", self.q.output())

    def test_ptt_set_key_replaces_every_binding(self):
        self.give_focus_to_another_window()
        with self.assertRaises(PageError) as caught:
            self.q.eval("return await quorl.invoke('ptt_set_key', {code: null});")
        self.assertEqual(caught.exception.args[0],
                         "invalid args `code` for command `ptt_set_key`: invalid type: null, expected a string")
        with self.assertRaises(PageError) as caught:
            self.q.eval("return await quorl.invoke('hotkeys_set', {binds: [['a', 'KeyA', 'x']]});")
        self.assertEqual(caught.exception.args[0], "invalid args `binds` for command `hotkeys_set`: "
                                                   "invalid length 3, expected fewer elements in array")
        # Both refusals left the page's bindings as they were.
        self.assertEqual(self.events_of("click", "8"), [hotkey("back", True, False), hotkey("back", False, False)])

        self.assertIsNone(self.q.eval("return await quorl.invoke('ptt_set_key', {code: 'Pause'});"))
        self.q.eval("window.__events = [];")
        run("xdotool", "click", "8", "key", "Pause")
        self.q.wait_for("return window.__events.length >= 4")
        self.assertEqual(self.q.eval("return window.__events;"),
                         [["ptt", True], hotkey("ptt", True, False), ["ptt", False], hotkey("ptt", False, False)])

        self.assertIsNone(self.q.eval("return await quorl.invoke('ptt_set_key', {code: ''});"))
        self.q.eval("window.__events = [];")
        run("xdotool", "click", "8", "key", "Pause", "105")
        # Nothing is bound any more: give the keys time to arrive, then nothing was sent.
        self.q.eval("await new Promise((r) => setTimeout(r, 700));")
        self.assertEqual(self.q.eval("return window.__events;"), [])


if __name__ == "__main__":
    unittest.main()
