/*
 * Converts captured BGRA frames for the encoders with libyuv. It converts to I420 in a reusable
 * buffer, rescales I420, and produces NV12 at a fixed stream size. For NV12 the frame is scaled
 * into a centred rectangle on a black canvas. destination_rect decides that rectangle and
 * bgra_to_nv12_fitted draws into it. Every libyuv return code passes through checked, which turns
 * a nonzero code into a failed Status naming the call.
 */
#include "gpu/frame_convert.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <cmath>

#include "gpu/fit_size.h"

namespace quorl::gpu {
namespace {

// libyuv returns 0 on success. Any other code is shown as eight hex digits, e.g. -1 becomes
// 0xFFFFFFFF.
Status checked(int rc, const char* what) {
    if (rc == 0) return {};
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
    return fail(std::string(what) + " (" + code + ")");
}

// The negated comparison also sends NaN to 0; values at or above 2^32-1 clamp to the top.
std::uint32_t clamp_side(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void I420Buffer::resize(std::uint32_t width, std::uint32_t height) {
    width_ = width;
    height_ = height;
    // One vector holds the Y plane followed by two chroma planes of plane_uv() bytes each.
    // Resizing to the same size keeps the storage.
    data_.resize(plane_y() + 2 * plane_uv());
}

Status bgra_to_i420(const std::uint8_t* bgra, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    I420Buffer& out) {
    // The output is sized before libyuv writes into it. BGRA in memory is libyuv's ARGB layout, so
    // ARGBToI420 reads the pixels directly.
    out.resize(width, height);
    return checked(libyuv::ARGBToI420(bgra, static_cast<int>(stride), out.y(), out.stride_y(), out.u(), out.stride_uv(),
                                      out.v(), out.stride_uv(), static_cast<int>(width), static_cast<int>(height)),
                   "ARGBToI420");
}

Status scale_i420(const I420Buffer& in, I420Buffer& out, std::uint32_t width, std::uint32_t height) {
    // Box filtering averages every source pixel under each destination pixel; halving 64 x 32 to
    // 32 x 16 averages 2 x 2 blocks.
    out.resize(width, height);
    return checked(libyuv::I420Scale(in.y(), in.stride_y(), in.u(), in.stride_uv(), in.v(), in.stride_uv(),
                                     static_cast<int>(in.width()), static_cast<int>(in.height()), out.y(),
                                     out.stride_y(), out.u(), out.stride_uv(), out.v(), out.stride_uv(),
                                     static_cast<int>(width), static_cast<int>(height), libyuv::kFilterBox),
                   "I420Scale");
}

desktop::Rect destination_rect(desktop::Size frame, desktop::Size stream) {
    desktop::Size dest;
    // A frame smaller than the stream on both sides grows by the smaller quotient, because
    // fit_size never enlarges: 640 x 360 in 1920 x 1080 gives scale 3 and 1920 x 1080. A frame
    // with a zero side goes to fit_size instead.
    if (frame.width < stream.width && frame.height < stream.height && frame.width > 0 && frame.height > 0) {
        const double scale = std::min(static_cast<double>(stream.width) / frame.width,
                                      static_cast<double>(stream.height) / frame.height);
        dest = {clamp_side(frame.width * scale) & ~1u, clamp_side(frame.height * scale) & ~1u};
    } else {
        // A frame larger on either side shrinks to fit; a frame that fits on both sides but
        // touches one edge keeps its size, rounded down to even.
        dest = fit_size(frame.width, frame.height, stream.width, stream.height);
    }
    // A destination never exceeds the stream (a 2×2 minimum in a smaller stream included).
    dest.width = std::min(dest.width, stream.width);
    dest.height = std::min(dest.height, stream.height);
    // Centres the rectangle: 1280 x 720 in 1920 x 1080 sits at (320, 180). The subtraction cannot
    // go below zero because of the clamps above.
    return {static_cast<std::int32_t>((stream.width - dest.width) / 2),
            static_cast<std::int32_t>((stream.height - dest.height) / 2), dest.width, dest.height};
}

Status bgra_to_nv12_fitted(const std::uint8_t* bgra, std::size_t stride, desktop::Size frame, hwenc::Nv12Frame& out,
                           std::vector<std::uint8_t>& canvas) {
    // The stream size comes from out, and the canvas is a BGRA image of that size kept by the
    // caller between frames.
    const int sw = static_cast<int>(out.width), sh = static_cast<int>(out.height);
    const std::size_t canvas_stride = static_cast<std::size_t>(sw) * 4;
    canvas.resize(canvas_stride * sh);
    // NV12 is a full Y plane followed by one interleaved UV plane of half height, so 1920 x 1080
    // needs 1920*1080*3/2 = 3,110,400 bytes.
    out.data.resize(static_cast<std::size_t>(sw) * sh * 3 / 2);
    const desktop::Rect dest = destination_rect(frame, {out.width, out.height});
    // The whole canvas is painted opaque black first, so the area around the centred picture comes
    // out black.
    if (auto s = checked(libyuv::ARGBRect(canvas.data(), static_cast<int>(canvas_stride), 0, 0, sw, sh, 0xFF000000u),
                         "ARGBRect");
        !s)
        return s;
    // A zero-sized destination leaves the canvas all black, and the frame is not read.
    if (dest.width > 0 && dest.height > 0) {
        // The pointer is the top-left pixel of the destination rectangle, four bytes per pixel.
        std::uint8_t* at = canvas.data() + static_cast<std::size_t>(dest.y) * canvas_stride + static_cast<std::size_t>(dest.x) * 4;
        if (auto s = checked(libyuv::ARGBScale(bgra, static_cast<int>(stride), static_cast<int>(frame.width),
                                               static_cast<int>(frame.height), at, static_cast<int>(canvas_stride),
                                               static_cast<int>(dest.width), static_cast<int>(dest.height),
                                               libyuv::kFilterBilinear),
                             "ARGBScale");
            !s)
            return s;
    }
    std::uint8_t* y = out.data.data();
    std::uint8_t* uv = y + static_cast<std::size_t>(sw) * sh;
    // The UV plane uses the Y stride because each row holds sw/2 interleaved U and V pairs.
    return checked(libyuv::ARGBToNV12(canvas.data(), static_cast<int>(canvas_stride), y, sw, uv, sw, sw, sh), "ARGBToNV12");
}

}  // namespace quorl::gpu
