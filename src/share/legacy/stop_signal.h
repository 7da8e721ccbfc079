// The stop flag of a capture thread, which also cuts the thread's sleeps short.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/desktop/capture.h"

namespace quorl::legacy {

class StopSignal {
public:
    void set();
    bool is_set() const { return set_.load(); }

    // Sleeps on `clock` until `until`, or less when the flag is set meanwhile; answers whether it
    // is set.
    bool sleep_until(desktop::CaptureClock& clock, desktop::CaptureClock::time_point until);
    bool sleep_for(desktop::CaptureClock& clock, desktop::CaptureClock::duration d) {
        return sleep_until(clock, clock.now() + d);
    }

private:
    std::atomic<bool> set_{false};
    std::mutex mu_;
    std::condition_variable cv_;
};

}  // namespace quorl::legacy
