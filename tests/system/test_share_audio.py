"""The sound of a share in the real program: the window's owner plays 440 Hz through a child
process, another program plays 1000 Hz on the same PulseAudio server, and Chromium on the test
media server's side decodes what the share sends and measures both frequencies. A screen share
carries both, but not what the program's own page plays (5000 Hz) through its web engine."""

import json
import math
import os
import re
import signal
import struct
import subprocess
import unittest

from quorl_driver import QuorlTestCase, run, wait_until
from test_share import open_room

PATTERN_WINDOW = os.environ.get("QUORL_PATTERN_WINDOW")

# Levels in dB of a full-scale sine, as the peer reports them; the tones play at a quarter of full
# scale (about -12 dB), decoded digital silence reads far below -90.
HEARD = -30
SILENT = -90


def write_tone(path, hz, amplitude=0.25):
    """One second of 16-bit stereo 48 kHz sine: a whole number of periods, so it loops cleanly."""
    samples = bytearray()
    for i in range(48000):
        v = int(round(amplitude * 32767 * math.sin(2 * math.pi * hz * i / 48000)))
        samples += struct.pack("<hh", v, v)
    with open(path, "wb") as f:
        f.write(samples)


def player_command(tone, name):
    """A shell command that plays `tone` over and over as the PulseAudio client `name`."""
    return ("while :; do cat '%s'; done | pacat --playback --raw --format=s16le --rate=48000 --channels=2 "
            "--client-name=%s" % (tone, name))


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def in_tree(root, pid):
    """Whether `pid` is `root` or one of its descendants."""
    while pid > 1:
        if pid == root:
            return True
        pid = parent_of(pid)
    return False


def playing_pids():
    """The process ids that PulseAudio's playing streams name."""
    return [int(p) for p in re.findall(r'application\.process\.id = "(\d+)"',
                                       run("pactl", "list", "sink-inputs", check=False))]


# The service's page plays a 5000 Hz tone of its own (the web engine plays it from its processes).
PAGE_TONE = """const context = new AudioContext();
const tone = context.createOscillator();
const gain = context.createGain();
tone.frequency.value = 5000;
gain.gain.value = 0.25;
tone.connect(gain).connect(context.destination);
tone.start();
await context.resume();
return context.state;"""


class ProcessGroup:
    """A program started in a session of its own; closing ends it with everything it started."""

    def __init__(self, argv, **kwargs):
        self.proc = subprocess.Popen(argv, start_new_session=True, **kwargs)

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait()


