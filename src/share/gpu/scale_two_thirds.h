// BGRA pictures shrunk to two thirds of their size in each direction (1920 x 1080 into 1280 x 720,
// the most common share): every 3 x 3 block of source pixels gives 2 x 2 pixels, each the bilinear
// sample at the same place a general bilinear scaler takes (a quarter of a pixel inside the outer
// pixels of the block). The weights are fixed (3:1 and 1:3 each way), so no per-pixel positions
// are gathered: under half the cost of the general scaler on this size, and one rounding
// instead of two.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorl::gpu {

// Whether width x height into out_width x out_height is exactly two thirds each way, in whole
// blocks.
bool is_two_thirds(std::uint32_t width, std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height);

// Output rows [first_row, first_row + rows) of the picture two thirds the size of the one at
// `src` (rows `src_stride` bytes apart), written to `dst` (its first row is output row
// `first_row`, rows `dst_stride` bytes apart). `first_row` and `rows` are even: a pair of output
// rows comes from one block of three source rows. The fourth byte of each pixel is scaled as the
// others.
void scale_bgra_two_thirds(const std::uint8_t* src, std::size_t src_stride, std::uint32_t out_width,
                           std::uint32_t first_row, std::uint32_t rows, std::uint8_t* dst, std::size_t dst_stride);

}  // namespace quorl::gpu
