// A time limit for the step a coroutine is waiting on: when it runs out, an action (usually
// closing the sockets the step waits on) runs on the coroutine's executor, so the pending
// operation ends with an error. Meant for coroutines on a strand: the action never runs at the
// same time as the coroutine's own code.
#pragma once

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without including it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace quorl::runtime {

class Deadline {
public:
    explicit Deadline(const boost::asio::any_io_executor& ex) : state_(std::make_shared<State>(ex)) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() { disarm(); }

    // Runs `on_expiry` once `limit` has passed, unless disarmed or re-armed before.
    void arm(std::chrono::steady_clock::duration limit, std::function<void()> on_expiry) {
        const unsigned generation = ++state_->generation;
        state_->expired = false;
        state_->on_expiry = std::move(on_expiry);
        state_->timer.expires_after(limit);
        state_->timer.async_wait([state = state_, generation](boost::system::error_code ec) {
            // A handler already queued when the step finished finds a newer generation.
            if (ec || generation != state->generation || !state->on_expiry) return;
            state->expired = true;
            auto action = std::move(state->on_expiry);
            state->on_expiry = nullptr;
            action();
        });
    }

    void disarm() {
        ++state_->generation;
        state_->on_expiry = nullptr;
        state_->timer.cancel();
    }

    // True when the last armed limit ran out (until the next arm).
    bool expired() const { return state_->expired; }

private:
    struct State {
        explicit State(const boost::asio::any_io_executor& ex) : timer(ex) {}
        boost::asio::steady_timer timer;
        std::function<void()> on_expiry;
        unsigned generation = 0;
        bool expired = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace quorl::runtime
