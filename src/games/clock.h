// The two clocks of the games subsystem: wall-clock milliseconds for the times sent to the web
// client, and the monotonic clock for intervals.
#pragma once

#include <chrono>
#include <cstdint>

#include "games/gsi_snapshot.h"

namespace quorl::games {

// Whole milliseconds since 1970-01-01 UTC; 0 for an earlier system time.
std::int64_t unix_time_ms();

inline Instant monotonic_now() { return std::chrono::steady_clock::now(); }

// Whole seconds from `earlier` to `later` (0 when `later` is not after `earlier`).
std::int64_t whole_seconds_between(Instant earlier, Instant later);

}  // namespace quorl::games
