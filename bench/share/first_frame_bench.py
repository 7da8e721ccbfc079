"""Time to the first frame of a share in the real program, by stage: the page's `screen_start`
command, its answer, the share log's lines, the publisher's connection at the test media server, and
the first picture Chromium decodes there (any picture, then the first with the pattern). All
times are this machine's wall clock, in milliseconds after the command; each run starts a share of
a 1280x720 pattern window, waits for its first decoded pattern and stops it.

    bench/share/run_first_frame.sh [runs]      (5 by default)
"""

import json
import os
import re
import statistics
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "system"))

from quorl_driver import QuorlTestCase, wait_until  # noqa: E402
from test_share import PatternWindow, open_room  # noqa: E402

RUNS = int(os.environ.get("QUORL_BENCH_RUNS", "5"))
LOG_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) UTC  (.*)$")


def log_times(text, day_start_ms):
    """The share log's lines as (wall-clock ms, text); the log gives the time of day in UTC."""
    out = []
    for line in text.splitlines():
        m = LOG_LINE.match(line)
        if m:
            h, mi, s, ms = (int(g) for g in m.groups()[:4])
            out.append((day_start_ms + ((h * 60 + mi) * 60 + s) * 1000 + ms, m.group(5)))
    return out


class FirstFrame(QuorlTestCase):
    def test_time_to_first_frame(self):
        server, pki, service = open_room(self)
        window = PatternWindow()
        self.addCleanup(window.close)

        q = self.start(endpoints="svc=%s#pin" % service.origin, env={"QUORL_DESKTOP_TEST_PINS": pki.pin})
        q.wait_for("return location.origin === %r && document.title === 'service'" % service.origin, timeout=40)
        args = {"source": "w:%d" % window.id, "token": "test-token", "width": 1280, "height": 720, "fps": 30,
                "kbps": 2500, "mode": "motion", "audio": False, "encoder": "cpu"}
        rows = []
        for _ in range(RUNS):
            joined = len(server.call("stats")["sessions"])
            timing = q.eval("const t0 = Date.now();"
                            "const label = await quorl.invoke('screen_start', {args: %s});"
                            "return {t0, answered: Date.now(), label};" % json.dumps(args), timeout=60)

            def first_pattern():
                stats = server.call("stats")
                sessions = stats["sessions"]
                if len(sessions) <= joined:
                    return None
                peer = sessions[-1].get("chromium") or {}
                return (stats["started"], sessions[-1], peer) if peer.get("firstPatternWall") else None
            started, session, peer = wait_until(first_pattern, timeout=40, what="the first decoded pattern")
            t0 = timing["t0"]
            day_start = t0 - t0 % 86400000
            with open(self.share_log(q), encoding="utf-8") as f:
                lines = [(t - t0, text) for t, text in log_times(f.read(), day_start) if t >= t0 - 1]
            rows.append({
                "answer": timing["answered"] - t0,
                # Chromium, not the server, receives the media: the server knows when the
                # publisher's connection came up.
                "publisher connected": started + session["publisherConnectedAt"] - t0
                if session.get("publisherConnectedAt") is not None else None,
                "first picture decoded": peer["firstFrameWall"] - t0,
                "first pattern decoded": peer["firstPatternWall"] - t0,
                "log": lines,
            })
            self.assertIsNone(q.eval("return await quorl.invoke('screen_stop');", timeout=30))

        print("\nTime to first frame, ms after the command (median / max of %d starts):" % RUNS)
        for stage in ["answer", "publisher connected", "first picture decoded", "first pattern decoded"]:
            values = [r[stage] for r in rows if r[stage] is not None]
            if not values:
                continue
            print("  %-24s %7.0f / %7.0f" % (stage, statistics.median(values), max(values)))
        print("Share log of the last start (ms after the command):")
        for t, text in rows[-1]["log"]:
            print("  %7d  %s" % (t, text))

    def share_log(self, q):
        for root, _, files in os.walk(q.folders.data):
            if "share.log" in files and root.endswith("logs"):
                return os.path.join(root, "share.log")
        self.fail("no share.log")


if __name__ == "__main__":
    unittest.main()
