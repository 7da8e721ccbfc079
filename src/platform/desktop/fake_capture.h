// A capture clock that the test moves: time passes only through sleeps, waits and advance(), and
// actions scheduled for an instant run when time reaches it (on the thread that moves the
// clock). Tests of code that waits on a FrameSlot script the back end's writes this way and run
// without real waiting.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "platform/desktop/capture.h"

namespace quorl::desktop {

class ManualCaptureClock final : public CaptureClock {
public:
    ManualCaptureClock() : now_(time_point{} + std::chrono::hours(1)) {}

    time_point now() override {
        std::lock_guard l(mu_);
        return now_;
    }
    time_point start() const { return time_point{} + std::chrono::hours(1); }

    // Runs `fn` once time reaches `at` (immediately on the next move when it already has).
    void at(time_point at, std::function<void()> fn) {
        std::lock_guard l(mu_);
        actions_.emplace(at, std::move(fn));
    }
    void after(duration d, std::function<void()> fn) { at(now() + d, std::move(fn)); }

    void advance(duration d) { move_to(now() + d); }

    void sleep_for(duration d) override {
        ++sleeps;
        advance(d > duration::zero() ? d : duration::zero());
    }

    // Moves time to the earlier of the end of the wait and the next scheduled action (whose write
    // is the notification the waiter is after); the caller looks again, as after a wake-up.
    void wait_for(std::condition_variable&, std::unique_lock<std::mutex>& lock, duration d) override {
        time_point until;
        {
            std::lock_guard l(mu_);
            until = now_ + d;
            if (!actions_.empty() && actions_.begin()->first < until) until = std::max(now_, actions_.begin()->first);
        }
        lock.unlock();
        move_to(until);
        lock.lock();
    }

    std::atomic<int> sleeps{0};

private:
    void move_to(time_point t) {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard l(mu_);
                if (actions_.empty() || actions_.begin()->first > t) {
                    if (t > now_) now_ = t;
                    return;
                }
                auto it = actions_.begin();
                if (it->first > now_) now_ = it->first;
                fn = std::move(it->second);
                actions_.erase(it);
            }
            fn();
        }
    }

    std::mutex mu_;
    time_point now_;
    std::multimap<time_point, std::function<void()>> actions_;
};

}  // namespace quorl::desktop
