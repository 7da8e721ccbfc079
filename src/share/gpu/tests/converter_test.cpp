#include "share/gpu/converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace quorl::gpu {
namespace {

struct Rgb {
    int r, g, b;
};

// BT.601 with the limited range, straight from the standard's equations.
struct Yuv {
    int y, u, v;
};
Yuv bt601_limited(Rgb c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {static_cast<int>(std::lround(16 + 219 * y)), static_cast<int>(std::lround(128 + 224 * (b - y) / 1.772)),
            static_cast<int>(std::lround(128 + 224 * (r - y) / 1.402))};
}

std::vector<std::uint8_t> solid_frame(std::uint32_t w, std::uint32_t h, Rgb c) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<std::uint8_t>(c.b);
        px[i + 1] = static_cast<std::uint8_t>(c.g);
        px[i + 2] = static_cast<std::uint8_t>(c.r);
        px[i + 3] = 0;  // X11 leaves the fourth byte undefined; it must not matter
    }
    return px;
}

BgraView view_of(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
    return {px.data(), static_cast<std::size_t>(w) * 4, w, h};
}

hwenc::Nv12Pool pool_of(std::uint32_t w, std::uint32_t h) {
    auto pool = hwenc::make_nv12_pool(w, h);
    EXPECT_TRUE(pool.ok());
    return std::move(pool).value();
}

TEST(DestinationRect, FitsAndCentresTheFrame) {
    struct Case {
        std::uint32_t fw, fh;
        Rect want;
        std::uint32_t sw = 1920, sh = 1080;
    } cases[] = {
        {1280, 720, {0, 0, 1920, 1080}},   // smaller in both sides: enlarged 1.5 times, fills it
        {1000, 800, {285, 0, 1350, 1080}},  // enlarged 1.35 times, bars left and right
        {2000, 1000, {0, 60, 1920, 960}},   // larger: fitted, bars above and below
        {1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1002, {0, 39, 1920, 1002}},  // an odd offset stays odd
        {3840, 2160, {0, 0, 1920, 1080}},
        {1000, 3000, {780, 0, 360, 1080}},
        {640, 1080, {640, 0, 640, 1080}},  // as high as the stream: not enlarged
        {1920, 500, {0, 194, 1280, 332}, 1280, 720},
        {2, 2, {0, 0, 0, 0}, 0, 0},  // never larger than the stream
    };
    for (const Case& c : cases)
        EXPECT_EQ(destination_rect(c.fw, c.fh, c.sw, c.sh), c.want) << c.fw << "x" << c.fh;
}

// Every Y sample outside the destination is exactly 16, every chroma pair whose 2 x 2 block lies
// wholly outside exactly 128/128, and inside the colour's values within `tolerance`.
void expect_letterboxed(const hwenc::Nv12Frame& f, const Rect& d, Yuv inside, const std::string& what,
                        int tolerance) {
    int wrong_bars = 0, wrong_picture = 0;
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x) {
            const int v = f.y[y * f.width + x];
            const bool in = x >= d.left && x < d.left + d.width && y >= d.top && y < d.top + d.height;
            if (in ? std::abs(v - inside.y) > tolerance : v != 16) ++(in ? wrong_picture : wrong_bars);
        }
    for (std::uint32_t y = 0; y < f.height / 2; ++y)
        for (std::uint32_t x = 0; x < f.width / 2; ++x) {
            const std::uint32_t px = 2 * x, py = 2 * y;
            const int u = f.uv[y * f.width + 2 * x], v = f.uv[y * f.width + 2 * x + 1];
            const bool wholly_in = px >= d.left && px + 2 <= d.left + d.width && py >= d.top && py + 2 <= d.top + d.height;
            const bool wholly_out = px + 2 <= d.left || px >= d.left + d.width || py + 2 <= d.top || py >= d.top + d.height;
            if (wholly_in && (std::abs(u - inside.u) > tolerance || std::abs(v - inside.v) > tolerance)) ++wrong_picture;
            if (wholly_out && (u != 128 || v != 128)) ++wrong_bars;
        }
    EXPECT_EQ(wrong_bars, 0) << what;
    EXPECT_EQ(wrong_picture, 0) << what;
}

