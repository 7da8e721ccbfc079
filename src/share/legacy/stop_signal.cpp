/*
 * Sets the stop flag and wakes sleepers, which recheck the flag and the clock after every wake.
 */
#include "share/legacy/stop_signal.h"

namespace quorl::legacy {

void StopSignal::set() {
    {
        // Stored under the lock, so no sleeper misses it between its check and its wait.
        std::lock_guard lock(mu_);
        set_.store(true);
    }
    cv_.notify_all();
}

bool StopSignal::sleep_until(desktop::CaptureClock& clock, desktop::CaptureClock::time_point until) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (set_.load()) return true;
        const auto now = clock.now();
        if (now >= until) return false;
        clock.wait_for(cv_, lock, until - now);
    }
}

}  // namespace quorl::legacy
