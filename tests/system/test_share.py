"""Screen sharing in the real program: its page starts a share of a pattern window, the share goes
through the service's endpoint (/rtc relayed to the test media server) into the room, and
Chromium on the server's side decodes it and checks the pattern's counter and colours."""

import base64
import glob
import hashlib
import json
import os
import subprocess
import tempfile
import time
import unittest

from quorl_driver import PageError, QuorlTestCase, run, wait_until
from tls_peers import Pki, TlsPageServer

HERE = os.path.dirname(os.path.abspath(__file__))
MEDIA_SERVER = os.path.join(HERE, "..", "media_server", "server.js")
PATTERN_WINDOW = os.environ.get("QUORL_PATTERN_WINDOW")

SERVICE_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service</body>"""
NO_HW = "на видеокарте нет аппаратного кодировщика H.264"
CPU = "Процессор · OpenH264 (до 720p30)"
# The test build trusts this key's public half for updates.
UPDATE_KEY = os.path.join(HERE, "..", "..", "src", "connect", "update", "tests", "fixtures", "update_signing_key.pem")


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
    def __init__(self, *options):
        self.proc = subprocess.Popen([PATTERN_WINDOW, "--fps", "10", "--title", "shared", *(options or ("--size", "1280x720"))],
                                     stdout=subprocess.PIPE, text=True)
        self.id = int(self.proc.stdout.readline())

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.proc.stdout.close()


def update_manifest(version, name, installer):
    """A manifest for `installer` (bytes) signed with the test build's update key."""
    digest = hashlib.sha256(installer).hexdigest()
    with tempfile.NamedTemporaryFile() as message:
        message.write(("quorl-update\n%s\n%s\n%s" % (version, name, digest)).encode())
        message.flush()
        sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", UPDATE_KEY, "-rawin", "-in", message.name],
                             check=True, capture_output=True).stdout
    return json.dumps({"version": version, "file": name, "sha256": digest, "size": len(installer), "notes": "",
                       "sig": base64.b64encode(sig).decode()})


def open_room(test):
    """The test media server with Chromium as its peer, behind the service's pinned TLS endpoint
    whose /rtc reaches it; all of it closed when `test` ends. Gives (server, pki, service)."""
    server = MediaServer()
    test.addCleanup(server.close)
    server.call("configure", settings={"peer": "chromium"})
    pki = Pki()
    test.addCleanup(pki.remove)
    service = TlsPageServer(pki, "genuine", pages={"/": SERVICE_PAGE}, rtc_port=server.port)
    test.addCleanup(service.close)
    return server, pki, service


