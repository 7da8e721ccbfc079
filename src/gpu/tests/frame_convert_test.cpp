#include "gpu/frame_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorl::gpu {
namespace {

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

TEST(DestinationRect, SmallFramesAreEnlargedOthersFittedAndCentred) {
    struct Case {
        desktop::Size frame, stream;
        desktop::Rect rect;
    };
    const Case cases[] = {
        {{1280, 720}, {1920, 1080}, {0, 0, 1920, 1080}},     // enlarged 1.5 times, fills the stream
        {{1000, 800}, {1920, 1080}, {285, 0, 1350, 1080}},   // bars left and right, odd offset kept
        {{2000, 1000}, {1920, 1080}, {0, 60, 1920, 960}},    // bars top and bottom
        {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{1920, 500}, {1280, 720}, {0, 194, 1280, 332}},
        {{2, 2}, {0, 0}, {0, 0, 0, 0}},                      // never larger than the stream
    };
    for (const auto& c : cases)
        EXPECT_EQ(destination_rect(c.frame, c.stream), c.rect) << c.frame.width << "x" << c.frame.height;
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
    EXPECT_NEAR(small.y()[32 * 16 - 1], 82, 2);
    EXPECT_NEAR(small.v()[16 * 8 - 1], 240, 2);
}

TEST(FrameConvert, Nv12IsFittedOnBlack) {
    auto white = solid(100, 80, 255, 255, 255);  // into 192×108: 134×108 at left 29
    hwenc::Nv12Frame out{192, 108, {}};
    std::vector<std::uint8_t> canvas;
    ASSERT_TRUE(bgra_to_nv12_fitted(white.data(), 100 * 4, {100, 80}, out, canvas).ok());
    ASSERT_EQ(out.data.size(), 192u * 108 * 3 / 2);
    const auto y = [&](int x, int row) { return out.data[static_cast<std::size_t>(row) * 192 + x]; };
    const auto uv = [&](int x, int row) { return out.data[192 * 108 + static_cast<std::size_t>(row) * 192 + x]; };
    EXPECT_EQ(y(0, 50), 16);     // black bar
    EXPECT_EQ(y(191, 50), 16);
    EXPECT_NEAR(y(96, 0), 235, 2);  // the picture reaches the top and bottom
    EXPECT_NEAR(y(96, 107), 235, 2);
    EXPECT_EQ(uv(0, 10), 128);
    EXPECT_EQ(uv(1, 10), 128);
    EXPECT_NEAR(uv(96, 10), 128, 1);
}

}  // namespace
}  // namespace quorl::gpu
