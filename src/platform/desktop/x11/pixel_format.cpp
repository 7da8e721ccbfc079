/*
 * Converts the pixel rows of an X image, whatever its bit layout, into 8-bit BGRA in an Image.
 * copy_to_bgra copies only the overlap of the layout's size and the output's size. When the layout
 * is already 32-bit little-endian BGRX it copies whole rows. Otherwise read_pixel assembles each
 * pixel and a Channel per mask scales each component to 0..255. Source rows advance by
 * bytes_per_line and output rows by out.width × 4.
 */
#include "platform/desktop/x11/pixel_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorl::desktop::x11 {
namespace {

// Scales the bits of one channel to 0..255.
struct Channel {
    // Position and width of the channel's bits come from the mask. A zero mask gives an empty
    // channel that always yields 0.
    unsigned long mask;
    int shift;
    int bits;

    explicit Channel(unsigned long m)
        : mask(m), shift(m ? std::countr_zero(m) : 0), bits(m ? std::popcount(m) : 0) {}

    std::uint8_t operator()(std::uint32_t pixel) const {
        if (bits == 0) return 0;
        std::uint32_t v = static_cast<std::uint32_t>((pixel & mask) >> shift);
        // Wider channels keep their top 8 bits: a 10-bit value of 1023 is shifted right by 2,
        // giving 255.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        // Narrower channels are scaled with rounding: a 5-bit value of 16 gives (16·255 + 15) / 31
        // = 132, and 31 gives 255.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

std::uint32_t read_pixel(const std::uint8_t* p, int bytes, bool msb_first) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        // Assembles the bytes in the pixel's byte order: bytes 0x12 0x34 0x56 read as 0x123456
        // when MSB first and as 0x563412 otherwise.
        int shift = msb_first ? 8 * (bytes - 1 - i) : 8 * i;
        v |= static_cast<std::uint32_t>(p[i]) << shift;
    }
    return v;
}

}  // namespace

void copy_to_bgra(const PixelLayout& l, const std::uint8_t* data, Image& out) {
    const std::uint32_t w = std::min(l.width, out.width);
    const std::uint32_t h = std::min(l.height, out.height);
    const bool has_alpha = l.depth == 32;
    const std::size_t out_stride = static_cast<std::size_t>(out.width) * 4;

    // The common case: 32-bit little-endian pixels with 8-bit channels in BGRX order.
    if (l.bits_per_pixel == 32 && !l.msb_first && l.red_mask == 0xff0000 && l.green_mask == 0xff00 &&
        l.blue_mask == 0xff) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* src = data + static_cast<std::size_t>(y) * l.bytes_per_line;
            std::uint8_t* dst = out.bgra.data() + y * out_stride;
            std::memcpy(dst, src, static_cast<std::size_t>(w) * 4);
            // Without alpha, the fourth byte is padding, so it is set to opaque.
            if (!has_alpha)
                for (std::uint32_t x = 0; x < w; ++x) dst[x * 4 + 3] = 255;
        }
        return;
    }

    const int bytes = (l.bits_per_pixel + 7) / 8;
    const Channel red(l.red_mask), green(l.green_mask), blue(l.blue_mask);
    const unsigned long colour_bits = l.red_mask | l.green_mask | l.blue_mask;
    const unsigned long alpha_mask =
        has_alpha ? (~colour_bits & (l.bits_per_pixel >= 32 ? 0xffffffffUL : ((1UL << l.bits_per_pixel) - 1))) : 0;
    const Channel alpha(alpha_mask);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = data + static_cast<std::size_t>(y) * l.bytes_per_line;
        std::uint8_t* dst = out.bgra.data() + y * out_stride;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t px = read_pixel(src + static_cast<std::size_t>(x) * bytes, bytes, l.msb_first);
            dst[x * 4 + 0] = blue(px);
            dst[x * 4 + 1] = green(px);
            dst[x * 4 + 2] = red(px);
            dst[x * 4 + 3] = alpha_mask ? alpha(px) : 255;
        }
    }
}

}  // namespace quorl::desktop::x11
