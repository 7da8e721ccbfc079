"""The program's files on disk belong to the user alone, and logging out leaves no login behind,
checked on the real program: the web client's cookie database and the other files the program
and its webview write, and the session file after a logout while no keyring can be reached."""

import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "connect"))

from fake_service import FakeService  # noqa: E402
from quorl_driver import QuorlTestCase, wait_until  # noqa: E402

# A session bus on which nothing can be started on demand: no Secret Service, so no keyring.
BUS_WITHOUT_KEYRING = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class PrivateFilesCase(QuorlTestCase):
    def service(self):
        s = FakeService("a")
        self.addCleanup(s.close)
        return s

    def start_on(self, service, env=None):
        q = self.start(endpoints="a=%s#pin" % service.url, env={"QUORL_DESKTOP_TEST_PINS": service.pin, **(env or {})})
        q.wait_for("return location.href.startsWith(%r) && !!window.qtest" % (service.url + "/"), timeout=30,
                   what="the test web client")
        return q

    def call(self, q, name, args=None):
        seen = q.eval("return await qtest.call(%s, %s);" % (json.dumps(name), json.dumps(args or {})))
        return seen["ok"], seen["value"]


class FileModes(PrivateFilesCase):
    def test_folders_and_files_of_the_program_and_its_webview_are_the_users_alone(self):
        data = os.path.join(self.folders.data, "app.quorl.desktop")
        webview = os.path.join(data, "EBWebView")
        # A data folder left open by an older version, with a readable file in it.
        os.makedirs(webview, mode=0o755)
        os.chmod(data, 0o755)
        os.chmod(webview, 0o755)
        old = os.path.join(webview, "left-over")
        with open(old, "w") as f:
            f.write("x")
        os.chmod(old, 0o644)

        a = self.service()
        q = self.start_on(a)
        q.eval("document.cookie = 'login=abc; Max-Age=86400; Secure; SameSite=Strict'; "
               "localStorage.setItem('k', 'v');")
        self.assertEqual(self.call(q, "tray_set", {"enabled": False}), (True, None))
        cookies = os.path.join(webview, "Cookies")
        wait_until(lambda: os.path.exists(cookies), timeout=20, what="the cookie database")
        q.stop()

        # The login is still there after a restart.
        q = self.start_on(a)
        self.assertIn("login=abc", q.eval("return document.cookie;"))
        q.stop()

        self.assertEqual(mode(webview), 0o700, "the webview's data folder")
        self.assertEqual(mode(os.path.join(webview, "cache")), 0o700, "its cache folder")
        self.assertEqual(mode(cookies), 0o600, "the cookie database")
        open_to_others = []
        for top in (os.path.join(self.folders.config, "app.quorl.desktop"), data):
            for root, dirs, files in os.walk(top):
                for name in dirs + files:
                    path = os.path.join(root, name)
                    if path != old and not os.path.islink(path) and mode(path) & 0o077:
                        open_to_others.append((path, oct(mode(path))))
        self.assertEqual(open_to_others, [], "every folder 0700, every file 0600")
        self.assertEqual(mode(os.path.join(self.folders.config, "app.quorl.desktop", "settings.json")), 0o600)


class LogoutWithoutKeyring(PrivateFilesCase):
    def test_logout_while_no_keyring_can_be_reached_removes_the_session_file(self):
        a = self.service()
        session = os.path.join(self.folders.data, "app.quorl.desktop", "session.bin")
        q = self.start_on(a)
        self.assertEqual(self.call(q, "session_put", {"token": "tok-1"}), (True, None))
        self.assertTrue(os.path.exists(session))
        q.stop()

        bus_dir = tempfile.mkdtemp(prefix="quorl-bus-")
        config = os.path.join(bus_dir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_WITHOUT_KEYRING % bus_dir)
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(subprocess.run, ["rm", "-rf", bus_dir])
        self.addCleanup(bus.wait)
        self.addCleanup(bus.kill)
        address = bus.stdout.readline().strip()
        self.assertTrue(address)

        q = self.start_on(a, env={"DBUS_SESSION_BUS_ADDRESS": address})
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": None}),
                         "without a keyring the stored login cannot be opened")
        self.assertEqual(self.call(q, "session_put", {"token": None}), (True, None))
        self.assertFalse(os.path.exists(session), "the logout removed the file")
        q.stop()

        # With the keyring back, no old login returns.
        q = self.start_on(a)
        self.assertEqual(self.call(q, "session_get"), (True, {"token": None, "resume": None}))


if __name__ == "__main__":
    unittest.main()
