"""The program's life on the desktop: one instance per user (but one per profile beside it),
starting hidden with "--minimized", the tray icon and its menu, and ending through "Выйти"."""

import os
import time
import unittest

from quorl_driver import QuorlTestCase, active_window, click, map_state, run, wait_until, windows


def viewable(window_id):
    return map_state(window_id) == "IsViewable"


class SingleInstance(QuorlTestCase):
    def test_a_second_start_shows_the_first_window_and_ends(self):
        first = self.start()
        first.wait_loaded()
        win = first.main_window()
        first.eval("quorl.window.current().close();")
        wait_until(lambda: not viewable(win), what="the window hidden in the tray")

        second = self.start("--minimized", cdp=False)
        self.assertEqual(second.wait_exit(timeout=20), 0)
        wait_until(lambda: viewable(win), what="the first window shown again")
        wait_until(lambda: active_window() == win, what="the first window focused")
        self.assertEqual([w for w in windows() if w["res_name"] == "quorl" and w["res_class"] == "Quorl"
                          and w["w"] >= 400 and viewable(w["id"])], [next(w for w in windows() if w["id"] == win)])
        self.assertIsNone(first.proc.poll())

        # A profile name that is not valid counts as no profile.
        third = self.start(env={"QUORL_DESKTOP_PROFILE": "not_valid"}, cdp=False)
        self.assertEqual(third.wait_exit(timeout=20), 0)

    def test_with_a_profile_every_start_opens_its_own_window(self):
        plain = self.start()
        plain.wait_loaded()
        profiled = self.start(env={"QUORL_DESKTOP_PROFILE": "test-1"})
        profiled.wait_loaded()
        again = self.start(env={"QUORL_DESKTOP_PROFILE": "test-1"}, cdp=False)
        ids = {plain.main_window(), profiled.main_window(), again.main_window()}
        self.assertEqual(len(ids), 3)
        time.sleep(1)
        for q in (plain, profiled, again):
            self.assertIsNone(q.proc.poll())
        # The profile keeps its webview data in its own folder.
        self.assertTrue(os.path.isdir(os.path.join(self.folders.data, "app.quorl.desktop", "profiles", "test-1")))
        self.assertTrue(os.path.isdir(os.path.join(self.folders.data, "app.quorl.desktop", "EBWebView")))


class Tray(QuorlTestCase):
    def test_minimized_start_and_the_left_click_on_the_tray_icon(self):
        q = self.start("--minimized")
        q.wait_loaded()  # the page loads in the hidden window
        q.eval("window.__active = []; await quorl.event.listen('window-active', (e) => window.__active.push(e.payload));")
        win = q.main_window()
        self.assertEqual(map_state(win), "IsUnMapped")
        self.assertFalse(q.eval("return await quorl.invoke('window_active');"), "active %x main %x" % (active_window(), win))

        icon = q.tray_icon()
        click(icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2, button=1)
        wait_until(lambda: viewable(win), what="the window shown by the tray icon")
        wait_until(lambda: active_window() == win, what="the window focused")
        q.wait_for("return window.__active.includes(true)", what="window-active true")

    def test_the_menu_opens_the_window_and_quits_with_code_zero(self):
        q = self.start()
        q.wait_loaded()
        win = q.main_window()
        q.eval("quorl.window.current().close();")
        wait_until(lambda: not viewable(win), what="the hidden window")

        icon = q.tray_icon()
        centre = (icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2)
        click(*centre, button=3)
        time.sleep(0.5)
        self.assertFalse(viewable(win), "a right click opens the menu, not the window")
        run("xdotool", "key", "Down", "Return")  # "Открыть Quorl"
        wait_until(lambda: viewable(win), what="the window opened from the menu")

        click(*centre, button=3)
        time.sleep(0.5)
        run("xdotool", "key", "Down", "Down", "Return")  # "Выйти"
        self.assertEqual(q.wait_exit(timeout=20), 0)

    def test_closing_without_close_to_tray_ends_the_program(self):
        self.folders.write_settings({"close_to_tray": False})
        q = self.start()
        q.wait_loaded()
        q.main_window()
        q.inspector().fire("quorl.window.current().close();")
        self.assertEqual(q.wait_exit(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