TEST(Converter, LetterboxesScaledFramesInBlack) {
    const Rgb red{255, 0, 0};
    struct Case {
        std::uint32_t fw, fh;
    } cases[] = {{1280, 720}, {1000, 800}, {2000, 1000}, {1920, 1002}, {1920, 1080}, {640, 1080},
                 {2880, 1620}, {2880, 1440}};  // two thirds: whole, and with bars above and below
    for (const Case& c : cases) {
        auto pool = pool_of(1920, 1080);
        std::optional<Converter> converter;
        std::size_t index = 0;
        const auto px = solid_frame(c.fw, c.fh, red);
        auto written = convert_frame(converter, pool, index, view_of(px, c.fw, c.fh));
        ASSERT_TRUE(written.ok()) << written.error();
        // libyuv's bilinear filter weighs neighbours by 127/128 and so dims a scaled picture by
        // up to two levels; a frame that is only placed keeps its colour within 1.
        const bool scaled = converter->destination().width != c.fw;
        expect_letterboxed(pool[*written], converter->destination(), bt601_limited(red),
                           std::to_string(c.fw) + "x" + std::to_string(c.fh), scaled ? 2 : 1);
    }
}

TEST(Converter, ColoursAreBt601LimitedRange) {
    const Rgb colours[] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 192}};
    for (const Rgb& c : colours) {
        auto pool = pool_of(64, 32);
        std::optional<Converter> converter;
        std::size_t index = 0;
        const auto px = solid_frame(64, 32, c);
        auto written = convert_frame(converter, pool, index, view_of(px, 64, 32));
        ASSERT_TRUE(written.ok());
        const Yuv want = bt601_limited(c);
        const auto& f = pool[*written];
        EXPECT_NEAR(f.y[10 * 64 + 10], want.y, 1) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(f.uv[5 * 64 + 10], want.u, 1) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(f.uv[5 * 64 + 11], want.v, 1) << c.r << "," << c.g << "," << c.b;
    }
    // The standard's own reference points.
    EXPECT_EQ(bt601_limited({255, 255, 255}).y, 235);
    EXPECT_EQ(bt601_limited({0, 0, 0}).y, 16);
}

TEST(Converter, RebuiltOnlyWhenTheFrameSizeChanges) {
    auto pool = pool_of(1920, 1080);
    std::optional<Converter> converter;
    std::size_t index = 0;
    const auto wide = solid_frame(1280, 720, {0, 0, 255});
    std::vector<std::size_t> written;
    for (int i = 0; i < 8; ++i) {
        auto w = convert_frame(converter, pool, index, view_of(wide, 1280, 720));
        ASSERT_TRUE(w.ok());
        written.push_back(*w);
    }
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 0, 1}));  // the pool's six frames in turn
    const std::uint64_t first = converter->id();

    // Another size: a new converter, and the pool frames that held the full-screen picture get
    // their bars back.
    const auto tall = solid_frame(1000, 800, {255, 255, 255});
    for (int i = 0; i < 6; ++i) {
        auto w = convert_frame(converter, pool, index, view_of(tall, 1000, 800));
        ASSERT_TRUE(w.ok());
        if (i == 0) EXPECT_NE(converter->id(), first);
        expect_letterboxed(pool[*w], {285, 0, 1350, 1080}, bt601_limited({255, 255, 255}), "after resize", 2);
    }
    const std::uint64_t second = converter->id();
    auto again = convert_frame(converter, pool, index, view_of(tall, 1000, 800));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(converter->id(), second);
}

TEST(Converter, RefusesAFrameOfNoSizeAndKeepsTheOldConverter) {
    auto pool = pool_of(64, 64);
    std::optional<Converter> converter;
    std::size_t index = 0;
    const auto px = solid_frame(32, 32, {1, 2, 3});
    ASSERT_TRUE(convert_frame(converter, pool, index, view_of(px, 32, 32)).ok());
    const std::uint64_t id = converter->id();
    EXPECT_FALSE(convert_frame(converter, pool, index, BgraView{px.data(), 0, 0, 32}).ok());
    EXPECT_EQ(converter->id(), id);
}

TEST(Nv12Pool, SixBlackFramesOfAnEvenSize) {
    auto pool = hwenc::make_nv12_pool(1920, 1080);
    ASSERT_TRUE(pool.ok());
    ASSERT_EQ(pool->size(), 6u);
    for (const auto& f : *pool) {
        EXPECT_EQ(f.y.size(), 1920u * 1080u);
        EXPECT_EQ(f.uv.size(), 1920u * 540u);
        EXPECT_EQ(f.y[12345], 16);
        EXPECT_EQ(f.uv[12345], 128);
    }
    EXPECT_FALSE(hwenc::make_nv12_pool(1921, 1080).ok());
    EXPECT_FALSE(hwenc::make_nv12_pool(0, 1080).ok());
}

}  // namespace
}  // namespace quorl::gpu
