// The test pattern that decoded frames are checked against (tests/media_server/chromium.js reads
// it): a 20-bit frame counter in 32x32 blocks along the top (white for 1, black for 0, most
// significant bit first) over four quadrants of known colours.
#pragma once

#include <array>
#include <cstdint>

namespace quorl::pattern {

// The quadrants (top left, top right, bottom left, bottom right) as BT.601 limited-range Y, U, V.
inline constexpr std::array<std::array<std::uint8_t, 3>, 4> quadrant_yuv = {
    {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}}};

// The same colours as 8-bit RGB (what a window paints so that capture and conversion give them back).
std::array<std::uint8_t, 3> quadrant_rgb(int quadrant);

// The 0x00RRGGBB pixel at (x, y) of a `width` x `height` pattern showing `counter` in blocks of
// `block` pixels (a picture scaled down by 32/block on its way shows blocks of 32 again).
std::uint32_t pattern_pixel(int x, int y, int width, int height, unsigned counter, int block = 32);

// The counter read back from pixels (`pixel(x, y)` gives 0x00RRGGBB); -1 when a block is neither
// clearly white nor clearly black.
template <class Pixel>
long read_counter(Pixel pixel) {
    long counter = 0;
    for (int b = 0; b < 20; ++b) {
        const std::uint32_t p = pixel(b * 32 + 16, 16);
        const int luma = (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
        if (luma > 60 && luma < 190) return -1;
        counter = counter * 2 + (luma >= 190 ? 1 : 0);
    }
    return counter;
}

}  // namespace quorl::pattern
