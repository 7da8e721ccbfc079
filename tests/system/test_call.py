"""A call in the service's own page in the real program: the page loads the media SDK from its
endpoint and joins the test media server's room with the fake microphone. Chromium on the server's
side decodes what the microphone sends, and plays into the call a tone of another participant,
which the page must receive and play, with the window shown and closed to the tray alike."""

import json
import os
import unittest

from quorl_driver import QuorlTestCase, map_state, wait_until
from test_share import MediaServer
from tls_peers import Pki, StaticFile, TlsPageServer

HERE = os.path.dirname(os.path.abspath(__file__))
# The SDK as the npm registry ships it (tests/media_server's lockfile pins its version).
SDK = os.path.join(HERE, "..", "media_server", "node_modules", "livekit-client", "dist", "livekit-client.umd.js")

# The protocol's numbers for an audio track from a microphone.
AUDIO, MICROPHONE = 0, 2

# The service's page as its web client would make a call: the microphone taken first (as a device
# check before joining does), the SDK's room on the endpoint's own origin (whose /rtc reaches the
# media server), the microphone published, every audio track of the others attached to an element
# that plays it. Taking the device first matters here: Chromium shows WebRTC every interface's
# address only to a page that has a device, and otherwise only the default route's, which the
# test's network namespace does not have.
CALL_PAGE = """<!doctype html><meta charset="utf-8"><title>service</title><body>service
<script src="/livekit-client.umd.js"></script>
<script>
window.call = {remote: null, played: null};
window.joinCall = async (token) => {
  const { Room, RoomEvent, Track, createLocalAudioTrack } = LivekitClient;
  const microphone = await createLocalAudioTrack();
  // The two-connection protocol that the test media server speaks.
  const room = new Room({ singlePeerConnection: false });
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind !== Track.Kind.Audio) return;
    const element = track.attach();
    document.body.appendChild(element);
    call.remote = track;
    element.play().then(() => { call.played = true; }, (e) => { call.played = String(e); });
  });
  await room.connect('wss://' + location.host, token, { autoSubscribe: true });
  call.room = room;
  await room.localParticipant.publishTrack(microphone);
  return room.state;
};
// The receiver statistics of the other participant's audio, as the engine keeps them.
window.remoteAudio = async () => {
  if (!call.remote) return null;
  let inbound = null;
  (await call.remote.receiver.getStats()).forEach((s) => { if (s.type === 'inbound-rtp') inbound = s; });
  return inbound && { packetsReceived: inbound.packetsReceived || 0, audioLevel: inbound.audioLevel || 0,
                      sid: call.remote.sid, played: call.played };
};
</script>"""


class Call(QuorlTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists(SDK):
            self.fail("%s is missing: run npm ci in tests/media_server" % SDK)
        self.server = MediaServer()
        self.addCleanup(self.server.close)
        self.server.call("configure", settings={"peer": "chromium", "subscriberTone": True})
        self.pki = Pki()
        self.addCleanup(self.pki.remove)
        self.service = TlsPageServer(self.pki, "genuine", rtc_port=self.server.port,
                                     pages={"/": CALL_PAGE, "/livekit-client.umd.js": StaticFile(SDK)})
        self.addCleanup(self.service.close)

    def test_the_page_joins_a_call_with_the_microphone_and_hears_the_room(self):
        # The program plays and records through the test desktop's PulseAudio server.
        pulse = "unix:" + os.path.join(os.environ["XDG_RUNTIME_DIR"], "pulse", "native")
        q = self.start(endpoints="svc=%s#pin" % self.service.origin,
                       env={"QUORL_DESKTOP_TEST_PINS": self.pki.pin, "QUORL_DESKTOP_TEST_MEDIA": "",
                            "PULSE_SERVER": pulse})
        q.wait_for("return location.origin === %r && typeof LivekitClient === 'object'" % self.service.origin,
                   timeout=40, what="the service's page with the SDK")

        self.assertEqual(q.eval("return await joinCall(%s);" % json.dumps("test-token"), timeout=60), "connected")

        # The server's peer decodes the microphone's sound (the fake device beeps), not only packets.
        heard = self.decoded_sound(5)
        self.assertGreater(heard["audioPackets"], 0, heard)
        tracks = self.server.call("stats")["sessions"][-1]["tracks"]
        self.assertEqual([(t["type"], t["source"]) for t in tracks], [(AUDIO, MICROPHONE)], tracks)

        # The page receives the other participant's tone and plays it: its level is not silence.
        received = self.received_tone(q, 1)
        self.assertEqual(received["sid"], "TR_tone", received)
        self.assertIs(received["played"], True, received)

        # Closed to the tray, the window keeps its page and the call goes on both ways.
        win = q.main_window()
        q.eval("quorl.window.current().close();")
        wait_until(lambda: map_state(win) != "IsViewable", what="the window hidden in the tray")
        self.received_tone(q, received["packetsReceived"] + 100)
        self.decoded_sound(heard["loudAudioFrames"] + 5)

        # Leaving ends the call at the server as a leave, not a lost connection.
        q.eval("await call.room.disconnect();")
        wait_until(lambda: any(e.get("type") == "request" and e.get("kind") == "leave"
                               for e in self.server.call("log")["log"]), timeout=20, what="the page's leave")

    def decoded_sound(self, loud_frames):
        """The server's peer's stats once it has decoded `loud_frames` frames of sound."""
        def check():
            sessions = self.server.call("stats")["sessions"]
            chromium = (sessions[-1].get("chromium") or {}) if sessions else {}
            return chromium if chromium.get("loudAudioFrames", 0) >= loud_frames else None
        return wait_until(check, timeout=40, what="%d frames of the microphone's sound decoded at the server" % loud_frames)

    @staticmethod
    def received_tone(q, packets):
        """The page's receiver statistics of the tone once `packets` have arrived and it plays."""
        def check():
            stats = q.eval("return await remoteAudio();")
            return stats if stats and stats["packetsReceived"] >= packets and stats["audioLevel"] > 0 else None
        return wait_until(check, timeout=40, what="%d packets of the tone received and played in the page" % packets)


if __name__ == "__main__":
    unittest.main()
