"""Connecting on the real program: the start page probes the endpoints and the window moves to
the chosen endpoint's web client, which then uses the shell's and the endpoint commands. The
endpoints are fake services on 127.0.0.1 (connect/fake_service.py) with self-signed keys that are
pinned through QUORL_DESKTOP_TEST_PINS."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "connect"))

from fake_service import FakeService  # noqa: E402
from quorl_driver import OFFLINE_HEADING, OFFLINE_TEXT, QuorlTestCase, free_port, wait_until  # noqa: E402

UNTRUSTED_HEADING = "Не удаётся проверить сервер"
UNTRUSTED_TEXT = ("Сервер предъявил неизвестный ключ безопасности — соединение остановлено. "
                  "Обновите Quorl до последней версии.")


class ConnectCase(QuorlTestCase):
    def service(self, name):
        s = FakeService(name)
        self.addCleanup(s.close)
        return s

    def start_with(self, endpoints, pins, settings=None):
        if settings is not None:
            self.folders.write_settings(settings)
        return self.start(endpoints=",".join(endpoints), env={"QUORL_DESKTOP_TEST_PINS": ",".join(pins)})

    @staticmethod
    def wait_on(q, service, timeout=30):
        """Waits until the window shows the service's test web client."""
        q.wait_for("return location.href.startsWith(%r) && !!window.qtest && !!window.quorl" % (service.url + "/"),
                   timeout=timeout, what="the web client of " + service.name)

    @staticmethod
    def call(q, name, args=None):
        """Calls a command from the test web client; returns (ok, value) as the page saw them."""
        seen = q.eval("return await qtest.call(%s, %s);" % (json.dumps(name), json.dumps(args or {})))
        return seen["ok"], seen["value"]

    def settings(self):
        with open(self.folders.settings_file()) as f:
            return json.load(f)


