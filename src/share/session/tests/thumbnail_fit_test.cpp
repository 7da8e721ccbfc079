#include "share/session/thumbnail_fit.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorl::share {
namespace {

TEST(ThumbnailFit, SizesFollowSinglePrecisionWithTruncation) {
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    const Case cases[] = {
        {1920, 1080, 399, 224},  // 4.8 in single precision: just under 400 x 225
        {2560, 1440, 400, 225},  {1280, 1024, 281, 225}, {3440, 1440, 399, 167},
        {1024, 768, 300, 225},   {300, 100, 300, 100},   // never enlarged
        {960, 1080, 199, 224},   {120, 80, 120, 80},      {4000, 2, 400, 1},      // at least one pixel high
        {1, 100000, 1, 225},     {0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        auto fit = thumbnail_fit(c.w, c.h);
        EXPECT_EQ(fit.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.th) << c.w << "x" << c.h;
        EXPECT_GE(fit.factor, 1.0f);
    }
}

desktop::Image picture(std::uint32_t w, std::uint32_t h, const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& blue) {
    desktop::Image im{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &im.bgra[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = blue(x, y);
            p[1] = 7;
            p[2] = 9;
            p[3] = 255;
        }
    return im;
}

// The blue byte of output pixel (x, y) (the third of R, G, B).
int blue_at(const image::RgbImage& im, std::uint32_t x, std::uint32_t y) {
    return im.rgb[(static_cast<std::size_t>(y) * im.width + x) * 3 + 2];
}

TEST(BoxAverage, AveragesSampledBlocks) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::function<std::uint8_t(std::uint32_t, std::uint32_t)> blue;
        std::uint32_t x, y;
        int want;
    };
    const Case cases[] = {
        // Factor 1: each output pixel is its own source pixel.
        {"factor 1", 300, 100, [](auto x, auto y) { return static_cast<std::uint8_t>(x + y); }, 17, 3, 20},
        // Factor 2: 2 x 2 blocks, every pixel sampled.
        {"factor 2", 800, 450, [](auto x, auto y) { return static_cast<std::uint8_t>(x % 2 * 100 + y % 2 * 20); }, 5, 5, 60},
        // Factor 4.8: blocks of 4 or 5 columns from truncated edges; (0+1+2+3)/4 and (4..8)/5.
        {"factor 4.8 first", 1920, 1080, [](auto x, auto) { return static_cast<std::uint8_t>(x); }, 0, 0, 1},
        {"factor 4.8 second", 1920, 1080, [](auto x, auto) { return static_cast<std::uint8_t>(x); }, 1, 0, 6},
        // Factor 16: blocks of 16, sampled every 4th column and row only.
        {"factor 16 sampling", 6400, 3600, [](auto x, auto y) { return static_cast<std::uint8_t>(x % 4 == 0 && y % 4 == 0 ? 255 : 0); }, 10, 10, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = box_average_fit(picture(c.w, c.h, c.blue));
        auto fit = thumbnail_fit(c.w, c.h);
        ASSERT_EQ(out.width, fit.width);
        ASSERT_EQ(out.height, fit.height);
        EXPECT_EQ(blue_at(out, c.x, c.y), c.want);
        // Channels come out as red, green, blue.
        EXPECT_EQ(out.rgb[0], 9);
        EXPECT_EQ(out.rgb[1], 7);
    }
}

TEST(BoxAverage, PixelsMissingFromTheBufferAreSkipped) {
    desktop::Image short_of_pixels = picture(4, 4, [](auto, auto) { return 200; });
    short_of_pixels.bgra.resize(4 * 4 * 2);  // only the first two rows
    auto out = box_average_fit(short_of_pixels);
    ASSERT_EQ(out.rgb.size(), 4u * 4u * 3u);
    EXPECT_EQ(blue_at(out, 3, 1), 200);
    EXPECT_EQ(blue_at(out, 0, 2), 0);  // nothing to average: black, no division by zero
    EXPECT_EQ(out.rgb[(2 * 4 + 0) * 3], 0);
}

}  // namespace
}  // namespace quorl::share
