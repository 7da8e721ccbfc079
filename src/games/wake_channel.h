// An unbounded in-process channel of empty messages: each send queues one wake-up; the receiver
// takes one per wait. When every sending end is gone and nothing is queued, the channel reports
// that it is disconnected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace quorl::games {

namespace detail {
struct WakeShared {
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t queued = 0;
    int senders = 0;
};
}  // namespace detail

class WakeSender {
public:
    explicit WakeSender(std::shared_ptr<detail::WakeShared> s);
    WakeSender(const WakeSender& other);
    WakeSender(WakeSender&& other) noexcept = default;  // the moved-from end no longer counts
    WakeSender& operator=(const WakeSender&) = delete;
    ~WakeSender();

    void send() const;

private:
    std::shared_ptr<detail::WakeShared> s_;
};

enum class WakeResult { message, timed_out, disconnected };

class WakeReceiver {
public:
    explicit WakeReceiver(std::shared_ptr<detail::WakeShared> s) : s_(std::move(s)) {}

    // Waits until a message is queued (and takes it), the time has passed, or the channel is
    // disconnected. Queued messages are delivered before the disconnection.
    WakeResult wait_for(std::chrono::steady_clock::duration d);

    // Takes a queued message without waiting.
    bool try_take();

private:
    std::shared_ptr<detail::WakeShared> s_;
};

std::pair<WakeSender, WakeReceiver> make_wake_channel();

}  // namespace quorl::games
