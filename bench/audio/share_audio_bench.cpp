// CPU per 10 ms chunk of share audio: capture from PulseAudio, mixing, and conversion into the
// 16-bit frames the audio source takes, in include mode (one program's tree, one stream) and in
// exclude mode (everything but our own tree, three streams mixed); and the mixer alone. Run it on
// the test desktop:
//
//   scripts/with-desktop build/bench/audio/share_audio_bench [seconds]
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio_fixture.h"
#include "platform/audio/stream_mixer.h"
#include "platform/proc/process_source.h"
#include "share/audio/pcm_frames.h"
#include "test_support/temp_dir.h"

using namespace quorl;

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Captures for `seconds` as the loopback thread does and prints the process's CPU per chunk
// (every thread of this process: the capture's main loop and the reader).
bool measure(const char* label, audio::AudioSystem& audio, audio::LoopbackTarget target, double seconds) {
    auto capture = audio.start_loopback(target);
    if (!capture) {
        std::fprintf(stderr, "%s: %s\n", label, capture.error().c_str());
        return false;
    }
    share::PcmFramer framer;
    std::vector<std::uint8_t> bytes;
    std::int64_t checksum = 0;
    std::size_t frames = 0;
    // Count from the steady state: the first sound of a stream already playing can come late, after
    // what the sink had rendered ahead of time (up to 2 s on a null sink) has played.
    std::size_t warm = 0;
    const double warm_limit = wall_seconds() + 10.0;
    while (warm < 50 * audio::chunk_bytes && wall_seconds() < warm_limit) {
        bytes.clear();
        (void)(*capture)->read(bytes, std::chrono::milliseconds(50));
        warm += bytes.size();
    }
    const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
    while (wall_seconds() - wall0 < seconds) {
        bytes.clear();
        if (auto r = (*capture)->read(bytes, std::chrono::milliseconds(200)); !r) {
            std::fprintf(stderr, "%s: %s\n", label, r.error().c_str());
            return false;
        }
        framer.push(bytes);
        while (auto f = framer.next_frame()) {
            checksum += f->samples[0];
            ++frames;
        }
    }
    const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
    std::printf("%-34s %5zu chunks in %.1f s: %6.1f us CPU per chunk, %.2f %% of one core (checksum %lld)\n", label, frames,
                wall, frames ? cpu * 1e6 / static_cast<double>(frames) : 0.0, 100.0 * cpu / wall,
                static_cast<long long>(checksum));
    return frames > 0;
}

// The mixer alone: three streams of 10 ms fragments.
void measure_mixer() {
    audio::StreamMixer mixer;
    std::vector<std::uint8_t> fragment(audio::chunk_bytes, 0);
    std::vector<std::uint8_t> out;
    const int chunks = 20000;
    const double cpu0 = cpu_seconds();
    for (int i = 0; i < chunks; ++i) {
        for (audio::StreamMixer::StreamId id : {1u, 2u, 3u}) mixer.push(id, fragment.data(), fragment.size());
        out.clear();
        mixer.take(out);
    }
    const double cpu = cpu_seconds() - cpu0;
    std::printf("%-34s %5d chunks: %6.2f us CPU per chunk\n", "mixer alone, 3 streams", chunks, cpu * 1e6 / chunks);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    test_support::TempDir dir("quorl-audio-bench");
    for (int hz : {440, 1000, 2000})
        audio::testing::write_tone(dir.path() / (std::to_string(hz) + ".raw"), hz, 0.25, seconds + 10);
    auto audio = audio::pulse_audio_system(std::nullopt, proc::system_processes());
    if (!audio->server_answers(std::chrono::seconds(1))) {
        std::fprintf(stderr, "no audio server (run inside scripts/with-desktop)\n");
        return 1;
    }
    bool ok = true;
    {
        auto owner = audio::testing::TonePlayer::owner_with_child(dir.path() / "440.raw");
        if (!owner || !owner->play() || !audio::testing::wait_until_playing({owner->player_pid()}, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the tone player did not start\n");
            return 1;
        }
        ok &= measure("include (window owner, 1 stream)", *audio,
                      {static_cast<std::uint32_t>(owner->pid()), audio::LoopbackMode::include_tree}, seconds);
    }
    {
        std::vector<std::unique_ptr<audio::testing::TonePlayer>> players;
        std::vector<pid_t> pids;
        for (int hz : {440, 1000, 2000}) {
            players.push_back(audio::testing::TonePlayer::unrelated(dir.path() / (std::to_string(hz) + ".raw")));
            if (!players.back()) return 1;
            pids.push_back(players.back()->pid());
        }
        if (!audio::testing::wait_until_playing(pids, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the tone players did not start\n");
            return 1;
        }
        ok &= measure("exclude (own tree, 3 streams mixed)", *audio,
                      {static_cast<std::uint32_t>(getpid()), audio::LoopbackMode::exclude_tree}, seconds);
    }
    measure_mixer();
    return ok ? 0 : 1;
}
