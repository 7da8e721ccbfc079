/*
 * Converts BGRA frames into I420 with libyuv for the software path. A frame of the output size is
 * converted directly; any other is scaled in BGRA a band of rows at a time, and each band is
 * converted straight into its place in the output planes. I420Buffer keeps its three planes in one
 * vector that is resized for each frame. The caller's scratch vector holds one band of scaled rows
 * between calls. A libyuv call that returns nonzero becomes a failed Status naming the call and
 * its code in hex.
 */
#include "share/gpu/frame_convert.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include "share/gpu/scale_two_thirds.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace quorl::gpu {
namespace {

Status checked(int rc, const char* what) {
    if (rc == 0) return {};
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
    return fail(std::string(what) + " (" + code + ")");
}

}  // namespace

void I420Buffer::resize(std::uint32_t width, std::uint32_t height) {
    width_ = width;
    height_ = height;
    // Planes are laid out Y, then U, then V, each chroma plane (w+1)/2 x (h+1)/2; 1280 x 720 needs
    // 921600 + 2 x 230400 = 1382400 bytes.
    data_.resize(plane_y() + 2 * plane_uv());
}

Status bgra_to_i420(const std::uint8_t* bgra, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    I420Buffer& out) {
    out.resize(width, height);
    return checked(libyuv::ARGBToI420(bgra, static_cast<int>(stride), out.y(), out.stride_y(), out.u(), out.stride_uv(),
                                      out.v(), out.stride_uv(), static_cast<int>(width), static_cast<int>(height)),
                   "ARGBToI420");
}

Status bgra_to_i420_fitted(const std::uint8_t* bgra, std::size_t stride, std::uint32_t width, std::uint32_t height,
                           std::uint32_t out_width, std::uint32_t out_height, std::vector<std::uint8_t>& scaled,
                           I420Buffer& out) {
    // Same size: no scaling, and the scratch buffer is left untouched.
    if (out_width == width && out_height == height) return bgra_to_i420(bgra, stride, width, height, out);
    out.resize(out_width, out_height);
    // A band of rows at a time, scaled and converted while it is still in the cache.
    constexpr std::uint32_t band = 32;
    const std::size_t row = static_cast<std::size_t>(out_width) * 4;
    // Only one band is ever held: a 1280-wide output needs 5120 x 32 = 163840 bytes, whatever the
    // picture height.
    scaled.resize(row * band);
    const bool two_thirds = is_two_thirds(width, height, out_width, out_height);
    for (std::uint32_t top = 0; top < out_height; top += band) {
        // The last band may be shorter: 720 rows give 22 full bands and a final one of 16.
        const std::uint32_t rows = std::min(band, out_height - top);
        // The clip writes the band's rows where they would lie in the whole picture.
        std::uint8_t* origin = scaled.data() - static_cast<std::ptrdiff_t>(top * row);
        // Band tops are multiples of 32 and is_two_thirds demands an even height, so every band
        // starts and ends on an even row, as the two-thirds scaler requires.
        if (two_thirds)
            scale_bgra_two_thirds(bgra, stride, out_width, top, rows, scaled.data(), row);
        else if (Status s = checked(libyuv::ARGBScaleClip(bgra, static_cast<int>(stride), static_cast<int>(width),
                                                     static_cast<int>(height), origin, static_cast<int>(row),
                                                     static_cast<int>(out_width), static_cast<int>(out_height), 0,
                                                     static_cast<int>(top), static_cast<int>(out_width),
                                                     static_cast<int>(rows), libyuv::kFilterBilinear),
                               "ARGBScale");
            !s)
            return s;
        // Chroma has half the rows of luma, and band tops are even, so top / 2 is exact and each
        // band's chroma begins on its own row.
        const std::size_t chroma = static_cast<std::size_t>(top / 2) * static_cast<std::size_t>(out.stride_uv());
        if (Status s = checked(libyuv::ARGBToI420(scaled.data(), static_cast<int>(row),
                                                  out.y() + static_cast<std::size_t>(top) * out.stride_y(), out.stride_y(),
                                                  out.u() + chroma, out.stride_uv(), out.v() + chroma, out.stride_uv(),
                                                  static_cast<int>(out_width), static_cast<int>(rows)),
                               "ARGBToI420");
            !s)
            return s;
    }
    return {};
}

Status scale_i420(const I420Buffer& in, I420Buffer& out, std::uint32_t width, std::uint32_t height) {
    // `out` is resized before `in` is read, so the two must be different buffers.
    out.resize(width, height);
    return checked(libyuv::I420Scale(in.y(), in.stride_y(), in.u(), in.stride_uv(), in.v(), in.stride_uv(),
                                     static_cast<int>(in.width()), static_cast<int>(in.height()), out.y(),
                                     out.stride_y(), out.u(), out.stride_uv(), out.v(), out.stride_uv(),
                                     static_cast<int>(width), static_cast<int>(height), libyuv::kFilterBox),
                   "I420Scale");
}

}  // namespace quorl::gpu
