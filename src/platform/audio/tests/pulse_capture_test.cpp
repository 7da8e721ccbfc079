// Capture on the test desktop's real PulseAudio server, checked by the level of each player's
// tone in what was captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "audio_fixture.h"
#include "platform/proc/process_source.h"
#include "test_support/temp_dir.h"

using namespace quorl;
using namespace quorl::audio;
using namespace quorl::audio::testing;
using namespace std::chrono_literals;

namespace {

// A tone that passes should measure near the 0.25 it was written at. 0.1 leaves room for mixing
// and loss while staying ten times above not_heard.
constexpr double heard = 0.1;      // the players play at 0.25
constexpr double not_heard = 0.01;

// Each test gets fresh tone files in a temporary directory of its own and an audio system on the
// session's default server (nullopt).
class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // Three distinct frequencies, so each player's share of one capture can be measured on its
        // own.
        for (double hz : {440.0, 1000.0, 2000.0}) write_tone(tone(hz), hz, 0.25, 15.0);
    }
    // For example, tone(440) is "<dir>/440.raw".
    std::filesystem::path tone(double hz) const { return dir_.path() / (std::to_string(static_cast<int>(hz)) + ".raw"); }

    // A failed start is recorded as a nonfatal failure with its error text and returns nullptr, so
    // the caller's ASSERT_TRUE stops the test.
    std::unique_ptr<LoopbackCapture> start(std::uint32_t pid, LoopbackMode mode) {
        auto c = audio_->start_loopback({pid, mode});
        EXPECT_TRUE(c) << (c ? "" : c.error());
        return c ? std::move(c).value() : nullptr;
    }

    // The target for exclude_tree, so that players the test spawned itself are the ones left out.
    static std::uint32_t me() { return static_cast<std::uint32_t>(getpid()); }

    test_support::TempDir dir_{"quorl-tones"};
    std::unique_ptr<AudioSystem> audio_ = pulse_audio_system(std::nullopt, proc::system_processes());
};

struct Levels {
    double a440, a1000, a2000;
};
// The left-channel amplitude of each of the three fixture tones in one capture.
Levels levels(const Captured& c) {
    return {tone_level(c.samples, 440), tone_level(c.samples, 1000), tone_level(c.samples, 2000)};
}

}  // namespace

// The owner plays 440 through its child, the unrelated program plays 1000 and our own child plays
// 2000. include_tree on the owner should pass only 440, and exclude_tree on us should pass 440 and
// 1000 but drop 2000.
TEST_F(PulseCapture, IncludeHearsTheOwnersTreeAndExcludeEverythingButOurOwn) {
    auto owner = TonePlayer::owner_with_child(tone(440));
    ASSERT_TRUE(owner && owner->play());
    auto unrelated = TonePlayer::unrelated(tone(1000));
    auto ours = TonePlayer::child(tone(2000));
    ASSERT_TRUE(unrelated && ours);
    // For the owner the pacat pid is awaited, not the owner's, since only the child has a stream.
    ASSERT_TRUE(wait_until_playing({owner->player_pid(), unrelated->pid(), ours->pid()}, 10s));

    auto include = start(static_cast<std::uint32_t>(owner->pid()), LoopbackMode::include_tree);
    auto exclude = start(me(), LoopbackMode::exclude_tree);
    ASSERT_TRUE(include && exclude);

    const auto in = record(*include, 1.0);
    ASSERT_FALSE(in.failure) << *in.failure;
    ASSERT_EQ(in.samples.size(), 2u * sample_rate);
    const auto li = levels(in);
    EXPECT_GT(li.a440, heard);
    EXPECT_LT(li.a1000, not_heard);
    EXPECT_LT(li.a2000, not_heard);

    const auto ex = record(*exclude, 1.0);
    ASSERT_FALSE(ex.failure) << *ex.failure;
    ASSERT_EQ(ex.samples.size(), 2u * sample_rate);
    const auto le = levels(ex);
    EXPECT_GT(le.a440, heard);
    EXPECT_GT(le.a1000, heard);
    EXPECT_LT(le.a2000, not_heard);
}

