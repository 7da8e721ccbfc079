// The size a frame is encoded at: the source size fitted into the stream's box.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

namespace quorl::gpu {

// Fits w × h into max_w × max_h keeping the aspect ratio, never enlarging: a size that fits is
// kept (each side rounded down to even); otherwise both sides are scaled by the smaller of the
// two quotients (a quotient that is not a number gives way to the other), truncated within
// 0..2^32-1, a side below 3 made 2, and each side rounded down to even.
desktop::Size fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_w, std::uint32_t max_h);

// v as a whole number of 0..4294967295: truncated, clamped at both ends, 0 for not a number.
std::uint32_t clamp_to_u32(double v);

}  // namespace quorl::gpu
