/*
 * Tests the cursor's 64-pixel region and how the cursor is drawn into frames. cursor_region turns
 * a pointer in desktop coordinates, the frame's desktop origin and the frame size into a rect in
 * frame coordinates, or none. draw_cursor then writes the image into a span, given the span's own
 * top-left in desktop coordinates. Canvas surrounds each frame with guard bytes, so a write
 * outside it shows.
 */
#include "share/legacy/cursor_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/desktop/fake_legacy_capture.h"

namespace quorl::legacy {
namespace {

using desktop::CursorImage;
using desktop::Point;
using desktop::Rect;
using desktop::Size;

struct RegionCase {
    const char* what;
    Point pointer;
    Point origin;
    Size frame;
    std::optional<Rect> region;
};

// The rows imply the square starts 8 px up and left of the pointer (500 − 8 = 492) and is clamped
// into the frame (1911 becomes 1920 − 64 = 1856). It is none once its unclamped start reaches −64
// (−56 − 8) or the frame's size (1928 − 8 = 1920). A side under 64 px is covered whole.
TEST(CursorRegion, SixtyFourSquareAroundThePointerKeptInsideTheFrame) {
    const RegionCase cases[] = {
        {"middle", {500, 300}, {0, 0}, {1920, 1080}, Rect{492, 292, 64, 64}},
        {"region would start 10 px left of the monitor", {98, 500}, {100, 0}, {1920, 1080}, Rect{0, 492, 64, 64}},
        {"bottom-right corner", {1919, 1079}, {0, 0}, {1920, 1080}, Rect{1856, 1016, 64, 64}},
        {"second monitor's own coordinates", {1930, 10}, {1920, 0}, {1920, 1080}, Rect{2, 2, 64, 64}},
        {"63 px before the frame still draws", {-55, 500}, {0, 0}, {1920, 1080}, Rect{0, 492, 64, 64}},
        {"64 px before the frame does not", {-56, 500}, {0, 0}, {1920, 1080}, std::nullopt},
        {"beyond the right edge", {1928, 500}, {0, 0}, {1920, 1080}, std::nullopt},
        {"beyond the bottom edge", {500, 1088}, {0, 0}, {1920, 1080}, std::nullopt},
        {"frame under 64 px: the whole frame", {10, 10}, {0, 0}, {40, 30}, Rect{0, 0, 40, 30}},
        {"frame under 64 px in one side", {300, 1}, {0, 0}, {640, 2}, Rect{292, 0, 64, 2}},
        {"empty frame", {0, 0}, {0, 0}, {0, 0}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cursor_region(c.pointer, c.origin, c.frame), c.region) << c.what;
}

// A frame with room around it, so that a write outside the frame shows.
struct Canvas {
    // 256 bytes of 0xAB on each side of the pixels; guards_intact checks both runs.
    static constexpr std::size_t kGuard = 256;
    Size size;
    std::vector<std::uint8_t> bytes;
    explicit Canvas(Size s, std::uint32_t rgb) : size(s) {
        auto px = desktop::solid_bgra(s, rgb);
        bytes.assign(kGuard, 0xAB);
        bytes.insert(bytes.end(), px.begin(), px.end());
        bytes.insert(bytes.end(), kGuard, 0xAB);
    }
    // Points past the leading guard, with rows packed at four bytes per pixel.
    PixelSpan span() { return {bytes.data() + kGuard, std::size_t{size.width} * 4, size.width, size.height}; }
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = bytes.data() + kGuard + (std::size_t{y} * size.width + x) * 4;
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
    bool guards_intact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xAB || bytes[bytes.size() - 1 - i] != 0xAB) return false;
        return true;
    }
};

TEST(DrawCursor, DrawsAtTheHotSpotAndOnlyInsideTheArea) {
    // A 16 × 16 red cursor with its hot spot at (1, 1), the pointer at (11, 21): the image starts
    // at (10, 20).
    Canvas frame({64, 48}, 0x0000ff);
    CursorImage cursor = desktop::solid_cursor({11, 21}, {16, 16}, 0xff0000);
    cursor.hot_x = cursor.hot_y = 1;
    draw_cursor(frame.span(), 0, 0, cursor);
    // The image covers columns 10–25 and rows 20–35; the checks probe its corners and one pixel
    // beyond each edge.
    EXPECT_EQ(frame.at(10, 20), 0xff0000u);
    EXPECT_EQ(frame.at(25, 35), 0xff0000u);
    EXPECT_EQ(frame.at(9, 20), 0x0000ffu);
    EXPECT_EQ(frame.at(26, 35), 0x0000ffu);
    EXPECT_EQ(frame.at(10, 19), 0x0000ffu);

    // Only the region is drawn into: a cursor that reaches past it is cut at its edge.
    Canvas part({64, 48}, 0x0000ff);
    const Rect region{0, 0, 18, 48};
    // The part's top-left is desktop (0, 0), so the image lands as before, but from column 18 on
    // it lies outside the part.
    draw_cursor(part.span().part(region), 0, 0, cursor);
    EXPECT_EQ(part.at(17, 20), 0xff0000u);
    EXPECT_EQ(part.at(18, 20), 0x0000ffu);
}

TEST(DrawCursor, PointerLeftOfTheMonitorDrawsFromColumnZero) {
    // The monitor starts at x = 100; the pointer is 2 px left of it.
    Canvas frame({64, 48}, 0x0000ff);
    const Point origin{100, 50};
    const CursorImage cursor = desktop::solid_cursor({98, 60}, {16, 16}, 0xff0000);
    auto region = cursor_region(cursor.pointer, origin, frame.size);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->x, 0);
    // cursor_region gives x = 0 from 98 − 100 − 8 = −10 and y = 60 − 50 − 8 = 2, so the part
    // starts at desktop (100, 52). The image covers frame columns 0–13 and rows 10–25.
    draw_cursor(frame.span().part(*region), origin.x + region->x, origin.y + region->y, cursor);
    EXPECT_EQ(frame.at(0, 10), 0xff0000u);
    EXPECT_EQ(frame.at(13, 25), 0xff0000u);
    EXPECT_EQ(frame.at(14, 10), 0x0000ffu);
    EXPECT_EQ(frame.at(0, 26), 0x0000ffu);
}

