/*
 * Checks I420 conversion and scaling on a solid frame. Pure red must land near the BT.601
 * limited-range values Y 82, U 90 and V 240, and keep them after halving.
 */
#include "gpu/frame_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorl::gpu {
namespace {

// Pixels are written in memory order B, G, R, A with opaque alpha.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 255;
    }
    return px;
}

TEST(FrameConvert, I420HoldsBt601LimitedColoursAndScales) {
    auto red = solid(64, 32, 0, 0, 255);
    I420Buffer full, small;
    ASSERT_TRUE(bgra_to_i420(red.data(), 64 * 4, 64, 32, full).ok());
    EXPECT_NEAR(full.y()[0], 82, 2);
    EXPECT_NEAR(full.u()[0], 90, 2);
    EXPECT_NEAR(full.v()[0], 240, 2);
    ASSERT_TRUE(scale_i420(full, small, 32, 16).ok());
    EXPECT_EQ(small.width(), 32u);
    // 32*16-1 is the last luma sample of the halved picture; the last V sample is 16*8-1 because
    // chroma is halved both ways.
    EXPECT_NEAR(small.y()[32 * 16 - 1], 82, 2);
    EXPECT_NEAR(small.v()[16 * 8 - 1], 240, 2);
}

}  // namespace
}  // namespace quorl::gpu
