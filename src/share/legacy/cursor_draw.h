// The mouse cursor drawn into captured pictures by the polling back ends (the display leaves it
// out of what they read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/desktop/desktop.h"
#include "platform/desktop/legacy_capture.h"

namespace quorl::legacy {

// A picture to draw into: top-down rows `stride` bytes apart, blue, green, red, alpha.
struct PixelSpan {
    std::uint8_t* bgra = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // The part of the picture at `r` (which must lie inside it).
    PixelSpan part(const desktop::Rect& r) const {
        return {bgra + static_cast<std::size_t>(r.y) * stride + static_cast<std::size_t>(r.x) * 4, stride, r.width,
                r.height};
    }
};

// Draws the cursor at its place into `area`, whose top-left pixel lies at (x, y) on the desktop,
// blending its edges; only inside the area. Draws nothing when no cursor is shown or when its
// image would start beyond the area or more than 64 pixels before it.
void draw_cursor(PixelSpan area, std::int32_t x, std::int32_t y, const desktop::CursorImage& cursor);

// The part of a monitor's frame that the cursor is drawn into when the pointer is at `pointer`:
// 64 × 64 pixels starting 8 pixels above and left of the pointer, kept inside the frame (a frame
// narrower or lower than 64 pixels gives its whole width or height). `origin` is where the
// monitor's top-left pixel lies on the desktop. Nothing when the pointer is too far outside.
std::optional<desktop::Rect> cursor_region(desktop::Point pointer, desktop::Point origin, desktop::Size frame);

}  // namespace quorl::legacy
