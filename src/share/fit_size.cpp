/*
 * Shrinks a size to fit within maximum sides, keeping its aspect ratio, and rounds both sides down
 * to even numbers.
 */
#include "share/fit_size.h"

#include <cmath>

namespace quorl::share {
namespace {

std::uint32_t even(std::uint32_t v) { return v & ~1u; }

std::uint32_t scaled(std::uint32_t side, double scale) {
    const double v = static_cast<double>(side) * scale;
    std::uint32_t out = 0;
    if (std::isnan(v) || v <= 0) out = 0;
    else if (v >= 4294967295.0) out = 4294967295u;
    else out = static_cast<std::uint32_t>(v);
    // Results below 3 become 2, so a side is never 0 and stays 2 after even().
    return out < 3 ? 2 : out;
}

}  // namespace

desktop::Size fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_w, std::uint32_t max_h) {
    // A size that already fits is only rounded down to even, for example 1281×721 becomes
    // 1280×720.
    if (w <= max_w && h <= max_h) return {even(w), even(h)};
    const double qw = static_cast<double>(max_w) / w;
    const double qh = static_cast<double>(max_h) / h;
    double scale;
    // A 0/0 ratio is NaN and makes way for the other side's ratio. A 0 input side gives infinity,
    // which min() passes over. For example, 3840×2160 into 1920×1080 gives scale 0.5 and
    // 1920×1080.
    if (std::isnan(qw)) scale = qh;
    else if (std::isnan(qh)) scale = qw;
    else scale = std::min(qw, qh);
    return {even(scaled(w, scale)), even(scaled(h, scale))};
}

}  // namespace quorl::share
