#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/audio/stream_mixer.h"

using namespace quorl::audio;

namespace {

constexpr std::size_t chunk = chunk_frames;

std::vector<std::uint8_t> bytes_of(const std::vector<float>& samples) {
    std::vector<std::uint8_t> b(samples.size() * sizeof(float));
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

// `frames` stereo frames of one value.
std::vector<std::uint8_t> level(float value, std::size_t frames) {
    return bytes_of(std::vector<float>(frames * channel_count, value));
}

std::vector<float> take(StreamMixer& m) {
    std::vector<std::uint8_t> b;
    m.take(b);
    std::vector<float> f(b.size() / sizeof(float));
    if (!b.empty()) std::memcpy(f.data(), b.data(), b.size());
    return f;
}

void push(StreamMixer& m, StreamMixer::StreamId id, const std::vector<std::uint8_t>& b) { m.push(id, b.data(), b.size()); }

}  // namespace

TEST(StreamMixer, OneStreamPassesUnchangedInWholeChunksWhateverItsFragments) {
    std::vector<float> ramp(7 * chunk * channel_count);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 10000.0f;
    const auto bytes = bytes_of(ramp);
    StreamMixer m;
    std::vector<float> out;
    // Fragments of odd sizes that split frames and samples.
    for (std::size_t at = 0, step = 333; at < bytes.size(); at += step, step = step == 333 ? 1001 : 333) {
        m.push(1, bytes.data() + at, std::min(step, bytes.size() - at));
        auto got = take(m);
        EXPECT_EQ(got.size() % (chunk * channel_count), 0u);
        out.insert(out.end(), got.begin(), got.end());
    }
    EXPECT_EQ(out, ramp);
}

TEST(StreamMixer, StreamsArrivingInAnyOrderMixAtOneStreamsPaceWithoutGaps) {
    StreamMixer m;
    std::mt19937 rng(7);
    std::vector<float> out;
    const int ticks = 200;  // 2 s of two programs, 10 ms fragments, in a random order each tick
    for (int t = 0; t < ticks; ++t) {
        const bool a_first = rng() % 2 == 0;
        push(m, a_first ? 1 : 2, level(a_first ? 0.25f : 0.5f, chunk));
        push(m, a_first ? 2 : 1, level(a_first ? 0.5f : 0.25f, chunk));
        auto got = take(m);
        out.insert(out.end(), got.begin(), got.end());
    }
    // As much sound as one stream brought, less the slack of at most two chunks.
    const std::size_t frames = out.size() / channel_count;
    EXPECT_LE(frames, ticks * chunk);
    EXPECT_GE(frames, (ticks - 2) * chunk);
    // Once both play, every sample is the sum: no chunk of either stream was lost to silence.
    for (std::size_t i = 2 * chunk * channel_count; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.75f) << i;
}

TEST(StreamMixer, WhenTheClockStreamPausesTheOthersGoOnWithBoundedDelay) {
    StreamMixer m;
    std::vector<float> out;
    auto tick = [&](bool a_plays) {
        if (a_plays) push(m, 1, level(0.25f, chunk));
        push(m, 2, level(0.5f, chunk));
        auto got = take(m);
        out.insert(out.end(), got.begin(), got.end());
    };
    for (int t = 0; t < 10; ++t) tick(true);
    const std::size_t before = out.size();
    for (int t = 0; t < 50; ++t) tick(false);  // program 1 paused for 500 ms
    // Program 2 alone kept the sound flowing, at most 50 ms behind.
    EXPECT_GE(out.size() - before, (50 - StreamMixer::bound_frames / chunk) * chunk * channel_count);
    EXPECT_FLOAT_EQ(out.back(), 0.5f);
    const std::size_t paused = out.size();
    for (int t = 0; t < 20; ++t) tick(true);  // and program 1 plays again
    EXPECT_GE(out.size() - paused, 18 * chunk * channel_count);
    EXPECT_FLOAT_EQ(out.back(), 0.75f);

    // The clock stream ending hands the pace to the other.
    m.remove(2);
    for (int t = 0; t < 5; ++t) push(m, 1, level(0.25f, chunk));
    auto tail = take(m);
    ASSERT_FALSE(tail.empty());
    EXPECT_FLOAT_EQ(tail.back(), 0.25f);
    EXPECT_EQ(m.streams(), 1u);
}

TEST(StreamMixer, ABurstBeyond50MsLosesItsOldestSoundInsteadOfDelayingTheMix) {
    StreamMixer m;
    std::size_t frames = 0;
    auto tick = [&](std::size_t extra) {
        push(m, 1, level(0.25f, chunk));
        push(m, 2, level(0.5f, chunk + extra));
        frames += take(m).size() / channel_count;
    };
    for (int t = 0; t < 10; ++t) tick(0);
    tick(20 * chunk);  // program 2 delivers 200 ms at once
    for (int t = 0; t < 30; ++t) tick(0);
    // Out came at most the steady pace plus the 50 ms a FIFO keeps; the rest of the burst was old.
    EXPECT_LE(frames, 41 * chunk + StreamMixer::bound_frames);
    EXPECT_GE(frames, 39 * chunk);
    auto last = take(m);
    push(m, 1, level(0.25f, chunk));
    push(m, 2, level(0.5f, chunk));
    last = take(m);
    ASSERT_FALSE(last.empty());
    EXPECT_FLOAT_EQ(last.back(), 0.75f);
}
