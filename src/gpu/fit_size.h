// Fitting a picture size into a box with its aspect ratio kept, as the capture thread sizes its
// stream. A copy for the frame conversion until the capture thread's own one lands beside it.
#pragma once

#include <cstdint>
#include <utility>

namespace quorl::gpu {

// A size that fits max_w x max_h and keeps the aspect ratio of w x h: (w, h) rounded down to even
// when it fits already (never enlarged); otherwise both sides times the smaller of the two
// quotients (a quotient that is not a number gives way to the other), truncated, a side below 3
// made 2, each rounded down to even.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_w,
                                                 std::uint32_t max_h);

// v as a whole number of 0..4294967295: truncated, clamped at both ends, 0 for not a number.
std::uint32_t clamp_to_u32(double v);

}  // namespace quorl::gpu
