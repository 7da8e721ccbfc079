/*
 * Implements the aspect-keeping fit and the clamp it uses; frame_convert relies on it when a frame
 * must shrink into the stream.
 */
#include "gpu/fit_size.h"

#include <algorithm>
#include <cmath>

namespace quorl::gpu {

std::uint32_t clamp_to_u32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(v);
}

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_w,
                                                 std::uint32_t max_h) {
    // Clearing the lowest bit rounds down to even: 1921 x 1081 already fits and gives 1920 x 1080.
    if (w <= max_w && h <= max_h) return {w & ~1u, h & ~1u};
    const double sx = static_cast<double>(max_w) / w;
    const double sy = static_cast<double>(max_h) / h;
    const double scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
    auto side = [scale](std::uint32_t v) {
        std::uint32_t s = clamp_to_u32(v * scale);
        // A side that truncates to 0, 1 or 2 becomes 2, so both sides stay at least 2 after the
        // even rounding.
        if (s < 3) s = 2;
        return s & ~1u;
    };
    return {side(w), side(h)};
}

}  // namespace quorl::gpu
