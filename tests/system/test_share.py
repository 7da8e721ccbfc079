"""Screen sharing in the real program: its page starts a share of a pattern window, the share goes
through the service's endpoint (/rtc relayed to the test media server) into the room, and
Chromium on the server's side decodes it and checks the pattern's counter and colours."""

import glob
import json
import os
import subprocess
import time
import unittest

from quorl_driver import QuorlTestCase, wait_until
from tls_peers import Pki, TlsPageServer

HERE = os.path.dirname(os.path.abspath(__file__))
MEDIA_SERVER = os.path.join(HERE, "..", "media_server", "server.js")
PATTERN_WINDOW = os.environ.get("QUORL_PATTERN_WINDOW")

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""
NO_HW = "на видеокарте нет аппаратного кодировщика H.264"


class MediaServer:
    """tests/media_server/server.js as a child process with its control channel."""

    def __init__(self):
        self.proc = subprocess.Popen(["node", MEDIA_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, cwd=os.path.dirname(MEDIA_SERVER))
        self.port = json.loads(self.proc.stdout.readline())["port"]
        self.next_id = 1

    def call(self, cmd, **args):
        msg = dict(args, id=self.next_id, cmd=cmd)
        self.next_id += 1
        self.proc.stdin.write(json.dumps(msg) + "\n")
        self.proc.stdin.flush()
        while True:
            reply = json.loads(self.proc.stdout.readline())
            if reply.get("id") == msg["id"]:
                return reply

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class PatternWindow:
    def __init__(self):
        self.proc = subprocess.Popen([PATTERN_WINDOW, "--size", "1280x720", "--fps", "10", "--title", "shared"],
                                     stdout=subprocess.PIPE, text=True)
        self.id = int(self.proc.stdout.readline())

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


@unittest.skipUnless(PATTERN_WINDOW, "QUORL_PATTERN_WINDOW names the pattern window program")
class Share(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.server = MediaServer()
        self.addCleanup(self.server.close)
        self.server.call("configure", settings={"peer": "chromium"})
        self.pki = Pki()
        self.addCleanup(self.pki.remove)
        self.service = TlsPageServer(self.pki, "genuine", pages={"/": SERVICE_PAGE}, rtc_port=self.server.port)
        self.addCleanup(self.service.close)
        self.window = PatternWindow()
        self.addCleanup(self.window.close)

    def start_share(self, q, encoder, source=None):
        args = {"source": source or "w:%d" % self.window.id, "token": "test-token", "width": 1280, "height": 720, "fps": 30,
                "kbps": 2500, "mode": "motion", "audio": False, "encoder": encoder}
        return q.eval("return await quorl.invoke('screen_start', {args: %s});" % json.dumps(args), timeout=60)

    def decoded(self):
        """Chromium's stats of the newest session."""
        sessions = self.server.call("stats")["sessions"]
        return (sessions[-1] if sessions else {}).get("chromium") or {}

    def share_log(self, q):
        files = glob.glob(os.path.join(q.folders.data, "**", "logs", "share.log"), recursive=True)
        self.assertEqual(len(files), 1, files)
        with open(files[0], encoding="utf-8") as f:
            return f.read()

    def test_a_window_is_shared_decoded_stopped_and_ended_by_its_closing(self):
        q = self.start(endpoints="svc=%s#pin" % self.service.origin, env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin})
        q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin, timeout=40)
        q.eval("window.ended = 0; await quorl.event.listen('screen_ended', () => { window.ended++; });")

        self.assertEqual(self.start_share(q, ""), "Процессор · видеокарта недоступна: " + NO_HW)
        # The pattern counts at 10 frames a second, so that every picture it shows is captured once
        # the stream runs; the start (first key frame, connection) may leave out a picture or two.
        settled = wait_until(lambda: (lambda s: s if s.get("frames", 0) >= 30 else None)(self.decoded()),
                             timeout=40, what="30 decoded frames")
        stats = wait_until(lambda: (lambda s: s if s["frames"] >= settled["frames"] + 60 else None)(self.decoded()),
                           timeout=40, what="60 more decoded frames")
        self.assertEqual(stats["skips"], settled["skips"], stats)
        self.assertLessEqual(stats["width"], 1280)
        self.assertLessEqual(stats["height"], 720)
        self.assertEqual(stats["bad"], 0, stats)
        self.assertEqual(stats["blackAfterPattern"], 0, stats)
        self.assertLess(stats["maxColourError"], 12, stats)
        self.assertGreater(stats["last"], stats["firstCounters"][0])

        self.assertIsNone(q.eval("return await quorl.invoke('screen_stop');", timeout=30))
        wait_until(lambda: any(e.get("type") == "request" and "leave" in json.dumps(e)
                               for e in self.server.call("log")["log"]) or None, timeout=15, what="the leave")

        self.assertEqual(self.start_share(q, "cpu"), "Процессор · OpenH264 (до 720p30)")
        wait_until(lambda: self.decoded().get("frames", 0) >= 30 or None, timeout=40, what="frames of the second share")
        self.window.close()
        q.wait_for("return window.ended === 1", timeout=15)
        time.sleep(1.5)
        self.assertEqual(q.eval("return window.ended;"), 1)

        log = self.share_log(q)
        order = [NO_HW, "трансляция остановлена", "комната трансляции закрыта", "OpenH264",
                 "трансляция закончилась (источник закрыт или ошибки)"]
        at = 0
        for text in order:
            found = log.find(text, at)
            self.assertGreaterEqual(found, 0, "%r after position %d in:\n%s" % (text, at, log))
            at = found + len(text)

    def test_the_polling_back_ends_share_a_window_and_a_screen(self):
        env = {"QUORL_DESKTOP_TEST_PINS": self.pki.pin, "QUORL_SHARE_LEGACY": ""}
        q = self.start(endpoints="svc=%s#pin" % self.service.origin, env=env)
        q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin, timeout=40)
        screens = [s["id"] for s in q.eval("return await quorl.invoke('screen_sources');", timeout=60)
                   if s["id"].startswith("m:")]
        self.assertTrue(screens)
        for source in ["w:%d" % self.window.id, screens[0]]:
            joined = len(self.server.call("stats")["sessions"])
            self.assertEqual(self.start_share(q, "cpu", source), "Процессор · OpenH264 (до 720p30)")

            def frames_of_this_share():
                sessions = self.server.call("stats")["sessions"]
                stats = (sessions[-1].get("chromium") or {}) if len(sessions) > joined else {}
                return stats if stats.get("frames", 0) >= 30 else None
            stats = wait_until(frames_of_this_share, timeout=40, what="30 decoded frames of " + source)
            self.assertEqual(stats["bad"], 0, stats)
            self.assertIsNone(q.eval("return await quorl.invoke('screen_stop');", timeout=30))
        log = self.share_log(q)
        self.assertIn("захват: PrintWindow", log)
        self.assertIn("захват: Desktop Duplication", log)


if __name__ == "__main__":
    unittest.main()
