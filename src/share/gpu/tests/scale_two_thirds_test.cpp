#include "share/gpu/scale_two_thirds.h"

#include <gtest/gtest.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace quorl::gpu {
namespace {

TEST(ScaleTwoThirds, OnlyExactTwoThirdsInWholeBlocks) {
    EXPECT_TRUE(is_two_thirds(1920, 1080, 1280, 720));
    EXPECT_TRUE(is_two_thirds(6, 6, 4, 4));
    EXPECT_FALSE(is_two_thirds(1920, 1080, 1280, 719));  // not two thirds down
    EXPECT_FALSE(is_two_thirds(1921, 1080, 1280, 720));  // not two thirds across
    EXPECT_FALSE(is_two_thirds(2560, 1440, 1280, 720));
    EXPECT_FALSE(is_two_thirds(0, 0, 0, 0));
}

// Output pixel (x, y) samples the source at (1.5 x + 0.25, 1.5 y + 0.25), where a general bilinear
// scaler centres it: the exact value there, worked out here in floating point.
std::uint8_t bilinear(const std::vector<std::uint8_t>& src, std::size_t stride, std::uint32_t x, std::uint32_t y, int c) {
    const double sx = x * 1.5 + 0.25, sy = y * 1.5 + 0.25;
    const auto x0 = static_cast<std::size_t>(sx), y0 = static_cast<std::size_t>(sy);
    const double fx = sx - x0, fy = sy - y0;
    auto at = [&](std::size_t yy, std::size_t xx) { return static_cast<double>(src[yy * stride + xx * 4 + c]); };
    const double v = (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x0 + 1)) +
                     fy * ((1 - fx) * at(y0 + 1, x0) + fx * at(y0 + 1, x0 + 1));
    return static_cast<std::uint8_t>(v + 0.5);
}

// On noise (where any pixel taken from the wrong place or weighed wrongly shows), for widths that
// end on a whole run of eight blocks and widths with a run of four and single blocks after it
// (42 pixels: 14 blocks), rows padded, in bands as the conversion asks for them: the exact
// bilinear samples, and the general scaler's picture but for its rounding (it truncates twice,
// rows then columns).
TEST(ScaleTwoThirds, GivesTheBilinearSamplesOfTheGeneralScaler) {
    struct Case {
        std::uint32_t w, h, band;
    };
    for (const Case c : {Case{48, 36, 24}, Case{42, 18, 12}, Case{1920, 1080, 32}, Case{6, 6, 4}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::uint32_t ow = c.w * 2 / 3, oh = c.h * 2 / 3;
        const std::size_t stride = c.w * 4 + 20;
        std::vector<std::uint8_t> src(stride * c.h);
        std::mt19937 noise(c.w);
        for (auto& b : src) b = static_cast<std::uint8_t>(noise());
        std::vector<std::uint8_t> general(static_cast<std::size_t>(ow) * oh * 4);
        ASSERT_EQ(libyuv::ARGBScale(src.data(), static_cast<int>(stride), static_cast<int>(c.w), static_cast<int>(c.h),
                                    general.data(), static_cast<int>(ow * 4), static_cast<int>(ow),
                                    static_cast<int>(oh), libyuv::kFilterBilinear),
                  0);
        const std::size_t out_stride = ow * 4 + 8;
        std::vector<std::uint8_t> got(out_stride * oh, 0);
        for (std::uint32_t top = 0; top < oh; top += c.band)
            scale_bgra_two_thirds(src.data(), stride, ow, top, std::min(c.band, oh - top), got.data() + top * out_stride,
                                  out_stride);
        int off_exact = 0, off_general = 0;
        for (std::uint32_t y = 0; y < oh; ++y)
            for (std::uint32_t x = 0; x < ow; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int v = got[y * out_stride + x * 4 + ch];
                    off_exact = std::max(off_exact, std::abs(v - bilinear(src, stride, x, y, ch)));
                    off_general = std::max(off_general, v - int{general[(y * ow + x) * 4 + ch]});
                }
        EXPECT_EQ(off_exact, 0);
        EXPECT_LE(off_general, 3);
        for (std::uint32_t y = 0; y < oh; ++y) EXPECT_EQ(got[y * out_stride + ow * 4], 0) << "row " << y << " overran";
    }
}

}  // namespace
}  // namespace quorl::gpu
