// A lock for coroutines on the task runtime: waiting for it suspends the coroutine instead of
// blocking a thread. Waiters get the lock in the order they asked for it.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>

namespace quorl::runtime {

class AsyncLock {
public:
    // Held while it lives; releasing hands the lock to the next waiter.
    class Guard {
    public:
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->unlock();
        }

    private:
        AsyncLock* lock_;
    };

    boost::asio::awaitable<Guard> lock();

private:
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume() = 0;
    };
    template <class Handler>
    struct HandlerWaiter : Waiter {
        explicit HandlerWaiter(Handler h) : handler(std::move(h)) {}
        // The waiting coroutine continues on its own executor, never inside unlock().
        void resume() override { boost::asio::post(std::move(handler)); }
        Handler handler;
    };

    template <class Handler>
    void enqueue(Handler handler) {
        auto waiter = std::make_unique<HandlerWaiter<Handler>>(std::move(handler));
        {
            std::lock_guard guard(mu_);
            if (held_) {
                waiters_.push_back(std::move(waiter));
                return;
            }
            held_ = true;
        }
        waiter->resume();
    }

    void unlock();

    std::mutex mu_;
    bool held_ = false;
    std::deque<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace quorl::runtime
