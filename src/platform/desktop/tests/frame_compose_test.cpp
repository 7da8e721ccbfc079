#include <gtest/gtest.h>

#include <cstring>

#include "platform/desktop/capture/frame_compose.h"

namespace quorl::desktop {
namespace {

std::uint32_t at(const std::vector<std::uint8_t>& frame, Size size, std::uint32_t x, std::uint32_t y) {
    std::uint32_t px;
    std::memcpy(&px, &frame[(static_cast<std::size_t>(y) * size.width + x) * 4], 4);
    return px;
}

TEST(CopyFrame, CropsPadsAndMakesOpaqueSourcesOpaque) {
    // A 5×3 source with padded rows and alpha bytes of 0 (an opaque source carries none).
    const std::size_t stride = 24;
    std::vector<std::uint8_t> src(stride * 3, 0xEE);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            const std::uint32_t px = 0x00000000u | (y << 8) | x;
            std::memcpy(&src[y * stride + x * 4], &px, 4);
        }
    struct Case {
        Size size;
        bool alpha;
    };
    for (const Case c : {Case{{4, 2}, false}, Case{{6, 4}, false}, Case{{4, 2}, true}}) {
        ImageView view{5, 3, stride, src.data(), c.alpha};
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(c.size.width) * c.size.height * 4, 0x55);
        copy_frame(view, c.size, frame.data());
        for (std::uint32_t y = 0; y < c.size.height; ++y)
            for (std::uint32_t x = 0; x < c.size.width; ++x) {
                const std::uint32_t want =
                    x < 5 && y < 3 ? ((c.alpha ? 0u : 0xFF000000u) | (y << 8) | x) : 0xFF000000u;
                EXPECT_EQ(at(frame, c.size, x, y), want) << c.size.width << "x" << c.size.height << " at " << x << "," << y;
            }
    }
}

TEST(DrawCursor, BlendsPremultipliedPixelsAndClipsAtTheEdges) {
    // A 3×2 cursor with its hot spot at (1, 1): opaque red, half-transparent white, clear.
    CursorImage c;
    c.width = 3;
    c.height = 2;
    c.xhot = 1;
    c.yhot = 1;
    c.argb = {0xFFFF0000u, 0x80808080u, 0x00000000u, 0xFFFF0000u, 0x80808080u, 0x00000000u};
    const Size size{4, 4};
    const std::uint32_t blue = 0xFF0000FFu;

    struct Case {
        std::int64_t x, y;
        bool touches;
    };
    const Case cases[] = {
        {1, 1, true},  {0, 0, true},    // the top-left pixels of the cursor fall outside
        {4, 4, true},  {5, 1, false},
        {-1, 1, true},  // only the clear column lies in the frame: nothing is drawn
        {-2, 1, false}, {-2000000000LL * 4, 3, false}, {2, 6, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(cursor_touches(c, size, k.x, k.y), k.touches) << k.x << "," << k.y;
        std::vector<std::uint8_t> frame(size.width * size.height * 4);
        for (std::size_t i = 0; i < frame.size(); i += 4) std::memcpy(&frame[i], &blue, 4);
        draw_cursor(c, k.x, k.y, size, frame.data());
        for (std::uint32_t y = 0; y < size.height; ++y)
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const std::int64_t cx = x - (k.x - 1), cy = y - (k.y - 1);
                std::uint32_t want = blue;
                if (cx >= 0 && cx < 3 && cy >= 0 && cy < 2) {
                    if (cx == 0) want = 0xFFFF0000u;
                    if (cx == 1) want = 0xFF8080FFu;  // grey at half alpha over blue: 128 + 255 × 127 / 255
                }
                EXPECT_EQ(at(frame, size, x, y), want) << "cursor at " << k.x << "," << k.y << " pixel " << x << "," << y;
            }
    }

    // An image shorter than its size says is not drawn.
    CursorImage broken = c;
    broken.argb.resize(2);
    EXPECT_FALSE(cursor_touches(broken, size, 1, 1));
}

}  // namespace
}  // namespace quorl::desktop
