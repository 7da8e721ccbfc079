// Decoding a PNG file into RGB pixels, for tests.
#pragma once

#include <optional>

#include "platform/image/png.h"

namespace quorl::image::testing {

// The picture as 8-bit RGB, whatever the file's own format; nothing when it is not a PNG file.
std::optional<RgbImage> read_png(const std::vector<std::uint8_t>& file);

}  // namespace quorl::image::testing
