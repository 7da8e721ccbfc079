// Where a captured frame lands in the stream picture: scaled to fit with its aspect ratio kept
// and centred, black around it.
#pragma once

#include <cstdint>

namespace quorl::gpu {

struct Rect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Rect&) const = default;
};

// A frame smaller than the stream in both sides is enlarged by the smaller of the two quotients
// (each side truncated and rounded down to even); any other is fitted with fit_size. Centred in
// whole pixels: left and top may be odd.
Rect destination_rect(std::uint32_t frame_w, std::uint32_t frame_h, std::uint32_t stream_w, std::uint32_t stream_h);

}  // namespace quorl::gpu
