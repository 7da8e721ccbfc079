/*
 * Provides the real-time CaptureClock as one shared instance, made on first use.
 */
#include <thread>

#include "platform/desktop/capture.h"

namespace quorl::desktop {
namespace {

class SystemCaptureClock final : public CaptureClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(duration d) override {
        // A zero or negative duration returns at once.
        if (d > duration::zero()) std::this_thread::sleep_for(d);
    }
    void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration d) override {
        // It may also wake spuriously, so callers recheck their condition after it returns.
        cv.wait_for(lock, d);
    }
};

}  // namespace

std::shared_ptr<CaptureClock> system_capture_clock() {
    static const auto clock = std::make_shared<SystemCaptureClock>();
    return clock;
}

}  // namespace quorl::desktop
