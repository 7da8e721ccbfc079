// The loopback thread on a real PulseAudio server of the test's own, which the test kills.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "audio_fixture.h"
#include "platform/proc/process_source.h"
#include "share/audio/loopback_thread.h"
#include "share/log/share_log.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

using namespace quorl;
using namespace quorl::share;
using namespace std::chrono_literals;

namespace {

// Keeps every sample as a float so the tone's level can be measured. It always reports success.
class RecordingSink : public ShareAudioSink {
public:
    Status capture_frame(const AudioFrame& frame) override {
        std::lock_guard l(mu_);
        // Dividing by 32767, the factor float_to_s16 multiplied by, brings samples back near their
        // captured values, less the truncation.
        for (std::int16_t s : frame.samples) samples_.push_back(static_cast<float>(s) / 32767.0f);
        cv_.notify_all();
        return {};
    }
    // The first `seconds` of sound; empty when that much did not come.
    std::vector<float> wait_seconds(double seconds) {
        // For example, 0.5 s gives 24000 samples per channel times 2 channels, or 48000
        // interleaved samples.
        const auto n = static_cast<std::size_t>(seconds * AudioFrame::sample_rate) * AudioFrame::channels;
        std::unique_lock l(mu_);
        // The wait is capped at 10 s. A timeout returns an empty vector, which the test treats as
        // a failure.
        if (!cv_.wait_for(l, 10s, [&] { return samples_.size() >= n; })) return {};
        return {samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n)};
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<float> samples_;
};

}  // namespace

TEST(LoopbackAudioDesktop, TheAudioServerGoingAwayWritesOneLineAndEndsTheThread) {
    test_support::TempDir dir("quorl-loopback");
    open_share_log_in(dir.path());
    audio::testing::write_tone(dir.path() / "440.raw", 440, 0.25, 15.0);
    auto server = audio::testing::PrivateServer::start();
    ASSERT_TRUE(server);
    // The tone must play outside this process's tree, because the screen-share capture below
    // leaves that tree out.
    auto player = audio::testing::TonePlayer::unrelated(dir.path() / "440.raw", server->server());
    ASSERT_TRUE(player);
    auto audio = audio::pulse_audio_system(server->server(), proc::system_processes());

    auto sink = std::make_shared<RecordingSink>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // A screen share: everything but this process's own tree.
    auto thread = start_loopback_audio_thread(*audio, sink, stop, {static_cast<std::uint32_t>(getpid()), false});
    ASSERT_TRUE(thread);
    const auto heard = sink->wait_seconds(0.5);
    ASSERT_FALSE(heard.empty());
    // A 440 Hz level above 0.1 shows the capture carried the tone rather than silence.
    EXPECT_GT(audio::testing::tone_level(heard, 440), 0.1);

    // Killing the server is the break under test. The thread should notice through a failing read.
    server->kill();
    // The thread gets up to 1000 × 10 ms, or 10 s, to end.
    for (int i = 0; i < 1000 && !thread->ended(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(thread->ended());
    // The stop flag is still false, so the thread ended because of the failure and not because it
    // was told to.
    EXPECT_FALSE(stop->load());

    std::istringstream log(test_support::read_text(dir.path() / "share.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    // Exactly one line must be written, with the time first and the message prefix after the " UTC
    // " separator.
    EXPECT_NE(lines[0].find(" UTC  звук трансляции: "), std::string::npos) << lines[0];
}
