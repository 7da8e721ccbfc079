/*
 * Stores frames in the slot: write copies a strided picture through write_with into the reused
 * spare buffer, and publish takes a back end's buffer over without copying, both under mu and
 * followed by one notify.
 */
#include <algorithm>

#include "platform/desktop/capture.h"

namespace quorl::desktop {

void FrameSlot::write(const std::uint8_t* pixels, std::size_t stride, std::uint32_t w, std::uint32_t h) {
    const Size size = slot_size(w, h);
    write_with(size, [&](std::uint8_t* dst) {
        const std::size_t row = static_cast<std::size_t>(size.width) * 4;
        // A 1921×1081 picture is kept at 1920×1080, and its last column and row are dropped; a 1×1
        // picture becomes 2×2, with its one pixel and black around it.
        const std::size_t copy = static_cast<std::size_t>(std::min(w, size.width)) * 4;
        const std::uint32_t rows = std::min(h, size.height);
        for (std::uint32_t y = 0; y < size.height; ++y) {
            std::uint8_t* out = dst + y * row;
            if (y < rows) {
                std::memcpy(out, pixels + y * stride, copy);
                std::memset(out + copy, 0, row - copy);
            } else {
                std::memset(out, 0, row);
            }
        }
        return true;
    });
}

void FrameSlot::publish(Size size, FrameBytes frame) {
    {
        std::lock_guard lock(mu);
        bgra.swap(frame);
        width = size.width;
        height = size.height;
        ++seq;
        if (!frame.lent()) spare_.swap(frame);  // own memory is filled by the next write_with
    }
    cv.notify_one();
}

}  // namespace quorl::desktop
