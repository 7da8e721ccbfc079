/*
 * Copies between borrowed views and owned images: to_image packs a view into a new Image, and
 * view_of lends an Image's pixels back as a view.
 */
#include <cstring>

#include "platform/desktop/desktop.h"

namespace quorl::desktop {

Image to_image(const ImageView& view) {
    Image out{view.width, view.height, {}};
    const std::size_t row = static_cast<std::size_t>(view.width) * 4;
    out.bgra.resize(row * view.height);
    for (std::uint32_t y = 0; y < view.height; ++y) {
        std::uint8_t* dst = out.bgra.data() + y * row;
        // Only width×4 bytes of each stride-spaced source row are copied, so any row padding is
        // dropped.
        std::memcpy(dst, view.bgra + y * view.stride, row);
        if (!view.alpha)
            for (std::size_t i = 3; i < row; i += 4) dst[i] = 255;
    }
    return out;
}

ImageView view_of(const Image& image) {
    return {image.width, image.height, static_cast<std::size_t>(image.width) * 4, image.bgra.data(), true};
}

}  // namespace quorl::desktop
