/*
 * Turns BGRA captures into NV12 frames of the stream size, drawing the picture into a destination
 * rectangle and leaving the margins black. build checks the sizes, computes the rectangle, and
 * chooses between direct conversion and a black BGRA canvas. run writes into a pooled Nv12Frame
 * and repaints its black only when that frame last held another converter's output. convert_frame
 * rebuilds the converter when the input size changes and cycles through the pool.
 */
#include "share/gpu/converter.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include "share/gpu/scale_two_thirds.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace quorl::gpu {

namespace {

// Y 16 with U and V at 128 is black in limited-range YUV. This matches the canvas's opaque black,
// so the margins agree on both paths.
constexpr std::uint32_t opaque_black = 0xFF000000u;  // B, G, R 0 and X 255 in memory order
constexpr std::uint8_t black_y = 16;
constexpr std::uint8_t black_uv = 128;

// Produces the system's message followed by the code as 8 hex digits, for example EINVAL, which is
// 22, gives "(0x00000016)".
Error errno_error(int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return fail(std::string(std::strerror(code)) + " (" + hex + ")");
}

// The first id handed out is 1, and each later one is higher. The id marks which converter last
// painted a pooled frame.
std::uint64_t next_id() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

Result<Converter> Converter::build(std::uint32_t input_width, std::uint32_t input_height, std::uint32_t stream_width,
                                   std::uint32_t stream_height) {
    // Widths are capped at INT32_MAX / 4 because libyuv takes int strides of 4 bytes per pixel.
    // Stream sides must be even because NV12 chroma covers 2 × 2 pixels.
    if (input_width == 0 || input_height == 0 || stream_width == 0 || stream_height == 0 || stream_width % 2 ||
        stream_height % 2 || input_width > INT32_MAX / 4 || stream_width > INT32_MAX / 4 || input_height > INT32_MAX ||
        stream_height > INT32_MAX)
        return errno_error(EINVAL);
    Converter c;
    c.input_width_ = input_width;
    c.input_height_ = input_height;
    c.stream_width_ = stream_width;
    c.stream_height_ = stream_height;
    c.dest_ = destination_rect(input_width, input_height, stream_width, stream_height);
    c.id_ = next_id();
    // The direct path is taken only when the picture keeps its size and sits at even offsets, so
    // ARGBToNV12 can write straight into the frame.
    const bool direct = c.dest_.width == input_width && c.dest_.height == input_height && c.dest_.left % 2 == 0 &&
                        c.dest_.top % 2 == 0;
    if (!direct) {
        try {
            // The canvas is blackened once here. run redraws only the rectangle, so the margins
            // stay black across runs.
            c.canvas_.assign(static_cast<std::size_t>(stream_width) * stream_height, opaque_black);
        } catch (const std::bad_alloc&) {
            return errno_error(ENOMEM);
        }
    }
    return c;
}

Status Converter::run(const BgraView& frame, hwenc::Nv12Frame& out) {
    if (frame.width != input_width_ || frame.height != input_height_ || out.width != stream_width_ ||
        out.height != stream_height_)
        return errno_error(EINVAL);
    const std::size_t w = stream_width_;
    // Pooled frames are reused, so the black fill is done once per frame and is skipped while this
    // converter keeps writing to it.
    if (out.letterbox_of != id_) {
        // The frame may hold another converter's picture where this one leaves black.
        std::fill(out.y.begin(), out.y.end(), black_y);
        std::fill(out.uv.begin(), out.uv.end(), black_uv);
        out.letterbox_of = id_;
    }
    const Rect& d = dest_;
    const int stride = static_cast<int>(w);
    // An empty canvas means build chose the direct path.
    if (canvas_.empty()) {
        // Same size at even offsets: straight into the picture.
        libyuv::ARGBToNV12(frame.data, static_cast<int>(frame.stride), out.y.data() + d.top * w + d.left, stride,
                           out.uv.data() + d.top / 2 * w + d.left, stride, static_cast<int>(d.width),
                           static_cast<int>(d.height));
        return {};
    }
    auto* canvas = reinterpret_cast<std::uint8_t*>(canvas_.data());
    const int canvas_stride = stride * 4;
    // `at` is the rectangle's top-left pixel inside the canvas, 4 bytes per pixel.
    std::uint8_t* at = canvas + (d.top * w + d.left) * 4;
    // Three paths exist: an unscaled copy, the dedicated two-thirds scaler when the sizes fit it,
    // and bilinear scaling otherwise.
    if (d.width == frame.width && d.height == frame.height)
        libyuv::ARGBCopy(frame.data, static_cast<int>(frame.stride), at, canvas_stride, static_cast<int>(d.width),
                         static_cast<int>(d.height));
    else if (is_two_thirds(frame.width, frame.height, d.width, d.height))
        scale_bgra_two_thirds(frame.data, frame.stride, d.width, 0, d.height, at, static_cast<std::size_t>(canvas_stride));
    else
        libyuv::ARGBScale(frame.data, static_cast<int>(frame.stride), static_cast<int>(frame.width),
                          static_cast<int>(frame.height), at, canvas_stride, static_cast<int>(d.width),
                          static_cast<int>(d.height), libyuv::kFilterBilinear);
    // Chroma covers 2 x 2 pixels, so the band converted starts and ends on even rows and columns;
    // the canvas is black in the margin an odd offset leaves.
    const std::size_t x0 = d.left & ~1u, y0 = d.top & ~1u;
    // For example, left 3 and width 100 give x0 2 and x1 104, clamped to the stream width.
    const std::size_t x1 = std::min<std::size_t>(w, (d.left + d.width + 1) & ~1u);
    const std::size_t y1 = std::min<std::size_t>(stream_height_, (d.top + d.height + 1) & ~1u);
    // Converts the whole even-aligned band, black margin columns included, so no chroma sample
    // mixes picture with stale data.
    libyuv::ARGBToNV12(canvas + (y0 * w + x0) * 4, canvas_stride, out.y.data() + y0 * w + x0, stride,
                       out.uv.data() + y0 / 2 * w + x0, stride, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
    return {};
}

Result<std::size_t> convert_frame(std::optional<Converter>& converter, hwenc::Nv12Pool& pool, std::size_t& pool_index,
                                  const BgraView& frame) {
    // An empty pool is refused before front() is read.
    if (pool.empty()) return errno_error(EINVAL);
    // The converter is rebuilt when there is none or the input size changed. The stream size
    // always comes from the pool's first frame.
    if (!converter || converter->input_width() != frame.width || converter->input_height() != frame.height) {
        auto built = Converter::build(frame.width, frame.height, pool.front().width, pool.front().height);
        if (!built) return std::move(built).take_error();
        converter = std::move(*built);
    }
    // The modulo keeps a stale pool_index in range. The returned index names the frame that was
    // written.
    const std::size_t i = pool_index % pool.size();
    pool_index = (i + 1) % pool.size();
    // pool_index has already advanced, so a failed run still moves on to the next frame.
    if (Status ran = converter->run(frame, pool[i]); !ran) return std::move(ran).take_error();
    return i;
}

}  // namespace quorl::gpu
