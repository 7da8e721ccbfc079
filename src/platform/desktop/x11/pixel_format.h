// Turning the pixels of a server image (any visual the server uses) into BGRA.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

namespace quorl::desktop::x11 {

// How an image's pixels are laid out, as Xlib describes a ZPixmap image.
struct PixelLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_line = 0;
    int bits_per_pixel = 32;    // 8, 16, 24 or 32
    bool msb_first = false;     // byte order of multi-byte pixels
    int depth = 24;             // significant bits; depth 32 carries alpha
    unsigned long red_mask = 0xff0000;
    unsigned long green_mask = 0x00ff00;
    unsigned long blue_mask = 0x0000ff;
};

// Copies the `layout.width` x `layout.height` pixels at `data` into the top-left corner of `out`
// (which must be at least that large). Pixels without an alpha channel get alpha 255.
void copy_to_bgra(const PixelLayout& layout, const std::uint8_t* data, Image& out);

}  // namespace quorl::desktop::x11
