/*
 * Reads the wall clock in milliseconds for reported times and measures whole seconds between
 * monotonic instants.
 */
#include "games/clock.h"

namespace quorl::games {

std::int64_t unix_time_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::int64_t whole_seconds_between(Instant earlier, Instant later) {
    if (later <= earlier) return 0;
    // duration_cast truncates, so 2.9 s gives 2.
    return std::chrono::duration_cast<std::chrono::seconds>(later - earlier).count();
}

}  // namespace quorl::games
