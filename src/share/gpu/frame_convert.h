// Conversion of captured BGRA frames into the software path's I420 pictures, BT.601 limited range
// as the encoder expects. The hardware path's NV12 conversion is the Converter (gpu/converter.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"

namespace quorl::gpu {

// An I420 picture with its own planes: chroma at half size in both directions (rounded up).
class I420Buffer {
public:
    void resize(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    int stride_y() const { return static_cast<int>(width_); }
    int stride_uv() const { return static_cast<int>((width_ + 1) / 2); }
    std::uint8_t* y() { return data_.data(); }
    std::uint8_t* u() { return y() + plane_y(); }
    std::uint8_t* v() { return u() + plane_uv(); }
    const std::uint8_t* y() const { return data_.data(); }
    const std::uint8_t* u() const { return y() + plane_y(); }
    const std::uint8_t* v() const { return u() + plane_uv(); }

private:
    std::size_t plane_y() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t plane_uv() const { return static_cast<std::size_t>((width_ + 1) / 2) * ((height_ + 1) / 2); }

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> data_;
};

// BGRA rows (`stride` bytes apart) into `out`, resized to width × height.
Status bgra_to_i420(const std::uint8_t* bgra, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    I420Buffer& out);

// BGRA rows of width × height fitted to out_width × out_height in one pass over the picture:
// scaled in BGRA first (into `scaled`, kept between frames), then the smaller picture converted.
// Converting first and scaling the three planes after costs about twice as much, as each plane is
// scaled on its own and the full-size planes are written and read once more. Without a change of
// size it is bgra_to_i420.
Status bgra_to_i420_fitted(const std::uint8_t* bgra, std::size_t stride, std::uint32_t width, std::uint32_t height,
                           std::uint32_t out_width, std::uint32_t out_height, std::vector<std::uint8_t>& scaled,
                           I420Buffer& out);

// `in` scaled into `out`, resized to width × height.
Status scale_i420(const I420Buffer& in, I420Buffer& out, std::uint32_t width, std::uint32_t height);

}  // namespace quorl::gpu
