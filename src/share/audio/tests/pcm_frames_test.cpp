/*
 * Checks sample conversion at its edges, and checks that the framer emits only whole frames and
 * carries the remainder into the next push.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "share/audio/pcm_frames.h"

using namespace quorl::share;

TEST(PcmFrames, SamplesAreClampedScaledAndTruncated) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int16_t out;
    } cases[] = {{1.5f, 32767},     {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {1.0f, 32767},
                 {-1.0f, -32767},   {0.0f, 0},       {1e-6f, 0},    {inf, 32767},     {-inf, -32767},
                 {std::nanf(""), 0}};
    // 0.5 × 32767 = 16383.5 truncates to 16383. ±1.5 and ±infinity clamp to ±32767. 1e-6 scales to
    // about 0.03, which truncates to 0. NaN gives 0.
    for (const auto& c : cases) EXPECT_EQ(float_to_s16(c.in), c.out) << c.in;
}

TEST(PcmFrames, WholeFramesGoOutAndTheRestWaits) {
    // 1000 floats: sample i is i / 1000 (little-endian bytes), so each frame's samples show where
    // they came from.
    std::vector<std::uint8_t> bytes(4000);
    // 1000 floats are 4000 bytes, enough for one frame and part of the next.
    for (int i = 0; i < 1000; ++i) {
        const float f = static_cast<float>(i) / 1000.0f;
        std::memcpy(&bytes[static_cast<std::size_t>(i) * 4], &f, 4);
    }
    PcmFramer framer;
    framer.push(bytes);
    auto first = framer.next_frame();
    ASSERT_TRUE(first);
    EXPECT_FALSE(framer.next_frame());
    // 4000 − 3840 leaves 160 bytes, the 40 floats 960 to 999.
    EXPECT_EQ(framer.waiting_bytes(), 160u);
    EXPECT_EQ(first->samples[0], 0);
    // Sample 959 is the last of the first frame and holds float 959.
    EXPECT_EQ(first->samples[959], float_to_s16(959.0f / 1000.0f));

    // The next bytes complete a frame that begins with the 160 bytes that waited.
    framer.push(std::vector<std::uint8_t>(3680, 0));
    // The 160 waiting bytes become samples 0 to 39 of the second frame; the 3680 zero bytes fill
    // samples 40 to 959.
    auto second = framer.next_frame();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->samples[0], float_to_s16(960.0f / 1000.0f));
    EXPECT_EQ(second->samples[39], float_to_s16(999.0f / 1000.0f));
    EXPECT_EQ(second->samples[40], 0);
    // 160 + 3680 = 3840 exactly, so nothing waits afterward.
    EXPECT_EQ(framer.waiting_bytes(), 0u);
}
