"""games_running on the real program: beside a test window, the program offers that window's
program as a game to add, and never itself, nor another installation of itself."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "connect"))

from fake_service import FakeService  # noqa: E402
from quorl_driver import QuorlTestCase  # noqa: E402

PATTERN_WINDOW = os.environ.get("QUORL_PATTERN_WINDOW")


@unittest.skipUnless(PATTERN_WINDOW, "QUORL_PATTERN_WINDOW names the pattern window program")
class GamesRunning(QuorlTestCase):
    def window(self, program, title):
        """Starts the pattern window `program` with `title`; returns once its window is up."""
        proc = subprocess.Popen([program, "--fps", "0", "--size", "640x240", "--title", title],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        self.addCleanup(proc.stdout.close)
        self.assertTrue(proc.stdout.readline().strip(), title)  # the window's id, once it is up
        return proc

    def test_the_program_offers_a_test_window_and_never_itself(self):
        service = FakeService("a")
        self.addCleanup(service.close)
        # Another installation of the program under some prefix, here a stand-in program file.
        other_install = os.path.join(self.folders.root, "opt", "lib", "quorl", "quorl")
        os.makedirs(os.path.dirname(other_install))
        shutil.copy(PATTERN_WINDOW, other_install)

        q = self.start(endpoints="a=%s#pin" % service.url, env={"QUORL_DESKTOP_TEST_PINS": service.pin})
        q.wait_for("return location.href.startsWith(%r) && !!window.qtest" % (service.url + "/"),
                   timeout=40, what="the service's page")
        q.main_window()
        game = os.path.basename(PATTERN_WINDOW).lower()

        # Beside a test window: the window's program is offered, the program itself is not.
        self.window(PATTERN_WINDOW, "a test game")
        self.assertEqual(self.offered(q), [(game, "a test game")])
        # Another installation of the program is not offered either (nor is it hidden behind ours:
        # only one entry per program file name is listed).
        self.window(other_install, "another Quorl")
        self.assertEqual(self.offered(q), [(game, "a test game")])

    def offered(self, q):
        """The (exe, title) pairs that games_running answers, without the test desktop's own
        programs."""
        seen = q.eval("return await qtest.call('games_running', {});")
        self.assertTrue(seen["ok"], seen)
        return [(p["exe"], p["title"]) for p in seen["value"] if not p["path"].startswith("/usr/")]

if __name__ == "__main__":
    unittest.main()
