// Scaling BGRA pictures down with area averaging: each target pixel is the mean of the source
// area it covers, fractional edges weighted by how much of them it covers (the quality a
// halftone stretch gives).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop/desktop.h"

namespace quorl::image {

// `source` scaled to `width` x `height` (each at least 1). A side that grows is stretched by
// repeating (each target pixel takes the source pixel it lies in). The source is read row by row
// where it lies; only a row or two of intermediate sums is kept. A source without alpha gives
// alpha 255.
desktop::Image stretch_area_average(const desktop::ImageView& source, std::uint32_t width, std::uint32_t height);
inline desktop::Image stretch_area_average(const desktop::Image& source, std::uint32_t width, std::uint32_t height) {
    return stretch_area_average(desktop::view_of(source), width, height);
}

}  // namespace quorl::image
