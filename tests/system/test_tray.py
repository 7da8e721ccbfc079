"""The tray icon on a desktop whose tray host speaks D-Bus (StatusNotifierItem): the program runs on
a session bus of the test's own with a StatusNotifierWatcher on it, registers its item there, and
the item's tooltip, menu (com.canonical.dbusmenu) and activation work through D-Bus. The XEmbed
tray of the test desktop (trayer) is tested in test_instance."""

import json
import os
import queue
import subprocess
import sys
import threading
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from quorl_driver import QuorlTestCase, map_state, wait_until  # noqa: E402
from tls_peers import Pki, TlsPageServer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ITEM_PATH = "/StatusNotifierItem"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""


class PrivateBus:
    """A session bus of its own, with the fake StatusNotifierWatcher on it."""

    def __init__(self):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_sni_watcher.py")],
                                        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(json.loads(line)) for line in self.watcher.stdout],
                         daemon=True).start()
        assert self.lines.get(timeout=20) == {"ready": True}
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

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
        self.watcher.stdin.close()
        self.watcher.wait(timeout=10)
        self.daemon.kill()
        self.daemon.wait()
        self.daemon.stdout.close()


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
