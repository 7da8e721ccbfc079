// The frame conversion of the hardware path: a captured BGRA frame of any size into an NV12
// picture of the stream size, scaled to fit, centred on black (Y 16, U and V 128), BT.601 with
// the limited 16-235 range, written into the encoder's pool frames in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.h"
#include "share/gpu/dest_rect.h"
#include "share/hwenc/nv12_pool.h"

namespace quorl::gpu {

// A captured frame in memory: rows of B, G, R, X bytes.
struct BgraView {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Set up for one input frame size and the stream size; reused while the frame size stays.
class Converter {
public:
    static Result<Converter> build(std::uint32_t input_width, std::uint32_t input_height, std::uint32_t stream_width,
                                   std::uint32_t stream_height);

    std::uint32_t input_width() const { return input_width_; }
    std::uint32_t input_height() const { return input_height_; }
    const Rect& destination() const { return dest_; }
    // Different for every converter built in this process.
    std::uint64_t id() const { return id_; }

    // Converts the frame (of the input size) into `out` (of the stream size).
    Status run(const BgraView& frame, hwenc::Nv12Frame& out);

private:
    Converter() = default;

    std::uint32_t input_width_ = 0;
    std::uint32_t input_height_ = 0;
    std::uint32_t stream_width_ = 0;
    std::uint32_t stream_height_ = 0;
    Rect dest_;
    std::uint64_t id_ = 0;
    // The stream picture in BGRA, black outside the destination: where a scaled frame or one at
    // odd offsets is put before the whole even-aligned band around it is converted.
    std::vector<std::uint32_t> canvas_;
};

// One frame of the hardware path: builds a new converter when there is none or the frame's size
// differs from its input size (a failed build keeps the old one and is the frame's failure), then
// converts the frame into the pool frame at `pool_index`, which moves on to the next. Gives the
// index of the frame written.
Result<std::size_t> convert_frame(std::optional<Converter>& converter, hwenc::Nv12Pool& pool, std::size_t& pool_index,
                                  const BgraView& frame);

}  // namespace quorl::gpu