TEST(DrawCursor, FramesSmallerThanTheRegionAndTheCursorStayInBounds) {
    // 2 × 2 (the smallest frame), 40 × 30, and a cursor larger than either, at every corner.
    for (Size size : {Size{2, 2}, Size{40, 30}, Size{64, 2}}) {
        for (Point pointer : {Point{0, 0}, Point{static_cast<std::int32_t>(size.width) - 1, 0},
                              Point{static_cast<std::int32_t>(size.width) - 1, static_cast<std::int32_t>(size.height) - 1},
                              Point{-5, -5}}) {
            Canvas frame(size, 0x0000ff);
            // A 96 × 96 image is larger than every frame and the region, so only the guards show
            // whether the drawing stays inside.
            CursorImage cursor = desktop::solid_cursor(pointer, {96, 96}, 0xff0000);
            cursor.hot_x = cursor.hot_y = 4;
            if (auto region = cursor_region(pointer, {0, 0}, size))
                draw_cursor(frame.span().part(*region), region->x, region->y, cursor);
            EXPECT_TRUE(frame.guards_intact()) << size.width << "x" << size.height;
        }
    }
}

TEST(DrawCursor, BlendsPremultipliedEdgesAndSkipsAHiddenCursor) {
    Canvas frame({8, 8}, 0x000000);
    CursorImage half = desktop::solid_cursor({0, 0}, {2, 1}, 0);
    // Premultiplied: alpha 0x80 with colour 0x80 over black gives 0x80 in each channel, and alpha
    // 0 leaves the pixel as it was.
    half.argb = {0x80808080u, 0x00000000u};  // half-transparent white, then nothing
    draw_cursor(frame.span(), 0, 0, half);
    EXPECT_EQ(frame.at(0, 0), 0x808080u);
    EXPECT_EQ(frame.at(1, 0), 0x000000u);

    // A default image with only a pointer set draws nothing.
    CursorImage hidden;
    hidden.pointer = {1, 1};
    draw_cursor(frame.span(), 0, 0, hidden);
    EXPECT_EQ(frame.at(1, 1), 0x000000u);
}

}  // namespace
}  // namespace quorl::legacy