@unittest.skipUnless(PATTERN_WINDOW, "QUORL_PATTERN_WINDOW names the pattern window program")
class ShareAudio(QuorlTestCase):
    def setUp(self):
        super().setUp()
        self.server, self.pki, self.service = open_room(self)

        owner_tone, other_tone = (os.path.join(self.folders.root, n) for n in ("440.raw", "1000.raw"))
        write_tone(owner_tone, 440)
        write_tone(other_tone, 1000)
        # The window's own process starts the 440 Hz player: it is in the owner's process tree.
        self.window = ProcessGroup([PATTERN_WINDOW, "--size", "1280x720", "--fps", "10", "--title", "shared",
                                    "--exec", player_command(owner_tone, "quorl-owner-tone")],
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.window.close)
        self.window_id = int(self.window.proc.stdout.readline())
        # Unrelated to the window: started from here, in a session of its own.
        self.addCleanup(ProcessGroup(["sh", "-c", player_command(other_tone, "quorl-other-tone")]).close)
        wait_until(lambda: (lambda s: "quorl-owner-tone" in s and "quorl-other-tone" in s)(
            run("pactl", "list", "sink-inputs", check=False)), timeout=15, what="both tone players")

    def start_program(self):
        # The program gets a runtime folder of its own, without the desktop's PulseAudio socket in it.
        pulse = "unix:" + os.path.join(os.environ["XDG_RUNTIME_DIR"], "pulse", "native")
        q = self.start(endpoints="svc=%s#pin" % self.service.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin, "PULSE_SERVER": pulse})
        q.wait_for("return location.origin === %r && document.title === 'service'" % self.service.origin, timeout=40)
        return q

    def start_share(self, q, audio, source=None):
        """Shares `source` (the pattern window when none is named) with the CPU encoder."""
        args = {"source": source or "w:%d" % self.window_id, "token": "test-token", "width": 1280, "height": 720, "fps": 30,
                "kbps": 2500, "mode": "motion", "audio": audio, "encoder": "cpu"}
        return q.eval("return await quorl.invoke('screen_start', {args: %s});" % json.dumps(args), timeout=60)

    def screen_audio(self, q, on):
        return q.eval("return await quorl.invoke('screen_audio', {on: %s});" % json.dumps(on), timeout=30)

    def peer(self):
        """Chromium's stats of the newest session."""
        sessions = self.server.call("stats")["sessions"]
        return (sessions[-1] if sessions else {}).get("chromium") or {}

    @staticmethod
    def level(stats, hz):
        bands = dict(zip(stats.get("bandHz", []), stats.get("bands", [])))
        return bands.get(hz, -200)

    def wait_peer(self, done, what, timeout=20):
        return wait_until(lambda: (lambda s: s if done(s) else None)(self.peer()), timeout=timeout, what=what)

    def heard(self, what, timeout=20, tones=(440,)):
        """Stats once the tones (the owner's when none are named) are heard and then half a second
        of sound more has been decoded, so that the levels are those of the steady tones, not of
        their onset."""
        onset = self.wait_peer(lambda s: all(self.level(s, hz) > HEARD for hz in tones), what, timeout=timeout)
        return self.wait_peer(lambda s: s.get("audioFrames", 0) >= onset["audioFrames"] + 50, "more of " + what)

    def assert_owner_heard(self, stats):
        self.assertGreater(self.level(stats, 440), HEARD, stats)
        # The other program's 1000 Hz is not in the share: what is left there is the 440 Hz tone's
        # spill and the codec's noise, far below either tone.
        self.assertLess(self.level(stats, 1000), self.level(stats, 440) - 20, stats)

    def test_a_window_share_carries_only_its_owners_sound_and_mute_silences_it(self):
        q = self.start_program()
        self.assertEqual(self.start_share(q, True), "Процессор · OpenH264 (до 720p30)")
        self.assert_owner_heard(self.heard("the owner's tone at the peer", timeout=40))

        self.assertIs(self.screen_audio(q, False), False)
        muted = self.wait_peer(lambda s: self.level(s, 440) < SILENT, "silence at the peer")
        later = self.wait_peer(lambda s: s.get("audioPackets", 0) >= muted["audioPackets"] + 50,
                               "audio packets while muted")
        self.assertLess(self.level(later, 440), SILENT, later)
        self.assertLess(self.level(later, 1000), SILENT, later)

        self.assertIs(self.screen_audio(q, True), True)
        self.assert_owner_heard(self.heard("the tone back at the peer"))

    def test_sound_switched_on_in_a_running_share_reaches_the_peer_beside_the_video(self):
        q = self.start_program()
        self.assertEqual(self.start_share(q, False), "Процессор · OpenH264 (до 720p30)")
        before = self.wait_peer(lambda s: s.get("frames", 0) >= 30, "30 decoded frames", timeout=40)
        self.assertEqual(before.get("audioPackets", 0), 0, before)

        self.assertIs(self.screen_audio(q, True), True)
        heard = self.heard("the owner's tone at the peer", timeout=30)
        self.assert_owner_heard(heard)
        after = self.wait_peer(lambda s: s["frames"] >= heard["frames"] + 30, "video going on beside the sound")
        self.assertEqual(after["bad"], 0, after)
        self.assertEqual(after["blackAfterPattern"], 0, after)

    def test_a_screen_share_carries_every_program_but_this_one_with_its_web_engine(self):
        q = self.start_program()
        before = set(playing_pids())
        self.assertEqual(q.eval(PAGE_TONE), "running")
        # The page's sound plays from a process of the program's tree (the engine's processes are
        # its descendants), which is what leaves it out of the share.
        page_players = wait_until(lambda: [p for p in set(playing_pids()) - before if in_tree(q.pid, p)],
                                  timeout=15, what="the page's tone playing from the program's processes")
        screens = [s["id"] for s in q.eval("return await quorl.invoke('screen_sources');", timeout=30)
                   if s["id"].startswith("m:")]
        self.assertTrue(screens)
        self.assertEqual(self.start_share(q, True, screens[0]), "Процессор · OpenH264 (до 720p30)")

        stats = self.heard("both other programs' tones at the peer", timeout=40, tones=(440, 1000))
        self.assertGreater(self.level(stats, 440), HEARD, stats)
        self.assertGreater(self.level(stats, 1000), HEARD, stats)
        self.assertLess(self.level(stats, 5000), self.level(stats, 1000) - 20, (stats, page_players))


if __name__ == "__main__":
    unittest.main()
