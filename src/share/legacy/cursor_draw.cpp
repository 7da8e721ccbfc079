/*
 * Blends an ARGB cursor image onto a BGRA picture, clipped to it, and works out the fixed-size,
 * frame-clamped rectangle around the pointer that a frame's cursor drawing is confined to.
 */
#include "share/legacy/cursor_draw.h"

#include <algorithm>

namespace quorl::legacy {
namespace {

constexpr std::int64_t kRegion = 64;
constexpr std::int64_t kLead = 8;  // the region starts this far above and left of the pointer

// dst = src + dst × (255 − src alpha) / 255, per channel, with premultiplied source channels.
inline std::uint8_t over(std::uint32_t src, std::uint32_t dst, std::uint32_t keep) {
    // The +127 rounds the kept destination part to nearest: dst 200 under alpha 127 (keep 128)
    // gives (25600 + 127) / 255 = 100. The min stops a source channel larger than its alpha from
    // wrapping.
    const std::uint32_t v = src + (dst * keep + 127) / 255;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}

}  // namespace

void draw_cursor(PixelSpan area, std::int32_t x, std::int32_t y, const desktop::CursorImage& cursor) {
    if (!cursor.shown() || !area.bgra) return;
    // dx and dy place the image's top-left pixel in area coordinates: pointer x 100, hot_x 3 and
    // area x 90 give dx 7.
    const std::int64_t dx = std::int64_t{cursor.pointer.x} - (std::int64_t{x} + cursor.hot_x);
    const std::int64_t dy = std::int64_t{cursor.pointer.y} - (std::int64_t{y} + cursor.hot_y);
    if (dx > area.width || dy > area.height || dx < -kRegion || dy < -kRegion) return;

    // col0 and row0 skip image pixels left of or above the area, col1 and row1 those past its
    // right or bottom edge; an empty range draws nothing.
    const std::int64_t col0 = std::max<std::int64_t>(0, -dx);
    const std::int64_t row0 = std::max<std::int64_t>(0, -dy);
    const std::int64_t col1 = std::min<std::int64_t>(cursor.width, std::int64_t{area.width} - dx);
    const std::int64_t row1 = std::min<std::int64_t>(cursor.height, std::int64_t{area.height} - dy);
    for (std::int64_t r = row0; r < row1; ++r) {
        const std::uint32_t* src = cursor.argb.data() + r * cursor.width;
        std::uint8_t* dst = area.bgra + static_cast<std::size_t>(dy + r) * area.stride;
        for (std::int64_t c = col0; c < col1; ++c) {
            const std::uint32_t p = src[c];
            const std::uint32_t a = p >> 24;
            // Fully transparent pixels leave the picture untouched.
            if (a == 0) continue;
            std::uint8_t* o = dst + static_cast<std::size_t>(dx + c) * 4;
            const std::uint32_t keep = 255 - a;
            o[0] = over(p & 0xff, o[0], keep);
            o[1] = over((p >> 8) & 0xff, o[1], keep);
            o[2] = over((p >> 16) & 0xff, o[2], keep);
            // The picture's alpha is blended with the same formula as the colours.
            o[3] = over(a, o[3], keep);
        }
    }
}

std::optional<desktop::Rect> cursor_region(desktop::Point pointer, desktop::Point origin, desktop::Size frame) {
    if (frame.width == 0 || frame.height == 0) return std::nullopt;
    const std::int64_t cx = std::int64_t{pointer.x} - origin.x - kLead;
    const std::int64_t cy = std::int64_t{pointer.y} - origin.y - kLead;
    // cx below -63 means the 64-pixel region would end left of the frame, and cx at or past the
    // width means it starts beyond it.
    if (cx >= frame.width || cy >= frame.height || cx < -(kRegion - 1) || cy < -(kRegion - 1)) return std::nullopt;
    // A frame smaller than the region clips it to the frame.
    const std::int64_t w = std::min<std::int64_t>(kRegion, frame.width);
    const std::int64_t h = std::min<std::int64_t>(kRegion, frame.height);
    // Clamping keeps the whole region inside: on a 1920-wide frame, a pointer 1910 past the origin
    // gives cx 1902, moved to 1856; cx -5 becomes 0.
    const std::int64_t x0 = std::clamp<std::int64_t>(cx, 0, frame.width - w);
    const std::int64_t y0 = std::clamp<std::int64_t>(cy, 0, frame.height - h);
    return desktop::Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(w),
                         static_cast<std::uint32_t>(h)};
}

}  // namespace quorl::legacy
