"""The tray icon on a desktop whose tray host speaks D-Bus (StatusNotifierItem): the program runs on
a session bus of the test's own with a StatusNotifierWatcher on it, registers its item there, and
the item's tooltip, menu (com.canonical.dbusmenu) and activation work through D-Bus. The XEmbed
tray of the test desktop (trayer) is tested in test_instance.

On a desktop without a tray host (an X desktop of the test's own without trayer, a session bus
without a watcher) the window that goes to the tray is minimised instead of hidden, and a tray host
that comes or goes while the program runs is followed."""

import ctypes
import ctypes.util
import json
import os
import queue
import re
import subprocess
import sys
import threading
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from quorl_driver import QuorlTestCase, active_window, map_state, run, wait_until  # noqa: E402
from tls_peers import Pki, TlsPageServer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_PATH = "/StatusNotifierItem"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""


def read_lines(out, lines):
    """Puts each JSON line of `out` into the queue `lines` until `out` ends."""
    with out:
        for line in out:
            lines.put(json.loads(line))


class PrivateBus:
    """A session bus of its own, with the fake StatusNotifierWatcher on it (or, with
    `watcher=False`, none until start_watcher())."""

    def __init__(self, watcher=True):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.watcher = None
        if watcher:
            self.start_watcher()
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def start_watcher(self, *args):
        self.watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_sni_watcher.py"), *args],
                                        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=read_lines, args=(self.watcher.stdout, self.lines), daemon=True).start()
        assert self.lines.get(timeout=20) == {"ready": True}

    def stop_watcher(self):
        """The watcher ends, and its name leaves the bus with it."""
        self.watcher.stdin.close()
        self.watcher.wait(timeout=10)
        self.watcher = None

    def registration(self, timeout=30):
        """The next item registered with the watcher: {"service", "sender"}."""
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no item registered with the StatusNotifierWatcher") from None

    def call(self, service, path, interface, method, signature=None, args=()):
        params = GLib.Variant("(%s)" % signature, tuple(args)) if signature else None
        return self.connection.call_sync(service, path, interface, method, params, None,
                                         Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def close(self):
        self.connection.close_sync(None)
        if self.watcher:
            self.stop_watcher()
        self.daemon.kill()
        self.daemon.wait()
        self.daemon.stdout.close()


class BareDesktop:
    """An X desktop of the test's own: Xvfb with openbox and no tray host, named by DISPLAY (for the
    program and the desktop helpers) until close(). trayer, an XEmbed tray host, comes and goes at
    the test's word."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        self.saved_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = ":" + number
        self.wm = self.tray = None
        try:
            assert number, "Xvfb did not start"
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            wait_until(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                       timeout=30, what="the window manager")
        except BaseException:
            self.close()
            raise

    def start_tray(self):
        self.tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                      "--width", "120", "--height", "32", "--transparent", "false"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(tray_selection_owner, what="trayer owning the tray selection")

    def stop_tray(self):
        self.tray.terminate()
        self.tray.wait(timeout=10)
        self.tray = None
        wait_until(lambda: not tray_selection_owner(), what="the tray selection free")

    def close(self):
        if self.saved_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved_display
        for proc in (self.tray, self.wm, self.xvfb):
            if proc:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def tray_selection_owner():
    """The window that owns the XEmbed tray selection of screen 0 (a tray host); 0 for none."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "cannot open the X display"
    try:
        return x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0))
    finally:
        x11.XCloseDisplay(display)


def icccm_state(window_id):
    """The window's WM_STATE as the window manager keeps it: "Normal", "Iconic", or "Withdrawn"
    (also for a window it does not manage)."""
    m = re.search(r"window state: (\w+)", run("xprop", "-id", str(window_id), "WM_STATE", check=False))
    return m.group(1) if m else "Withdrawn"


def in_window_list(window_id):
    """The window manager lists the window (taskbars, window lists and Alt+Tab read this list)."""
    listed = run("xprop", "-root", "_NET_CLIENT_LIST", check=False)
    return window_id in {int(w, 16) for w in re.findall(r"0x[0-9a-f]+", listed)}


