/*
 * Tests the BGRA-to-I420 conversion in two ways. A solid red picture is converted and then halved
 * with scale_i420. Then bgra_to_i420_fitted converts and scales, in one call, a picture of four
 * coloured quarters with padded rows, and the test checks every corner in the luma and chroma
 * planes.
 */
#include "share/gpu/frame_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorl::gpu {
namespace {

// Rows are packed tightly (stride w * 4) and alpha is opaque. The size is computed in size_t so
// that w * h * 4 cannot wrap in 32 bits.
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
    // A stride of 64 * 4 means the rows carry no padding.
    ASSERT_TRUE(bgra_to_i420(red.data(), 64 * 4, 64, 32, full).ok());
    EXPECT_NEAR(full.y()[0], 82, 2);
    EXPECT_NEAR(full.u()[0], 90, 2);
    EXPECT_NEAR(full.v()[0], 240, 2);
    // Halving both sides gives 32x16 luma and 16x8 chroma planes, so the indices below are the
    // last sample of each plane.
    ASSERT_TRUE(scale_i420(full, small, 32, 16).ok());
    EXPECT_EQ(small.width(), 32u);
    EXPECT_NEAR(small.y()[32 * 16 - 1], 82, 2);
    EXPECT_NEAR(small.v()[16 * 8 - 1], 240, 2);
}

// Quarters: red and blue above, green and white below, rows `stride` bytes apart (the padding is
// grey, which must never show).
std::vector<std::uint8_t> quarters(std::uint32_t w, std::uint32_t h, std::size_t stride) {
    // Every byte starts at 128. Only the first three bytes of each picture pixel are overwritten,
    // so alpha stays 128 as well as the padding.
    std::vector<std::uint8_t> px(stride * h, 128);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &px[y * stride + x * 4];
            // The split is at w / 2 and h / 2. For example, with w = 96, columns 0 to 47 are the
            // left half.
            const bool left = x < w / 2, top = y < h / 2;
            p[0] = left ? 0 : 255;
            p[1] = top ? 0 : 255;
            // The red byte is full top-left (red) and bottom-right (white, where blue and green
            // are full too). That leaves pure blue top-right and pure green bottom-left.
            p[2] = top ? (left ? 255 : 0) : (left ? 0 : 255);
        }
    return px;
}

TEST(FrameConvert, FittedConversionScalesInOnePassAndKeepsThePicture) {
    struct Case {
        std::uint32_t w, h, out_w, out_h;
    };
    // Unscaled; scaled within one band of rows; over several bands, the last one odd.
    for (const Case c : {Case{96, 54, 96, 54}, Case{96, 54, 64, 36}, Case{200, 150, 100, 75}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.out_h));
        // 32 bytes of row padding are 8 grey pixels past the picture on every row.
        const std::size_t stride = c.w * 4 + 32;
        const auto px = quarters(c.w, c.h, stride);
        std::vector<std::uint8_t> scratch;
        I420Buffer out;
        ASSERT_TRUE(bgra_to_i420_fitted(px.data(), stride, c.w, c.h, c.out_w, c.out_h, scratch, out).ok());
        ASSERT_EQ(out.width(), c.out_w);
        ASSERT_EQ(out.height(), c.out_h);
        // cw is the chroma row width, rounded up. In the 200x150 -> 100x75 case, cw = 50 and last
        // = 74, so last / 2 = 37 is the last of the 38 chroma rows that cover 75 luma rows.
        const std::uint32_t last = c.out_h - 1, right = c.out_w - 1, cw = (c.out_w + 1) / 2;
        EXPECT_NEAR(out.y()[0], 82, 2);                      // red
        EXPECT_NEAR(out.y()[right], 41, 2);                  // blue
        EXPECT_NEAR(out.y()[last * c.out_w], 145, 2);        // green
        EXPECT_NEAR(out.y()[last * c.out_w + right], 235, 2);  // white
        EXPECT_NEAR(out.v()[0], 240, 2);
        // The top-right chroma sample lies in the blue quarter, where U is high.
        EXPECT_NEAR(out.u()[cw - 1], 240, 2);
        EXPECT_NEAR(out.u()[last / 2 * cw], 54, 2);
        EXPECT_NEAR(out.v()[last / 2 * cw + cw - 1], 128, 2);
    }
}

}  // namespace
}  // namespace quorl::gpu