@unittest.skipUnless(PATTERN_WINDOW, "QUORL_PATTERN_WINDOW names the pattern window program")
class Share(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.server, self.pki, self.service = open_room(self)
        self.window = PatternWindow()
        self.addCleanup(self.window.close)

    def start_on_service(self, **env):
        q = self.start(endpoints="svc=%s#pin" % self.service.origin, env=dict(env, QUORL_DESKTOP_TEST_PINS=self.pki.pin))
        q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin, timeout=40)
        return q

    @staticmethod
    def invoke(q, name, args=None):
        return q.eval("return await quorl.invoke(%s, %s);" % (json.dumps(name), json.dumps(args or {})), timeout=60)

    def start_share(self, q, encoder, source=None):
        args = {"source": source or "w:%d" % self.window.id, "token": "test-token", "width": 1280, "height": 720, "fps": 30,
                "kbps": 2500, "mode": "motion", "audio": False, "encoder": encoder}
        return self.invoke(q, "screen_start", {"args": args})

    def decoded_frames(self, frames, joined=0, what="decoded frames"):
        """Chromium's stats of the newest session once it has decoded `frames`, that session being
        a later one than the first `joined`."""
        def check():
            sessions = self.server.call("stats")["sessions"]
            stats = (sessions[-1].get("chromium") or {}) if len(sessions) > joined else {}
            return stats if stats.get("frames", 0) >= frames else None
        return wait_until(check, timeout=40, what=what)

    def assert_pattern(self, stats):
        """Every decoded picture is the pattern in its colours, at most 720p, and its counter goes on."""
        self.assertLessEqual(stats["width"], 1280, stats)
        self.assertLessEqual(stats["height"], 720, stats)
        self.assertEqual(stats["bad"], 0, stats)
        self.assertEqual(stats["blackAfterPattern"], 0, stats)
        self.assertLess(stats["maxColourError"], 12, stats)
        self.assertGreater(stats["last"], stats["firstCounters"][0], stats)

    def server_log(self):
        return self.server.call("log")["log"]

    @staticmethod
    def is_leave(entry):
        return entry.get("type") == "request" and entry.get("kind") == "leave"

    def wait_leave(self):
        wait_until(lambda: any(map(self.is_leave, self.server_log())) or None, timeout=15, what="the leave")

    def share_log_file(self, q):
        files = glob.glob(os.path.join(q.folders.data, "**", "logs", "share.log"), recursive=True)
        self.assertEqual(len(files), 1, files)
        return files[0]

    def share_log(self, q):
        with open(self.share_log_file(q), encoding="utf-8") as f:
            return f.read()

    def assert_in_order(self, log, texts):
        at = 0
        for text in texts:
            found = log.find(text, at)
            self.assertGreaterEqual(found, 0, "%r after position %d in:\n%s" % (text, at, log))
            at = found + len(text)

    def test_a_window_is_shared_decoded_stopped_and_ended_by_its_closing(self):
        q = self.start_on_service()
        q.eval("window.ended = 0; await quorl.event.listen('screen_ended', () => { window.ended++; });")

        self.assertEqual(self.start_share(q, ""), "Процессор · видеокарта недоступна: " + NO_HW)
        # The pattern counts at 10 frames a second, so that every picture it shows is captured once
        # the stream runs; the start (first key frame, connection) may leave out a picture or two.
        settled = self.decoded_frames(30, what="30 decoded frames")
        stats = self.decoded_frames(settled["frames"] + 60, what="60 more decoded frames")
        # The capture keeps only the newest picture: on a heavily loaded machine one can be taken
        # over now and then, but a steady stream loses none of the pattern's pictures beyond that.
        self.assertLessEqual(stats["skips"] - settled["skips"], 2, stats)
        self.assert_pattern(stats)

        self.assertIsNone(self.invoke(q, "screen_stop"))
        self.wait_leave()

        self.assertEqual(self.start_share(q, "cpu"), CPU)
        self.decoded_frames(30, what="frames of the second share")
        self.window.close()
        q.wait_for("return window.ended === 1", timeout=15)
        time.sleep(1.5)
        self.assertEqual(q.eval("return window.ended;"), 1)

        self.assert_in_order(self.share_log(q), [NO_HW, "трансляция остановлена", "комната трансляции закрыта", "OpenH264",
                                                 "трансляция закончилась (источник закрыт или ошибки)"])

    def test_an_update_moves_the_share_of_the_same_source_into_a_room_of_the_new_token(self):
        q = self.start_on_service()
        self.assertEqual(self.start_share(q, "cpu"), CPU)
        first = self.decoded_frames(30, what="frames of the first room")
        # The server takes only the new token from now on: a join with the old one is refused.
        self.server.call("configure", settings={"token": "second-token"})
        update = {"token": "second-token", "width": 1280, "height": 720, "fps": 15, "kbps": 1500, "mode": "detail"}
        self.assertEqual(self.invoke(q, "screen_update", {"args": update}), CPU)  # the encoder choice stays

        second = self.decoded_frames(30, joined=1, what="frames of the second room")
        self.assert_pattern(second)
        self.assertGreater(second["firstCounters"][0], first["last"], "the same pattern, counting on")
        log = self.server_log()
        joins = [i for i, e in enumerate(log) if e.get("type") == "connect" and e.get("path") == "/rtc"]
        self.assertEqual([log[i]["query"].get("access_token") for i in joins], ["test-token", "second-token"])
        leaves = [i for i, e in enumerate(log) if self.is_leave(e)]
        self.assertEqual(len(leaves), 1, leaves)
        self.assertLess(leaves[0], joins[1], "the first room is left before the second is joined")
        self.assertFalse(self.server.call("stats")["sessions"][0]["open"])
        self.assert_in_order(self.share_log(q), ["@30, до 2500 кбит/с", "трансляция остановлена",
                                                 "комната трансляции закрыта", "@15, до 1500 кбит/с"])

    def test_only_listed_sources_are_shared_and_extreme_settings_still_send_pictures(self):
        q = self.start_on_service()
        own = q.main_window()
        hidden = PatternWindow("--size", "640x360")
        self.addCleanup(hidden.close)
        run("xdotool", "windowunmap", "--sync", str(hidden.id))
        listed = {s["id"] for s in self.invoke(q, "screen_sources")}
        self.assertIn("w:%d" % self.window.id, listed)
        # The program's own window (the call itself) and a window that is not shown, which would
        # stream the moment it appears, are refused as an unknown id is.
        for source in ("w:%d" % own, "w:%d" % hidden.id):
            self.assertNotIn(source, listed)
            with self.assertRaises(PageError) as caught:
                self.start_share(q, "cpu", source)
            self.assertEqual(caught.exception.args[0], "Источник не найден", source)
        self.assertEqual(self.server.call("stats")["sessions"], [], "no room was joined")

        # A bitrate beyond any encoder's and a picture smaller than the encoder's smallest still
        # reach the receiver as pictures.
        args = {"source": "w:%d" % self.window.id, "token": "test-token", "width": 2, "height": 2, "fps": 30,
                "kbps": 4294967295, "mode": "motion", "audio": False, "encoder": "cpu"}
        self.assertEqual(self.invoke(q, "screen_start", {"args": args}), CPU)
        stats = self.decoded_frames(10, what="10 decoded frames of the smallest share")
        self.assertEqual((stats["width"], stats["height"]), (16, 16), stats)
        self.assertNotIn("ошибка кадра", self.share_log(q))

    def test_installing_an_update_in_a_dry_run_stops_the_share_first_and_keeps_the_program(self):
        name = "quorl-desktop_99.0.0_amd64-setup.exe"
        installer = "#!/bin/sh\nexit 0\n"
        self.service.pages["/updates/latest.json"] = update_manifest("99.0.0", name, installer.encode())
        self.service.pages["/updates/" + name] = installer
        q = self.start_on_service(QUORL_UPDATE_DRYRUN="1")
        self.assertEqual(self.invoke(q, "update_check"), {"version": "99.0.0", "notes": ""})
        self.assertEqual(self.start_share(q, "cpu"), CPU)
        self.decoded_frames(30)

        self.assertIsNone(self.invoke(q, "update_install"))
        self.wait_leave()
        self.assertFalse(self.server.call("stats")["sessions"][0]["open"])
        log = self.share_log(q)
        self.assert_in_order(log, ["трансляция остановлена", "комната трансляции закрыта"])
        self.assertTrue(log.endswith("комната трансляции закрыта\n"), log)
        # Both files take their times from the same clock of the kernel: the dry run's file was
        # written no earlier than the share log's last line.
        dryrun = os.path.join(q.folders.runtime, "app.quorl.desktop", "quorl-update", "dryrun.txt")
        with open(dryrun, encoding="utf-8") as f:
            self.assertEqual(f.read(), "99.0.0 restart")
        self.assertGreaterEqual(os.stat(dryrun).st_mtime_ns, os.stat(self.share_log_file(q)).st_mtime_ns)
        time.sleep(1.5)
        self.assertIsNone(q.proc.poll(), "a dry run does not quit")
        self.assertEqual(self.invoke(q, "update_status"), None)  # the pending update was taken

    def test_the_polling_back_ends_share_a_window_and_a_screen(self):
        q = self.start_on_service(QUORL_SHARE_LEGACY="")
        # These back ends draw the pointer into their pictures: it waits in the screen's corner,
        # away from the counter and the colours that the decoder measures.
        width, height = map(int, run("xdotool", "getdisplaygeometry").split())
        run("xdotool", "mousemove", "--sync", str(width - 1), str(height - 1))
        screens = [s["id"] for s in self.invoke(q, "screen_sources") if s["id"].startswith("m:")]
        self.assertTrue(screens)
        self.share_and_check(q, "w:%d" % self.window.id)

        # A whole screen shows the pattern only when the pattern is all it shows: a window over
        # the screen, with the counter's blocks drawn as large as the scaling down to 1280 pixels
        # wide makes them 32 again.
        covering = PatternWindow("--fullscreen", "--block", str(32 * width // 1280))
        self.addCleanup(covering.close)
        run("xdotool", "windowactivate", "--sync", str(covering.id), check=False)
        self.share_and_check(q, screens[0])

        log = self.share_log(q)
        self.assertIn("захват: PrintWindow", log)
        self.assertIn("захват: Desktop Duplication", log)

    def share_and_check(self, q, source):
        """Shares `source` with the software encoder, checks the pattern in 30 decoded frames, stops."""
        joined = len(self.server.call("stats")["sessions"])
        self.assertEqual(self.start_share(q, "cpu", source), CPU)
        stats = self.decoded_frames(30, joined=joined, what="30 decoded frames of " + source)
        self.assert_pattern(stats)
        self.assertIsNone(self.invoke(q, "screen_stop"))


if __name__ == "__main__":
    unittest.main()
