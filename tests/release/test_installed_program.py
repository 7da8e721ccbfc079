"""The program installed with `cmake --install` into the per-user prefix ~/.local starts on the
test desktop from there: its web extension is found beside it (the pages get the bridge), its
window's class is the desktop entry's StartupWMClass, and the start with the session that it
switches on launches the installed program."""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "system"), os.path.join(HERE, "..", "system", "connect")]

from fake_service import FakeService  # noqa: E402
from quorl_driver import QuorlTestCase  # noqa: E402

BUILD = os.path.join(os.environ["QUORL_RELEASE_TREE"], "build")
APP_ID = "app.quorl.desktop"


class InstalledProgram(QuorlTestCase):
    def test_the_program_installed_for_the_user_starts_from_its_prefix(self):
        home = os.path.join(self.folders.root, "home")
        prefix = os.path.join(home, ".local")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
        service = FakeService("a")
        self.addCleanup(service.close)

        q = self.start(binary=os.path.join(prefix, "bin", "quorl"), endpoints="a=%s#pin" % service.url,
                       env={"HOME": home, "QUORL_DESKTOP_TEST_PINS": service.pin})
        q.wait_for("return location.href.startsWith(%r) && !!window.qtest && !!window.quorl" % (service.url + "/"),
                   timeout=30, what="the service's page with the bridge")
        with open(os.path.join(prefix, "share", "applications", APP_ID + ".desktop"), encoding="utf-8") as f:
            wm_class = next(line.split("=", 1)[1] for line in f.read().splitlines() if line.startswith("StartupWMClass="))
        window = q.main_window()
        self.assertTrue(any(w["id"] == window and w["res_class"] == wm_class for w in q.own_windows()))

        seen = q.eval("return await qtest.call('app_info', {});")
        self.assertEqual((seen["ok"], seen["value"]["version"]), (True, "0.15.0"))
        seen = q.eval("return await qtest.call('autostart_set', %s);" % json.dumps({"enabled": True}))
        self.assertEqual((seen["ok"], seen["value"]), (True, True))
        with open(os.path.join(self.folders.config, "autostart", APP_ID + ".desktop")) as f:
            exec_line = next(line for line in f.read().splitlines() if line.startswith("Exec="))
        self.assertEqual(exec_line, "Exec=%s --minimized" % os.path.join(prefix, "lib", "quorl", "quorl"))


if __name__ == "__main__":
    unittest.main()
