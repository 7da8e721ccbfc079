// The hardware path's input pictures: six NV12 frames of the stream size that the frame
// conversion writes in turn and the encoder reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "platform/vaenc/h264_encoder.h"

namespace quorl::hwenc {

inline constexpr std::size_t pool_frames = 6;

// One NV12 picture: `y` holds height rows of width bytes, `uv` height / 2 rows of width bytes
// (U and V interleaved); width and height are even.
struct Nv12Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> uv;
    // The converter whose letterbox the frame holds outside the picture (0: none yet).
    std::uint64_t letterbox_of = 0;

    vaenc::Nv12View view() const { return {y.data(), width, uv.data(), width, width, height}; }
};

using Nv12Pool = std::vector<Nv12Frame>;

// The next frame of the pool while fewer than six were made: one more of width x height, black.
// Gives none once the pool is full; fails for an odd or zero size or when memory runs out.
Result<bool> next_pool_frame(Nv12Pool& pool, std::uint32_t width, std::uint32_t height);

// Builds the pool by calling next_pool_frame until it gives none; the first failure releases the
// frames made so far and is the pool's failure.
Result<Nv12Pool> make_nv12_pool(std::uint32_t width, std::uint32_t height);

}  // namespace quorl::hwenc