class NoTrayHost(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.desktop = BareDesktop()
        self.addCleanup(self.desktop.close)
        self.bus = PrivateBus(watcher=False)
        self.addCleanup(self.bus.close)
        self.assertFalse(tray_selection_owner())

    def start_program(self, *args):
        q = self.start(*args, env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        q.wait_loaded()
        return q, q.main_window()

    # The window manager sets a window's states one after the other: each check waits for all.
    def assert_minimised(self, q, win, what):
        """Iconic, and in the window list, where the user finds it."""
        wait_until(lambda: icccm_state(win) == "Iconic" and in_window_list(win) and
                   "_NET_WM_STATE_HIDDEN" in run("xprop", "-id", str(win), "_NET_WM_STATE"), what=what)
        self.assertIsNone(q.proc.poll())

    def assert_in_tray(self, win, what):
        """Withdrawn from the desktop, as a window hidden in the tray is."""
        wait_until(lambda: map_state(win) == "IsUnMapped" and icccm_state(win) == "Withdrawn" and
                   not in_window_list(win), what=what)

    def assert_back(self, win):
        wait_until(lambda: map_state(win) == "IsViewable" and active_window() == win, what="the window back")
        self.assertEqual(icccm_state(win), "Normal")

    def activate(self, win):
        run("xdotool", "windowactivate", str(win), check=False)
        self.assert_back(win)

    def close(self, q):
        q.eval("quorl.window.current().close();")

    def test_closing_minimises_and_an_xembed_tray_that_comes_and_goes_is_followed(self):
        q, win = self.start_program()
        self.close(q)
        self.assert_minimised(q, win, "the closed window minimised")
        self.activate(win)

        # A tray host comes: the icon shows in it, and the next close hides the window there.
        self.desktop.start_tray()
        q.tray_icon()
        self.close(q)
        self.assert_in_tray(win, "the window hidden in the tray")

        # The host goes while the window is in it: the window comes back minimised.
        self.desktop.stop_tray()
        self.assert_minimised(q, win, "the window back from the tray that went")
        self.activate(win)

    def test_a_minimized_start_starts_minimised(self):
        q, win = self.start_program("--minimized")
        self.assert_minimised(q, win, "the window started minimised")
        self.assertFalse(q.eval("return await quorl.invoke('window_active');"))
        # A second start brings the minimised window back, as it does the hidden one.
        second = self.start(cdp=False, env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        self.assertEqual(second.wait_exit(timeout=20), 0)
        self.assert_back(win)

    def test_a_status_notifier_host_that_comes_and_goes_is_followed(self):
        self.bus.start_watcher()
        q, win = self.start_program()
        self.bus.registration()
        self.close(q)
        self.assert_in_tray(win, "the window hidden in the tray")

        self.bus.stop_watcher()
        self.assert_minimised(q, win, "the window back from the tray that went")
        self.activate(win)

        self.bus.start_watcher()
        self.bus.registration()
        self.close(q)
        self.assert_in_tray(win, "the window hidden in the tray that came back")


    def test_a_status_notifier_watcher_without_a_host_is_no_tray_host(self):
        self.bus.start_watcher("--no-host")
        q, win = self.start_program()
        self.close(q)
        self.assert_minimised(q, win, "the closed window minimised")


class StatusNotifierTray(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.bus = PrivateBus()
        self.addCleanup(self.bus.close)
        self.pki = Pki()
        self.addCleanup(self.pki.remove)
        self.service = TlsPageServer(self.pki, "genuine", pages={"/": SERVICE_PAGE})
        self.addCleanup(self.service.close)

    def item_property(self, name):
        return self.bus.call(self.item, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get", "ss", (ITEM, name))[0]

    def tooltip(self):
        # (icon name, icon pixmaps, title, text): the tooltip's words are its title and text.
        _, _, title, text = self.item_property("ToolTip")
        return " ".join(t for t in (title, text) if t)

    def menu_items(self):
        """{label: id} of the visible items of the item's menu."""
        _, (_, _, children) = self.bus.call(self.item, self.menu, MENU, "GetLayout", "iias", (0, -1, []))
        return {props["label"]: id for id, props, _ in children
                if props.get("visible", True) and props.get("type") != "separator"}

    def click_menu(self, label):
        self.bus.call(self.item, self.menu, MENU, "Event", "isvu",
                      (self.menu_items()[label], "clicked", GLib.Variant("i", 0), 0))

    def hide_window(self, q, win):
        q.eval("quorl.window.current().close();")
        wait_until(lambda: map_state(win) != "IsViewable", what="the window hidden in the tray")

    def test_the_item_registers_and_its_tooltip_menu_and_activation_work(self):
        q = self.start(endpoints="svc=%s#pin" % self.service.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin, "DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin, timeout=40)
        self.item = self.bus.registration()["service"]
        win = q.main_window()

        self.assertEqual(self.tooltip(), "Quorl")
        # The service's page changes the tooltip; the tray host reads the new one.
        q.eval("await quorl.invoke('set_unread', {mentions: 3, unread: true});")
        wait_until(lambda: self.tooltip() == "Quorl — упоминаний: 3", what="the tooltip with mentions")

        self.menu = self.item_property("Menu")
        self.assertEqual(sorted(self.menu_items()), sorted(["Открыть Quorl", "Выйти"]))

        # Activation is the left click: it shows the hidden window.
        self.hide_window(q, win)
        self.bus.call(self.item, ITEM_PATH, ITEM, "Activate", "ii", (0, 0))
        wait_until(lambda: map_state(win) == "IsViewable", what="the window shown by the activation")

        self.hide_window(q, win)
        self.click_menu("Открыть Quorl")
        wait_until(lambda: map_state(win) == "IsViewable", what="the window opened from the menu")

        self.click_menu("Выйти")
        self.assertEqual(q.wait_exit(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
