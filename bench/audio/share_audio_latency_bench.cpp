// Delay of share audio end to end: from the moment a player is handed the first samples of a tone
// to the moment the test media server receives the first RTP packet that carries sound. The path
// is the share's own: PulseAudio capture of one program's process tree (include mode, as for a
// window share), the loopback thread, the native audio source, Opus and RTP to the server
// (tests/media_server/server.js, werift peer).
//
// The player is pacat, a child of this program (so in the captured tree), fed 10 ms chunks of
// 16-bit stereo through a one-page pipe as fast as it takes them: silence, then a tone whose first
// chunk's write is noted on the monotonic clock, then silence again. What is queued ahead of that
// chunk (the pipe, some 21 ms, and pacat's playback buffer, --latency-msec=20) is part of the
// delay measured, as a real player's buffer would be. The
// server notes, on the same monotonic clock, the arrival of the first audio packet larger than a
// threshold halfway between the packet sizes of silence and of the tone (measured first).
//
//   scripts/with-netns scripts/with-desktop build/bench/audio/share_audio_latency_bench [onsets=5]
//
// (It needs the test desktop's PulseAudio; it enters a private network namespace by itself when
// started outside one.)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "media_server.h"
#include "netns.h"
#include "platform/audio/audio_system.h"
#include "platform/media/gst_media_client.h"
#include "platform/runtime/runtime.h"
#include "share/audio/publish_audio.h"
#include "test_support/piped_child.h"

using namespace quorl;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double now_ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

// pacat fed from a thread of ours as fast as it plays; tone(true) makes the next chunk the tone's first.
class Player {
public:
    explicit Player(test_support::PipedChild child) : child_(child) {
        // The smallest pipe (one page, some 21 ms of sound): what waits in it before the tone is
        // part of the delay measured, so it is kept short.
        ::fcntl(child_.stdin_fd, F_SETPIPE_SZ, 4096);
        thread_ = std::thread([this] { run(); });
    }
    ~Player() {
        stop_ = true;
        thread_.join();
        ::close(child_.stdin_fd);
        ::close(child_.stdout_fd);
        ::kill(child_.pid, SIGTERM);
        ::waitpid(child_.pid, nullptr, 0);
    }
    // Switches to the tone (answers the monotonic ms at which its first chunk was written) or back
    // to silence.
    double tone(bool on) {
        onset_ms_ = 0;
        tone_ = on;
        if (!on) return 0;
        while (onset_ms_ == 0) std::this_thread::sleep_for(1ms);
        return onset_ms_;
    }

private:
    void run() {
        constexpr int rate = 48000, chunk = rate / 100;
        std::vector<std::int16_t> silence(chunk * 2, 0), sound(chunk * 2);
        long phase = 0;
        while (!stop_) {
            const bool on = tone_;
            if (on) {
                for (int i = 0; i < chunk; ++i, ++phase) {
                    const double x = 0.25 * 32767 * std::sin(2 * M_PI * 440 * static_cast<double>(phase) / rate);
                    const auto v = static_cast<std::int16_t>(std::lround(x));
                    sound[2 * i] = sound[2 * i + 1] = v;
                }
                if (onset_ms_ == 0) onset_ms_ = now_ms();
            }
            // Blocks while the pipe is full: pacat, and so the server's playback, sets the pace.
            const auto& data = on ? sound : silence;
            if (::write(child_.stdin_fd, data.data(), data.size() * 2) < 0) return;
        }
    }

    test_support::PipedChild child_;
    std::atomic<bool> stop_{false}, tone_{false};
    std::atomic<double> onset_ms_{0};
    std::thread thread_;
};

double payload_mean(media::testing::MediaServer& server) { return server.stats()[0]["audioPayloadMean"].get<double>(); }

}  // namespace

int main(int argc, char** argv) {
    media::testing::enter_private_network(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);  // a player that has gone ends its feeding thread, not this program
    const int onsets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!audio::system_audio().server_answers(1s)) {
        std::fprintf(stderr, "no audio server (run inside scripts/with-desktop)\n");
        return 1;
    }
    auto child = test_support::spawn_piped({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000",
                                            "--channels=2", "--latency-msec=20", "--client-name=quorl-latency-tone"});
    if (!child) return std::fprintf(stderr, "cannot start pacat\n"), 1;
    Player player(*child);

    auto server = media::testing::MediaServer::start();
    if (!server) return std::fprintf(stderr, "%s\n", server.error().c_str()), 1;
    auto client = media::make_gst_media_client("bench");
    auto room = runtime::block_on(client->connect_room((*server)->url(), "test-token", {}));
    if (!room) return std::fprintf(stderr, "%s\n", room.error().c_str()), 1;
    std::shared_ptr<media::Room> shared_room = std::move(*room);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto published = runtime::block_on(share::publish_share_audio(
        *client, audio::system_audio(), {static_cast<std::uint32_t>(getpid()), true}, shared_room, stop));
    if (!published) return std::fprintf(stderr, "share audio not published\n"), 1;

    // The two clocks are one: the server's reading falls between two of ours.
    const double before = now_ms();
    const double theirs = (*server)->call("watch_loud_audio", {{"bytes", 1e9}})["now"];
    const double after = now_ms();
    if (theirs < before || theirs > after) {
        std::fprintf(stderr, "the server's monotonic clock is not ours (%.1f outside %.1f..%.1f)\n", theirs, before,
                     after);
        return 1;
    }

    std::this_thread::sleep_for(2s);
    const double quiet = payload_mean(**server);
    player.tone(true);
    std::this_thread::sleep_for(2s);
    const double loud = payload_mean(**server);
    player.tone(false);
    if (loud < quiet * 1.5 + 4) {
        std::fprintf(stderr, "the tone's packets (%.1f bytes) are not told from silence's (%.1f bytes)\n", loud, quiet);
        return 1;
    }
    const double threshold = (quiet + loud) / 2;

    std::vector<double> delays;
    for (int i = 0; i < onsets; ++i) {
        // Long enough for the server's packets to be silence's again.
        std::this_thread::sleep_for(2s);
        (*server)->call("watch_loud_audio", {{"bytes", threshold}});
        const double onset = player.tone(true);
        double arrived = 0;
        while (now_ms() - onset < 5000) {
            const auto at = (*server)->stats()[0]["loudAudioAt"];
            if (at.is_number()) {
                arrived = at.get<double>();
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(300ms);
        player.tone(false);
        if (arrived == 0) {
            std::fprintf(stderr, "onset %d: no packet of sound within 5 s (threshold %.1f, %s)\n", i + 1, threshold,
                         (*server)->stats()[0].dump().c_str());
            return 1;
        }
        delays.push_back(arrived - onset);
        std::printf("onset %d: %.1f ms\n", i + 1, delays.back());
    }
    stop->store(true);
    runtime::block_on(shared_room->close());

    std::sort(delays.begin(), delays.end());
    std::printf("Opus packets: silence %.1f bytes, tone %.1f bytes; threshold %.1f\n", quiet, loud, threshold);
    std::printf("tone onset at the player to the first RTP packet of sound at the server, %d onsets: "
                "median %.1f ms, max %.1f ms\n",
                onsets, delays[delays.size() / 2], delays.back());
    return 0;
}
