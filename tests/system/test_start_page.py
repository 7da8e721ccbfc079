"""The built-in start page on the real program: offline state and its retry, the first paint in
both themes, the own title bar with its window buttons, and the active look following the
desktop's foreground window."""

import time
import unittest

from page_servers import PageServer
from quorl_driver import (OFFLINE_HEADING, OFFLINE_TEXT, QuorlTestCase, ScreenReader, active_window, click,
                          map_state, run, wait_until, windows, wm_state)

DARK = {"window": (22, 22, 26), "page": (14, 15, 20)}
LIGHT = {"window": (238, 239, 243), "page": (239, 240, 244)}


def near(colour, expected, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class OfflineState(QuorlTestCase):
    def test_offline_texts_and_automatic_retry_every_five_seconds(self):
        q = self.start()
        q.wait_loaded()
        q.wait_for("return document.getElementById('heading').textContent === %r" % OFFLINE_HEADING, timeout=20)
        state = q.eval("""
            const $ = (id) => document.getElementById(id);
            return {explanation: $('explanation').textContent, explanationShown: !$('explanation').hidden,
                    retryShown: !$('retry').hidden, retryText: $('retry').textContent,
                    progressShown: !$('progress').hidden, warn: $('heading').classList.contains('warn'),
                    breathing: $('logo').classList.contains('breathing'), title: document.title,
                    lang: document.documentElement.lang};""")
        self.assertEqual(state, {"explanation": OFFLINE_TEXT, "explanationShown": True, "retryShown": True,
                                 "retryText": "Повторить", "progressShown": False, "warn": False,
                                 "breathing": False, "title": "Quorl", "lang": "ru"})

        # Every attempt first shows "Подключение…"; record the heading's changes for a while.
        q.eval("""
            window.__headings = [];
            new MutationObserver(() => window.__headings.push(
                [performance.now(), document.getElementById('heading').textContent]))
              .observe(document.getElementById('heading'), {childList: true, characterData: true, subtree: true});""")
        time.sleep(11.5)
        log = q.eval("return window.__headings;")
        starts = [t for t, text in log if text == "Подключение…"]
        offline = [t for t, text in log if text == OFFLINE_HEADING]
        self.assertGreaterEqual(len(starts), 2, log)
        # Each new attempt starts about 5 s after the previous offline answer, never sooner.
        for start in starts:
            before = [t for t in offline if t < start]
            if before:
                gap = (start - before[-1]) / 1000.0
                self.assertGreaterEqual(gap, 4.9, log)
                self.assertLess(gap, 7.5, log)
        self.assertGreaterEqual(len(offline), len(starts) - 1, log)

    def test_retry_button_starts_an_attempt_at_once(self):
        q = self.start()
        q.wait_loaded()
        q.wait_for("return document.getElementById('heading').textContent === %r" % OFFLINE_HEADING, timeout=20)
        q.eval("""
            window.__headings = [];
            new MutationObserver(() => window.__headings.push(document.getElementById('heading').textContent))
              .observe(document.getElementById('heading'), {childList: true, characterData: true, subtree: true});""")
        q.click_element("retry")
        log = q.wait_for("return window.__headings.length >= 2 && window.__headings", timeout=5)
        self.assertEqual(log[:2], ["Подключение…", OFFLINE_HEADING])


class UntrustedState(QuorlTestCase):
    def test_an_unknown_server_key_waits_for_the_user(self):
        server = PageServer({}, tls=True)
        self.addCleanup(server.close)
        # The endpoint must show a pinned key; the server shows another one.
        q = self.start(endpoints="local=%s#pin" % server.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="})
        q.wait_loaded()
        q.wait_for("return document.getElementById('heading').textContent === 'Не удаётся проверить сервер'",
                   timeout=20)
        state = q.eval("""
            const $ = (id) => document.getElementById(id);
            return {explanation: $('explanation').textContent, warn: $('heading').classList.contains('warn'),
                    retryShown: !$('retry').hidden, progressShown: !$('progress').hidden,
                    colour: getComputedStyle($('heading')).color};""")
        self.assertEqual(state["explanation"], "Сервер предъявил неизвестный ключ безопасности — соединение "
                                               "остановлено. Обновите Quorl до последней версии.")
        self.assertTrue(state["warn"])
        self.assertTrue(state["retryShown"])
        self.assertFalse(state["progressShown"])
        self.assertNotEqual(state["colour"], q.eval("return getComputedStyle(document.body).color;"))

        q.eval("""
            window.__headings = [];
            new MutationObserver(() => window.__headings.push(document.getElementById('heading').textContent))
              .observe(document.getElementById('heading'), {childList: true, characterData: true, subtree: true});""")
        time.sleep(7)
        self.assertEqual(q.eval("return window.__headings;"), [], "no attempt without the user")
        q.click_element("retry")
        log = q.wait_for("return window.__headings.length >= 2 && window.__headings", timeout=10)
        self.assertEqual(log[:2], ["Подключение…", "Не удаётся проверить сервер"])


class FirstPaint(QuorlTestCase):
    def first_frames(self, q):
        """The colours of the bottom-left corner of the window from the moment it is mapped, in
        order (each once per run of pictures that show it)."""
        win = q.main_window()
        wait_until(lambda: map_state(win) == "IsViewable", what="the window on screen")
        geo = next(w for w in windows() if w["id"] == win)
        x, y = geo["x"] + 20, geo["y"] + geo["h"] - 20
        screen = ScreenReader()
        self.addCleanup(screen.close)
        samples = []
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            colour = screen.pixel(x, y)
            if not samples or samples[-1] != colour:
                samples.append(colour)
        q.wait_loaded()
        samples.append(screen.pixel(x, y))
        return samples

    def check(self, theme, other, settings):
        if settings is not None:
            self.folders.write_settings(settings)
        q = self.start()
        samples = self.first_frames(q)
        for colour in samples:
            self.assertTrue(near(colour, theme["window"]) or near(colour, theme["page"]),
                            "a frame in another colour: %s (all: %s)" % (colour, samples))
            self.assertFalse(near(colour, other["window"]) or near(colour, other["page"]))
        self.assertTrue(near(samples[-1], theme["page"]), samples[-1])
        return q

    def test_dark_by_default(self):
        q = self.check(DARK, LIGHT, None)
        self.assertEqual(q.eval("return document.documentElement.dataset.theme;"), "dark")

    def test_light_from_the_settings(self):
        q = self.check(LIGHT, DARK, {"light": True})
        self.assertEqual(q.eval("return document.documentElement.dataset.theme;"), "light")
        self.assertEqual(q.eval("return getComputedStyle(document.documentElement).colorScheme;"), "light")


class TitleBar(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.q = self.start()
        self.q.wait_loaded()
        self.q.wait_for("return !document.getElementById('titlebar').hidden", what="the title bar")
        self.win = self.q.main_window()

    def test_minimise_maximise_and_close_to_tray(self):
        q = self.q
        self.assertEqual(q.eval("return document.getElementById('maximize').getAttribute('aria-label');"),
                         "Развернуть")
        self.assertEqual(q.eval("return [document.getElementById('minimize').title,"
                                " document.getElementById('close').title];"), ["Свернуть", "Закрыть"])

        q.click_element("maximize")
        q.wait_for("return document.getElementById('maximize').getAttribute('aria-label') === 'Свернуть в окно'",
                   what="the restore look")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", wm_state(self.win))
        self.assertTrue(q.eval("return await quorl.window.current().isMaximized();"))
        q.click_element("maximize")
        q.wait_for("return document.getElementById('maximize').getAttribute('aria-label') === 'Развернуть'",
                   what="the maximise look")
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED_HORZ", wm_state(self.win))

        q.click_element("minimize")
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(self.win), what="the minimised window")
        self.assertTrue(q.eval("return await quorl.window.current().isMinimized();"))
        run("xdotool", "windowactivate", "--sync", str(self.win), check=False)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in wm_state(self.win), what="the restored window")

        q.click_element("close")
        wait_until(lambda: map_state(self.win) != "IsViewable", what="the hidden window")
        time.sleep(0.5)
        self.assertIsNone(q.proc.poll(), "closing must hide the window, not end the program")
        q.tray_icon()  # still in the tray
        self.assertFalse(q.eval("return await quorl.window.current().isVisible();"))

    def test_window_active_follows_the_foreground_window(self):
        q = self.q
        q.eval("""window.__active = [];
                  await quorl.event.listen('window-active', (e) => window.__active.push(e.payload));""")
        run("xdotool", "windowactivate", "--sync", str(self.win), check=False)
        wait_until(lambda: active_window() == self.win, what="Quorl in front")
        q.wait_for("return await quorl.invoke('window_active') === true")
        q.wait_for("return !document.getElementById('titlebar').classList.contains('inactive')")

        q.eval("window.__active = [];")
        other = self.other_window()  # the window manager may already give it the focus on mapping
        other.activate()
        wait_until(lambda: active_window() == other.id, what="the other window in front")
        q.wait_for("return window.__active.length > 0")
        self.assertEqual(q.eval("return window.__active;"), [False])
        q.wait_for("return document.getElementById('titlebar').classList.contains('inactive')",
                   what="the inactive look")
        self.assertFalse(q.eval("return await quorl.invoke('window_active');"))

        run("xdotool", "windowactivate", "--sync", str(self.win), check=False)
        q.wait_for("return window.__active.length > 1")
        self.assertEqual(q.eval("return window.__active;"), [False, True])
        q.wait_for("return !document.getElementById('titlebar').classList.contains('inactive')",
                   what="the active look")

        # Between two other programs' windows nothing is sent.
        second = self.other_window("quorl-test-second")
        other.activate()
        wait_until(lambda: active_window() == other.id)
        second.activate()
        wait_until(lambda: active_window() == second.id)
        time.sleep(0.5)
        self.assertEqual(q.eval("return window.__active;"), [False, True, False])

    def test_dragging_the_title_bar_moves_the_window_and_a_double_click_maximises(self):
        q = self.q
        before = next(w for w in windows() if w["id"] == self.win)
        x, y = before["x"] + 300, before["y"] + 16
        run("xdotool", "mousemove", "--sync", str(x), str(y))
        run("xdotool", "mousedown", "1")
        time.sleep(0.3)
        for step in range(1, 6):
            run("xdotool", "mousemove", "--sync", str(x + 20 * step), str(y + 12 * step))
            time.sleep(0.05)
        run("xdotool", "mouseup", "1")
        after = wait_until(lambda: next((w for w in windows() if w["id"] == self.win
                                         and (w["x"], w["y"]) != (before["x"], before["y"])), None),
                           what="the moved window")
        self.assertAlmostEqual(after["x"] - before["x"], 100, delta=12)
        self.assertAlmostEqual(after["y"] - before["y"], 60, delta=12)

        # A double click on the bar toggles maximisation.
        run("xdotool", "mousemove", "--sync", str(after["x"] + 300), str(after["y"] + 16))
        run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in wm_state(self.win), what="the maximised window")
        q.wait_for("return document.getElementById('maximize').getAttribute('aria-label') === 'Свернуть в окно'")
        full = next(w for w in windows() if w["id"] == self.win)
        time.sleep(0.6)  # past the double-click time, or the next press would count as a third
        run("xdotool", "mousemove", "--sync", str(full["x"] + 300), str(full["y"] + 16))
        run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" not in wm_state(self.win), what="the restored window")

    def test_dragging_an_edge_or_a_corner_resizes_the_frameless_window(self):
        before = next(w for w in windows() if w["id"] == self.win)
        for name, x, y, dx, dy, grows in [
                ("the bottom-right corner", before["x"] + before["w"] - 2, before["y"] + before["h"] - 2, 60, 40, (60, 40)),
                ("the right edge", before["x"] + before["w"] + 58, before["y"] + 300, 50, 30, (50, 0))]:
            start = next(w for w in windows() if w["id"] == self.win)
            run("xdotool", "mousemove", "--sync", str(x), str(y))
            run("xdotool", "mousedown", "1")
            time.sleep(0.3)
            for step in range(1, 6):
                run("xdotool", "mousemove", "--sync", str(x + dx * step // 5), str(y + dy * step // 5))
                time.sleep(0.05)
            run("xdotool", "mouseup", "1")
            after = wait_until(lambda: next((w for w in windows() if w["id"] == self.win
                                             and (w["w"], w["h"]) != (start["w"], start["h"])), None),
                               what="the window resized by " + name)
            self.assertAlmostEqual(after["w"] - start["w"], grows[0], delta=8, msg=name)
            self.assertAlmostEqual(after["h"] - start["h"], grows[1], delta=8, msg=name)
            self.assertEqual((after["x"], after["y"]), (start["x"], start["y"]), name)


if __name__ == "__main__":
    unittest.main()
