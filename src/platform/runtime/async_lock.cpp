/*
 * Grants the lock to queued coroutines in turn: lock() waits through enqueue, and unlock() passes
 * the lock on.
 */
#include "platform/runtime/async_lock.h"

namespace quorl::runtime {

boost::asio::awaitable<AsyncLock::Guard> AsyncLock::lock() {
    co_await boost::asio::async_initiate<const decltype(boost::asio::use_awaitable)&, void()>(
        [this](auto handler) { enqueue(std::move(handler)); }, boost::asio::use_awaitable);
    co_return Guard(this);
}

void AsyncLock::unlock() {
    std::unique_ptr<Waiter> next;
    {
        std::lock_guard guard(mu_);
        // With no waiter queued the lock becomes free; otherwise held_ stays true, so no newcomer
        // can take it before the front waiter resumes.
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next->resume();  // the lock passes to it without being released
}

}  // namespace quorl::runtime
