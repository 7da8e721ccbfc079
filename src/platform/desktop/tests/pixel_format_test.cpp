#include "platform/desktop/x11/pixel_format.h"

#include <gtest/gtest.h>

#include <array>

namespace quorl::desktop::x11 {
namespace {

Image blank(std::uint32_t w, std::uint32_t h) {
    Image im{w, h, {}};
    im.bgra.assign(static_cast<std::size_t>(w) * h * 4, 7);
    return im;
}

std::array<int, 4> px(const Image& im, std::uint32_t x, std::uint32_t y) {
    const auto* p = &im.bgra[(static_cast<std::size_t>(y) * im.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(PixelFormat, ServerLayoutsBecomeBgra) {
    struct Case {
        const char* name;
        PixelLayout layout;
        std::vector<std::uint8_t> row;  // two pixels: pure red, then a grey
        std::array<int, 4> red, grey;
    };
    const std::vector<Case> cases = {
        // Depth 24 in 32-bit pixels: the pad byte is not alpha.
        {"bgrx", {2, 1, 8, 32, false, 24, 0xff0000, 0xff00, 0xff}, {0, 0, 255, 0x13, 0x40, 0x80, 0xC0, 0x99},
         {0, 0, 255, 255}, {0x40, 0x80, 0xC0, 255}},
        // Depth 32 (a window with an alpha channel) keeps its alpha.
        {"argb", {2, 1, 8, 32, false, 32, 0xff0000, 0xff00, 0xff}, {0, 0, 255, 0x80, 0x40, 0x80, 0xC0, 0xFF},
         {0, 0, 255, 0x80}, {0x40, 0x80, 0xC0, 255}},
        // 16-bit 5-6-5, little-endian: channels are widened to 8 bits.
        {"rgb565", {2, 1, 4, 16, false, 16, 0xf800, 0x07e0, 0x001f}, {0x00, 0xF8, 0x10, 0x84},
         {0, 0, 255, 255}, {0x84, 0x82, 0x84, 255}},
        // 32-bit big-endian pixels (a server of the other byte order).
        {"xrgb-msb", {2, 1, 8, 32, true, 24, 0xff0000, 0xff00, 0xff}, {0, 255, 0, 0, 0, 0xC0, 0x80, 0x40},
         {0, 0, 255, 255}, {0x40, 0x80, 0xC0, 255}},
        // 24-bit packed pixels.
        {"packed24", {2, 1, 6, 24, false, 24, 0xff0000, 0xff00, 0xff}, {0, 0, 255, 0x40, 0x80, 0xC0},
         {0, 0, 255, 255}, {0x40, 0x80, 0xC0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image out = blank(2, 1);
        copy_to_bgra(c.layout, c.row.data(), out);
        EXPECT_EQ(px(out, 0, 0), c.red);
        EXPECT_EQ(px(out, 1, 0), c.grey);
    }
}

TEST(PixelFormat, RowsFollowTheServerStrideAndFillOnlyTheTopLeft) {
    // 2x2 pixels with 4 bytes of padding per row, copied into a 3x3 image.
    PixelLayout l{2, 2, 12, 32, false, 24, 0xff0000, 0xff00, 0xff};
    std::vector<std::uint8_t> data = {1, 2, 3, 0, 4, 5, 6, 0, 9, 9, 9, 9,
                                      7, 8, 9, 0, 10, 11, 12, 0, 9, 9, 9, 9};
    Image out = blank(3, 3);
    copy_to_bgra(l, data.data(), out);
    EXPECT_EQ(px(out, 0, 0), (std::array<int, 4>{1, 2, 3, 255}));
    EXPECT_EQ(px(out, 1, 1), (std::array<int, 4>{10, 11, 12, 255}));
    EXPECT_EQ(px(out, 2, 0), (std::array<int, 4>{7, 7, 7, 7}));  // untouched
    EXPECT_EQ(px(out, 0, 2), (std::array<int, 4>{7, 7, 7, 7}));
}

}  // namespace
}  // namespace quorl::desktop::x11