class StartPageToWebClient(ConnectCase):
    def test_pinned_endpoint_is_chosen_and_its_page_gets_the_commands(self):
        a = self.service("a")
        down = "https://127.0.0.1:%d" % free_port()
        q = self.start_with(["gone=%s#pin" % down, "a=%s#pin" % a.url], [a.pin])
        self.wait_on(q, a)
        probes = a.requests("/api/me")
        self.assertTrue(probes)
        self.assertEqual(probes[0][2], "QuorlDesktop")
        self.assertEqual(self.settings()["endpoint_last"], "a")

        self.assertEqual(self.call(q, "app_info"),
                         (True, {"version": "0.15.0", "fingerprint": a.fingerprint, "pinned": True,
                                 "desktop": True, "endpoint": "a"}))
        # The endpoint's pages may use everything but `connect`.
        self.assertEqual(self.call(q, "connect"), (False, "Command connect not allowed by ACL"))

        # endpoint_prefer: an unknown id, then an endpoint that does not answer (kept as the
        # preference), then clearing it.
        self.assertEqual(self.call(q, "endpoint_prefer", {"id": "nope"}), (False, "нет такой точки входа"))
        self.assertIsNone(self.settings()["endpoint_pref"])
        self.assertEqual(self.call(q, "endpoint_prefer", {"id": "gone", "resume": 1}),
                         (False, "эта точка входа сейчас недоступна"))
        self.assertEqual(self.settings()["endpoint_pref"], "gone")
        self.assertEqual(self.call(q, "endpoint_prefer", {"id": 7})[0], False)
        self.assertEqual(self.call(q, "endpoint_prefer", {"id": None}), (True, False))
        self.assertIsNone(self.settings()["endpoint_pref"])
        self.assertEqual(self.call(q, "endpoint_prefer", {"id": "a"}), (True, False))
        self.assertEqual(self.settings()["endpoint_pref"], "a")

        ok, listed = self.call(q, "endpoints")
        self.assertTrue(ok)
        self.assertEqual([(e["id"], e["state"]) for e in listed["list"]], [("gone", "offline"), ("a", "ok")])
        self.assertIsNone(listed["list"][0]["ms"])
        self.assertIsInstance(listed["list"][1]["ms"], int)
        self.assertEqual((listed["current"], listed["preferred"]), ("a", "a"))
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": None}))

    def test_shell_commands_from_the_web_client(self):
        a = self.service("a")
        monitor = subprocess.Popen(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(monitor.stdout.close)
        self.addCleanup(monitor.wait)
        self.addCleanup(monitor.kill)
        q = self.start_with(["a=%s#pin" % a.url], [a.pin])
        self.wait_on(q, a)

        for mentions, unread in [(3, True), (0, True), (0, False)]:
            self.assertEqual(self.call(q, "set_unread", {"mentions": mentions, "unread": unread}), (True, None))
        self.assertEqual(self.call(q, "set_unread", {"mentions": -1, "unread": True})[0], False)

        self.assertEqual(self.call(q, "tray_get"), (True, True))
        self.assertEqual(self.call(q, "tray_set", {"enabled": False}), (True, None))
        self.assertEqual(self.call(q, "tray_get"), (True, False))
        self.assertIs(self.settings()["close_to_tray"], False)

        self.assertEqual(self.call(q, "set_theme", {"dark": False}), (True, None))
        self.assertIs(self.settings()["light"], True)
        self.assertEqual(self.call(q, "set_theme", {"dark": True}), (True, None))
        self.assertIs(self.settings()["light"], False)

        self.assertEqual(self.call(q, "notify", {"title": "Quorl test", "body": "Новое сообщение"}), (True, None))
        seen = []

        def notified():
            line = monitor.stdout.readline()
            seen.append(line)
            return "Новое сообщение" in line
        wait_until(notified, timeout=10, what="the notification on the session bus")
        self.assertTrue(any("Quorl test" in line for line in seen), seen)

        autostart = os.path.join(self.folders.config, "autostart", "app.quorl.desktop.desktop")
        self.assertEqual(self.call(q, "autostart_get"), (True, False))
        self.assertEqual(self.call(q, "autostart_set", {"enabled": True}), (True, True))
        self.assertTrue(os.path.exists(autostart))
        with open(autostart) as f:
            self.assertIn("--minimized", f.read())
        self.assertEqual(self.call(q, "autostart_get"), (True, True))
        self.assertEqual(self.call(q, "autostart_set", {"enabled": False}), (True, False))
        self.assertFalse(os.path.exists(autostart))

        self.assertEqual(self.call(q, "attention"), (True, None))
        self.assertIsInstance(self.call(q, "window_active")[1], bool)
        self.assertEqual(self.call(q, "snap_layout"), (True, False))

        # The login: sealed in the session file (the keyring of this desktop holds the key).
        session = os.path.join(self.folders.data, "app.quorl.desktop", "session.bin")
        self.assertEqual(self.call(q, "session_put", {"token": "tok-123"}), (True, None))
        with open(session, "rb") as f:
            self.assertNotIn(b"tok-123", f.read())
        self.assertEqual(self.call(q, "session_get"), (True, {"token": "tok-123", "resume": None}))
        self.assertEqual(self.call(q, "session_put", {"token": "x" * 513}), (True, None))
        self.assertFalse(os.path.exists(session))
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": None}))


class OddEndpointUrls(ConnectCase):
    def test_urls_that_cannot_name_pages_are_probed_and_the_good_endpoint_is_chosen(self):
        a, plus = self.service("a"), self.service("plus")
        endpoints = ["x=https://", "big=https://127.0.0.1:65536#pin", "neg=https://127.0.0.1:-1#pin",
                     # Only the fallback flag keeps this working endpoint from being chosen.
                     "plus=https://127.0.0.1:+%d#pin#fallback" % plus.port, "a=%s#pin" % a.url]
        q = self.start_with(endpoints, [a.pin, plus.pin])
        self.wait_on(q, a)
        # The chosen endpoint's pages hold their commands.
        self.assertEqual(self.call(q, "app_info")[1]["endpoint"], "a")
        ok, listed = self.call(q, "endpoints")
        self.assertTrue(ok)
        self.assertEqual([(e["id"], e["state"]) for e in listed["list"]],
                         [("x", "offline"), ("big", "offline"), ("neg", "offline"), ("plus", "ok"), ("a", "ok")])
        # A port written with '+' is probed on that port, with the Host line as the URL writes it.
        self.assertEqual({r[3] for r in plus.requests("/api/me")}, {"127.0.0.1:+%d" % plus.port})
        self.assertIsNone(q.proc.poll())


class UntrustedServer(ConnectCase):
    def test_wrong_pin_stops_on_the_start_page_without_retrying(self):
        a = self.service("a")
        other = self.service("other")
        q = self.start_with(["a=%s#pin" % a.url], [other.pin])
        q.wait_loaded()
        q.wait_for("return document.getElementById('heading').textContent === %r" % UNTRUSTED_HEADING, timeout=30)
        state = q.eval("""
            const $ = (id) => document.getElementById(id);
            return {text: $('explanation').textContent, warn: $('heading').classList.contains('warn'),
                    retry: !$('retry').hidden, page: location.protocol};""")
        self.assertEqual(state, {"text": UNTRUSTED_TEXT, "warn": True, "retry": True, "page": "quorl:"})
        probes = len(a.requests("/api/me"))
        self.assertGreaterEqual(probes, 1)
        time.sleep(7)  # an offline answer would have been retried after 5 s
        self.assertEqual(len(a.requests("/api/me")), probes)
        self.assertFalse([r for r in a.requests() if r[1] == "/"], "the web client was never loaded")
        # "Повторить" tries again, once.
        q.eval("document.getElementById('retry').click();")
        wait_until(lambda: len(a.requests("/api/me")) == probes + 1, timeout=10, what="one more probe")


class PageFailsAfterTheProbe(ConnectCase):
    """The probe passes, then loading the service's page fails: the window goes back to the start
    page in the state a failed probe would have shown, with its retry."""

    def start_page_state(self, q, heading):
        q.wait_for("return location.protocol === 'quorl:' && !!document.getElementById('heading') && "
                   "document.getElementById('heading').textContent === %r" % heading, timeout=30,
                   what="the start page saying " + heading)
        return q.eval("""
            const $ = (id) => document.getElementById(id);
            return {text: $('explanation').textContent, warn: $('heading').classList.contains('warn'),
                    retry: !$('retry').hidden, progress: !$('progress').hidden};""")

    def test_server_gone_shows_the_offline_start_page(self):
        a = self.service("a")
        a.after_probe = "gone"
        q = self.start_with(["a=%s#pin" % a.url], [a.pin])
        self.assertEqual(self.start_page_state(q, OFFLINE_HEADING),
                         {"text": OFFLINE_TEXT, "warn": False, "retry": True, "progress": False})
        self.assertEqual(len(a.requests("/api/me")), 1)
        self.assertFalse([r for r in a.requests() if r[1] == "/"], "the web client was never served")
        # Offline goes on trying by itself, as after an offline answer: the service is back.
        a.come_back()
        self.wait_on(q, a)

    def test_changed_key_shows_the_untrusted_start_page(self):
        a = self.service("a")
        a.after_probe = "rekey"
        q = self.start_with(["a=%s#pin" % a.url], [a.pin])
        self.assertEqual(self.start_page_state(q, UNTRUSTED_HEADING),
                         {"text": UNTRUSTED_TEXT, "warn": True, "retry": True, "progress": False})
        self.assertFalse([r for r in a.requests() if r[1] == "/"], "the web client was never served")
        # "Повторить" probes again and finds the unknown key.
        probes = len(a.requests("/api/me"))
        q.eval("document.getElementById('retry').click();")
        wait_until(lambda: len(a.requests("/api/me")) == probes + 1, timeout=10, what="one more probe")
        self.start_page_state(q, UNTRUSTED_HEADING)


class Failover(ConnectCase):
    def test_failover_switches_and_hands_over_the_resume_value_once(self):
        a, b = self.service("a"), self.service("b")
        q = self.start_with(["a=%s#pin" % a.url, "b=%s#pin" % b.url], [a.pin, b.pin],
                            settings={"endpoint_last": "a"})
        self.wait_on(q, a)
        self.assertEqual(self.call(q, "endpoint_failover", {"resume": {"room": "r-1"}}), (True, "stay"))

        # The service behind a stops answering like the API; the web client asks to fail over.
        a.api_up = False
        # Fired, not awaited: the call sends the page away, possibly before an awaited reply.
        q.inspector().fire("qtest.call('endpoint_failover', {resume: {room: 'r-1', at: 42}});")
        self.wait_on(q, b)
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": {"room": "r-1", "at": 42}}))
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": None}))
        ok, listed = self.call(q, "endpoints")
        self.assertTrue(ok)
        self.assertEqual(listed["current"], "b")
        self.assertEqual([(e["id"], e["state"]) for e in listed["list"]], [("a", "offline"), ("b", "ok")])
        self.assertEqual(self.settings()["endpoint_last"], "b")
        self.assertEqual(self.call(q, "app_info")[1]["fingerprint"], b.fingerprint)
        self.assertIn({"call": "endpoint_failover", "ok": True, "value": "switched"}, a.reports() + b.reports())

        # Nothing works any more: offline, and the window stays.
        b.api_up = False
        self.assertEqual(self.call(q, "endpoint_failover", {"resume": 1}), (True, "offline"))
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": None}))


if __name__ == "__main__":
    unittest.main()
