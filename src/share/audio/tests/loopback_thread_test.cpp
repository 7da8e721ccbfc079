/*
 * Drives the loopback thread against a fake audio system and a sink that records frames. It checks
 * frame cutting, the stop flag, the capture mode chosen, that captures are closed, and the share
 * log's lines. The fixture opens the share log in a temporary folder and supplies the sink and
 * stop flag each test passes in.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "platform/audio/fake_audio_system.h"
#include "share/audio/loopback_thread.h"
#include "share/log/share_log.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

using namespace quorl;
using namespace quorl::share;
using namespace std::chrono_literals;

namespace {

class RecordingSink : public ShareAudioSink {
public:
    Status capture_frame(const AudioFrame& frame) override {
        std::lock_guard l(mu_);
        frames_.push_back(frame);
        cv_.notify_all();
        // Failing on every frame shows the thread ignores sink failures and keeps delivering.
        return fail("a failing source does not stop the thread");
    }
    bool wait_frames(std::size_t n) {
        std::unique_lock l(mu_);
        return cv_.wait_for(l, 10s, [&] { return frames_.size() >= n; });
    }
    std::vector<AudioFrame> frames() {
        std::lock_guard l(mu_);
        return frames_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<AudioFrame> frames_;
};

bool wait_ended(const LoopbackThread& t) {
    // The thread gets up to 500 × 10 ms, or 5 s, to end.
    for (int i = 0; i < 500 && !t.ended(); ++i) std::this_thread::sleep_for(10ms);
    return t.ended();
}

// The texts of the share log's lines, without their times.
std::vector<std::string> log_texts(const std::filesystem::path& dir) {
    std::istringstream in(test_support::read_text(dir / "share.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        // Cutting after " UTC  " (6 characters) drops the time. A line without that separator is
        // kept whole.
        auto cut = line.find(" UTC  ");
        out.push_back(cut == std::string::npos ? line : line.substr(cut + 6));
    }
    return out;
}

class LoopbackThreadTest : public ::testing::Test {
protected:
    void SetUp() override { open_share_log_in(dir_.path()); }

    test_support::TempDir dir_{"quorl-share-log"};
    audio::FakeAudioSystem audio_;
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

TEST_F(LoopbackThreadTest, WindowSoundFlowsInFramesUntilTheStopFlagEndsItQuietly) {
    auto t = start_loopback_audio_thread(audio_, sink_, stop_, {4242, true});
    ASSERT_TRUE(t);
    // 4000 bytes make one 3840-byte frame with 160 bytes left over. The 3680 bytes that follow
    // complete the second frame.
    audio_.feed(std::vector<std::uint8_t>(4000, 0));
    ASSERT_TRUE(sink_->wait_frames(1));
    audio_.feed(std::vector<std::uint8_t>(3680, 0));
    ASSERT_TRUE(sink_->wait_frames(2));

    // After the flag is set, the thread should end within one read wait.
    stop_->store(true);
    ASSERT_TRUE(wait_ended(*t));
    // Exactly 2 frames arrive: no bytes are left over to form a third.
    EXPECT_EQ(sink_->frames().size(), 2u);
    // No capture is left open once the thread has returned.
    EXPECT_EQ(audio_.open_captures(), 0);
    EXPECT_EQ(audio_.started(), (std::vector<audio::LoopbackTarget>{{4242, audio::LoopbackMode::include_tree}}));
    // An ordinary stop writes nothing to the share log.
    EXPECT_TRUE(log_texts(dir_.path()).empty());
}

TEST_F(LoopbackThreadTest, ACaptureThatFailsLogsOnceAndTheThreadEnds) {
    struct Case {
        bool start_fails;
        std::string reason;
    } cases[] = {{true, "Connection refused (0x00000006)"}, {false, "Connection terminated (0x0000000B)"}};
    for (const auto& c : cases) {
        const auto log_dir = dir_.path() / (c.start_fails ? "start" : "break");
        // Each case logs into its own folder, so each log holds only that case's line.
        open_share_log_in(log_dir);
        audio::FakeAudioSystem audio;
        if (c.start_fails) audio.set_start_failure(c.reason);
        // Starting succeeds even when the capture will refuse, because that failure happens inside
        // the thread.
        auto t = start_loopback_audio_thread(audio, sink_, stop_, {77, false});
        ASSERT_TRUE(t);
        if (!c.start_fails) {
            // 3840 bytes are exactly one frame, delivered before the break. The sink is shared by
            // both cases: the start failure adds no frames, which is why the count checked at the
            // end is 1.
            audio.feed(std::vector<std::uint8_t>(3840, 0));
            audio.break_capture(c.reason);
        }
        ASSERT_TRUE(wait_ended(*t)) << c.reason;
        EXPECT_FALSE(stop_->load());
        EXPECT_EQ(audio.started(), (std::vector<audio::LoopbackTarget>{{77, audio::LoopbackMode::exclude_tree}}));
        EXPECT_EQ(audio.open_captures(), 0);
        // Each log must hold exactly one line, the prefix followed by the reason the fake was
        // given.
        EXPECT_EQ(log_texts(log_dir), std::vector<std::string>{"звук трансляции: " + c.reason});
    }
    // The sound captured before the break still went out.
    EXPECT_EQ(sink_->frames().size(), 1u);
}
