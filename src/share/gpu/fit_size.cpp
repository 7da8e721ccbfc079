/*
 * Fits a frame size into the stream's box, and clamps doubles to uint32 for it and
 * destination_rect when scaled sides become whole pixels.
 */
#include "share/gpu/fit_size.h"

#include <algorithm>
#include <cmath>

namespace quorl::gpu {
namespace {

std::uint32_t even(std::uint32_t v) { return v & ~1u; }

std::uint32_t scaled(std::uint32_t side, double scale) {
    const std::uint32_t out = clamp_to_u32(static_cast<double>(side) * scale);
    // A side that scales below 3 becomes 2, so rounding to even never leaves a zero side.
    return out < 3 ? 2 : out;
}

}  // namespace

std::uint32_t clamp_to_u32(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

desktop::Size fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_w, std::uint32_t max_h) {
    if (w <= max_w && h <= max_h) return {even(w), even(h)};
    // Example: 2000 x 1000 into 1920 x 1080 takes min(0.96, 1.08) = 0.96, giving 1920 x 960.
    const double qw = static_cast<double>(max_w) / w;
    const double qh = static_cast<double>(max_h) / h;
    double scale;
    if (std::isnan(qw)) scale = qh;
    else if (std::isnan(qh)) scale = qw;
    else scale = std::min(qw, qh);
    return {even(scaled(w, scale)), even(scaled(h, scale))};
}

}  // namespace quorl::gpu
