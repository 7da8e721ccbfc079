/*
 * Places a captured frame in the stream picture: enlarged if smaller than the stream in both
 * sides, otherwise fitted by fit_size, then clamped and centred.
 */
#include "share/gpu/dest_rect.h"

#include <algorithm>

#include "share/gpu/fit_size.h"

namespace quorl::gpu {

Rect destination_rect(std::uint32_t frame_w, std::uint32_t frame_h, std::uint32_t stream_w, std::uint32_t stream_h) {
    std::uint32_t w = 0, h = 0;
    if (frame_w < stream_w && frame_h < stream_h) {
        // Example: 1000 x 800 into 1920 x 1080 takes min(1.92, 1.35) = 1.35, giving 1350 x 1080 at
        // left (1920 - 1350) / 2 = 285.
        const double scale = std::min(static_cast<double>(stream_w) / frame_w, static_cast<double>(stream_h) / frame_h);
        w = clamp_to_u32(frame_w * scale) & ~1u;
        h = clamp_to_u32(frame_h * scale) & ~1u;
    } else {
        const desktop::Size fitted = fit_size(frame_w, frame_h, stream_w, stream_h);
        w = fitted.width;
        h = fitted.height;
    }
    // Rounding keeps the picture inside the stream; these guard sizes no fitting should give.
    w = std::min(w, stream_w);
    h = std::min(h, stream_h);
    return {(stream_w - w) / 2, (stream_h - h) / 2, w, h};
}

}  // namespace quorl::gpu
