/*
 * Turns the header's YUV quadrant colours into 8-bit RGB and gives each pattern pixel: a counter
 * bit inside the 20-block strip at the top left, otherwise the colour of the quadrant the pixel
 * lies in.
 */
#include "pattern_window.h"

#include <algorithm>
#include <cmath>

namespace quorl::pattern {

std::array<std::uint8_t, 3> quadrant_rgb(int quadrant) {
    const auto& c = quadrant_yuv[quadrant];
    const double y = 1.164 * (c[0] - 16), u = c[1] - 128.0, v = c[2] - 128.0;
    auto clamp = [](double x) { return static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    return {clamp(y + 1.596 * v), clamp(y - 0.392 * u - 0.813 * v), clamp(y + 2.017 * u)};
}

std::uint32_t pattern_pixel(int x, int y, int width, int height, unsigned counter, int block) {
    if (y < block && x < 20 * block) {
        // Block 0 shows bit 19, so the most significant bit is leftmost; with block 32, x = 40
        // lies in block 1 and shows bit 18.
        const bool one = (counter >> (19 - x / block)) & 1;
        return one ? 0xFFFFFF : 0x000000;
    }
    const auto rgb = quadrant_rgb((y >= height / 2) * 2 + (x >= width / 2));
    return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
}

}  // namespace quorl::pattern
