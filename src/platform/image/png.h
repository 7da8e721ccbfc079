// PNG encoding of 8-bit RGB pixels (libpng).
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"

namespace quorl::image {

// Pixels of an RGB picture: top-down rows of width * 3 bytes (red, green, blue).
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// The PNG file (8-bit RGB, no alpha) of the picture.
Result<std::vector<std::uint8_t>> encode_png(const RgbImage& image);

}  // namespace quorl::image
