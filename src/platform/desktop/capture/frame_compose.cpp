/*
 * Builds a frame in tight BGRA rows: copy_frame copies a captured view into it, cropping or
 * padding with opaque black, and draw_cursor blends the premultiplied cursor image over it. The
 * cursor functions share overlap, which clips the image to the frame in signed 64-bit coordinates,
 * so a cursor partly off the left or top edge needs no special case.
 */
#include "platform/desktop/capture/frame_compose.h"

#include <algorithm>
#include <cstring>

namespace quorl::desktop {
namespace {

// Opaque black; copied with memcpy, it lands as bytes 0, 0, 0, 255 (alpha last) on a little-endian
// machine.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// The part of the cursor's image that lies in the frame, in image coordinates.
struct Overlap {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) × [y0, y1)
    std::int64_t left = 0, top = 0;               // the image's top-left in the frame
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Overlap overlap(const CursorImage& c, Size size, std::int64_t x, std::int64_t y) {
    Overlap o;
    // An image with fewer pixels than width × height leaves every bound 0, so empty() is true and
    // nothing is drawn.
    if (c.argb.size() < static_cast<std::size_t>(c.width) * c.height) return o;  // no usable image
    o.left = x - c.xhot;
    o.top = y - c.yhot;
    // With hot spot (4, 4) and the pointer at x = 2, left is −2, so x0 is 2 and the image's first
    // two columns are skipped.
    o.x0 = std::max<std::int64_t>(0, -o.left);
    o.y0 = std::max<std::int64_t>(0, -o.top);
    // In a frame 100 wide with left at 95, x1 is min(16, 5) = 5 for a 16-wide image; with left at
    // or beyond the width, x1 ≤ 0 and the overlap is empty.
    o.x1 = std::min<std::int64_t>(c.width, static_cast<std::int64_t>(size.width) - o.left);
    o.y1 = std::min<std::int64_t>(c.height, static_cast<std::int64_t>(size.height) - o.top);
    return o;
}

std::uint32_t blend_channel(std::uint32_t src, std::uint32_t dst, std::uint32_t inverse_alpha) {
    // src + dst × (255 − a) / 255, rounded.
    const std::uint32_t t = dst * inverse_alpha + 128;
    // The clamp to 255 covers a source channel larger than its alpha, where the sum can exceed one
    // byte.
    return std::min<std::uint32_t>(255, src + ((t + (t >> 8)) >> 8));
}

}  // namespace

void copy_frame(const ImageView& view, Size size, std::uint8_t* frame) {
    const std::size_t row = static_cast<std::size_t>(size.width) * 4;
    const std::uint32_t cols = std::min(view.width, size.width);
    const std::uint32_t rows = std::min(view.height, size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::uint8_t* out = frame + y * row;
        std::uint32_t done = 0;
        if (y < rows) {
            const std::uint8_t* in = view.bgra + y * view.stride;
            // A view with its own alpha is copied row by row as is; otherwise each alpha byte is
            // set to 255, since an opaque source's alpha carries nothing.
            if (view.alpha) {
                std::memcpy(out, in, static_cast<std::size_t>(cols) * 4);
            } else {
                for (std::uint32_t x = 0; x < cols; ++x) {
                    std::uint32_t px;
                    std::memcpy(&px, in + x * 4, 4);
                    px |= kOpaque;
                    std::memcpy(out + x * 4, &px, 4);
                }
            }
            done = cols;
        }
        // Columns past the view and whole rows past it (done stays 0) become opaque black.
        for (std::uint32_t x = done; x < size.width; ++x) std::memcpy(out + x * 4, &kOpaque, 4);
    }
}

bool cursor_touches(const CursorImage& cursor, Size size, std::int64_t x, std::int64_t y) {
    return !overlap(cursor, size, x, y).empty();
}

void draw_cursor(const CursorImage& c, std::int64_t x, std::int64_t y, Size size, std::uint8_t* frame) {
    const Overlap o = overlap(c, size, x, y);
    if (o.empty()) return;
    const std::size_t row = static_cast<std::size_t>(size.width) * 4;
    for (std::int64_t cy = o.y0; cy < o.y1; ++cy) {
        // o.top + cy and o.left + o.x0 are never negative, because x0 and y0 were raised to cancel
        // a negative left or top.
        std::uint8_t* out = frame + static_cast<std::size_t>(o.top + cy) * row + static_cast<std::size_t>(o.left + o.x0) * 4;
        const std::uint32_t* in = c.argb.data() + static_cast<std::size_t>(cy) * c.width;
        for (std::int64_t cx = o.x0; cx < o.x1; ++cx, out += 4) {
            const std::uint32_t px = in[cx];
            const std::uint32_t a = px >> 24;
            // A fully transparent pixel leaves the frame untouched; alpha 255 gives inverse 0,
            // which replaces the frame pixel.
            if (a == 0) continue;
            const std::uint32_t inv = 255 - a;
            out[0] = static_cast<std::uint8_t>(blend_channel(px & 0xFF, out[0], inv));
            out[1] = static_cast<std::uint8_t>(blend_channel((px >> 8) & 0xFF, out[1], inv));
            out[2] = static_cast<std::uint8_t>(blend_channel((px >> 16) & 0xFF, out[2], inv));
            // Alpha is blended like the colours, so the frame stays premultiplied.
            out[3] = static_cast<std::uint8_t>(blend_channel(a, out[3], inv));
        }
    }
}

}  // namespace quorl::desktop