// Both captures exist before any player starts, so streams that appear later must still be picked
// up and sorted by tree.
TEST_F(PulseCapture, PlayersStartedAfterTheCaptureAreHeardInBothModes) {
    auto owner = TonePlayer::owner_with_child(tone(440));
    ASSERT_TRUE(owner);
    auto include = start(static_cast<std::uint32_t>(owner->pid()), LoopbackMode::include_tree);
    auto exclude = start(me(), LoopbackMode::exclude_tree);
    ASSERT_TRUE(include && exclude);

    // Only now does the owner's playing child start.
    ASSERT_TRUE(owner->play());
    auto unrelated = TonePlayer::unrelated(tone(1000));
    ASSERT_TRUE(unrelated);

    const auto in = record(*include, 1.0);
    ASSERT_FALSE(in.failure) << *in.failure;
    const auto li = levels(in);
    EXPECT_GT(li.a440, heard);
    EXPECT_LT(li.a1000, not_heard);

    const auto ex = record(*exclude, 1.0);
    ASSERT_FALSE(ex.failure) << *ex.failure;
    const auto le = levels(ex);
    EXPECT_GT(le.a440, heard);
    EXPECT_GT(le.a1000, heard);
}

// Target 0 in include_tree matches no process, so even with two players running the capture must
// hold only zeros and report no failure.
TEST_F(PulseCapture, NoProcessIsSilenceWithoutAFailure) {
    auto unrelated = TonePlayer::unrelated(tone(440));
    auto ours = TonePlayer::child(tone(1000));
    ASSERT_TRUE(unrelated && ours);
    ASSERT_TRUE(wait_until_playing({unrelated->pid(), ours->pid()}, 10s));
    auto none = start(0, LoopbackMode::include_tree);
    ASSERT_TRUE(none);
    // No skip and a 1.5 s limit: silence has to arrive promptly and must not count as a failure.
    const auto got = record(*none, 1.0, 0.0, 1500ms);
    EXPECT_FALSE(got.failure);
    // The largest absolute sample; exactly 0.0 means nothing at all, not even faint sound, was let
    // through.
    const float loudest = std::accumulate(got.samples.begin(), got.samples.end(), 0.0f,
                                          [](float m, float s) { return std::max(m, std::fabs(s)); });
    EXPECT_EQ(loudest, 0.0f);
}

// A private server, so that it can be killed in the middle of a capture without touching the
// session's.
TEST_F(PulseCapture, AServerThatGoesAwayEndsTheCaptureWithAFailure) {
    auto server = PrivateServer::start();
    ASSERT_TRUE(server);
    auto audio = pulse_audio_system(server->server(), proc::system_processes());
    EXPECT_TRUE(audio->server_answers(1s));

    auto ours = TonePlayer::child(tone(440), server->server());
    ASSERT_TRUE(ours);
    auto capture = audio->start_loopback({me(), LoopbackMode::include_tree});
    ASSERT_TRUE(capture) << capture.error();
    // 0.3 s after the default 0.3 s skip shows the tone flowing before the server goes.
    const auto before = record(**capture, 0.3);
    ASSERT_FALSE(before.failure);
    EXPECT_GT(tone_level(before.samples, 440), heard);

    server->kill();
    const auto after = record(**capture, 60.0, 0.0, 20s);  // ends at the failure, not the limit
    ASSERT_TRUE(after.failure);
    // The failure carries a message, not just a flag.
    EXPECT_FALSE(after.failure->empty());
    std::vector<std::uint8_t> more;
    EXPECT_FALSE((*capture)->read(more, 10ms));  // and stays failed

    // With the server gone, it no longer answers and no new capture can start.
    EXPECT_FALSE(audio->server_answers(1s));
    EXPECT_FALSE(audio->start_loopback({me(), LoopbackMode::exclude_tree}));
}
