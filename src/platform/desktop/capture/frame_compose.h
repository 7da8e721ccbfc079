// Putting a streamed frame together in the share's slot: the source's pixels at the kept size and
// the mouse cursor drawn over them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop/desktop.h"

namespace quorl::desktop {

// The pointer's picture as the display server shows it.
struct CursorImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The hot spot: the pixel of the image that lies at the pointer's position.
    std::int32_t xhot = 0;
    std::int32_t yhot = 0;
    // Rows of `width` pixels, 0xAARRGGBB with premultiplied alpha.
    std::vector<std::uint32_t> argb;
    // Changes whenever the server's cursor changes (0: no image).
    std::uint64_t serial = 0;
};

// Copies `view` into a frame of `size` with tight rows (size.width * 4 bytes): the top-left part
// where the view is larger, opaque black where it is smaller. Alpha becomes 255 unless the view
// carries its own.
void copy_frame(const ImageView& view, Size size, std::uint8_t* frame);

// Whether any pixel of the cursor, with its hot spot at (x, y) of a frame of `size`, lies in it.
bool cursor_touches(const CursorImage& cursor, Size size, std::int64_t x, std::int64_t y);

// Draws the cursor with its hot spot at (x, y) over a frame of `size` (tight rows), blending by
// its alpha; the parts outside the frame are left out.
void draw_cursor(const CursorImage& cursor, std::int64_t x, std::int64_t y, Size size, std::uint8_t* frame);

}  // namespace quorl::desktop
