/*
 * Implements the wake channel: every end shares one WakeShared through a shared_ptr, whose mutex
 * guards a count of queued wake-ups and a count of live senders. A send raises the queue count and
 * wakes one waiter. A sender's destructor lowers the sender count and wakes all waiters, so a
 * blocked receiver can notice the disconnection.
 */
#include "games/wake_channel.h"

namespace quorl::games {

WakeSender::WakeSender(std::shared_ptr<detail::WakeShared> s) : s_(std::move(s)) {
    std::lock_guard l(s_->mu);
    ++s_->senders;
}

// Delegating to the main constructor makes each copy count as one more sender.
WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.s_) {}

WakeSender::~WakeSender() {
    if (!s_) return;
    {
        std::lock_guard l(s_->mu);
        --s_->senders;
    }
    s_->cv.notify_all();
}

void WakeSender::send() const {
    if (!s_) return;
    {
        std::lock_guard l(s_->mu);
        ++s_->queued;
    }
    s_->cv.notify_one();
}

WakeResult WakeReceiver::wait_for(std::chrono::steady_clock::duration d) {
    std::unique_lock l(s_->mu);
    const auto until = std::chrono::steady_clock::now() + d;
    s_->cv.wait_until(l, until, [&] { return s_->queued > 0 || s_->senders == 0; });
    // The queue is checked before the sender count, so messages already queued still arrive after
    // the last sender is gone.
    if (s_->queued > 0) {
        --s_->queued;
        return WakeResult::message;
    }
    return s_->senders == 0 ? WakeResult::disconnected : WakeResult::timed_out;
}

bool WakeReceiver::try_take() {
    std::lock_guard l(s_->mu);
    if (s_->queued == 0) return false;
    --s_->queued;
    return true;
}

std::pair<WakeSender, WakeReceiver> make_wake_channel() {
    auto s = std::make_shared<detail::WakeShared>();
    return {WakeSender(s), WakeReceiver(s)};
}

}  // namespace quorl::games
