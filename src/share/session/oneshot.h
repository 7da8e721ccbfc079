// A channel for exactly one message between two threads. Dropping the sender without sending
// closes the channel: the receiver then gets nothing instead of waiting for ever.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorl::share {

namespace detail {
template <class T>
struct OneShotState {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
    bool closed = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& o) noexcept {
        if (this != &o) {
            close();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~OneShotSender() { close(); }

    // Delivers the message and closes the channel; false when it was already closed.
    bool send(T value) {
        if (!s_) return false;
        bool sent = false;
        {
            std::lock_guard l(s_->mu);
            if (!s_->closed) {
                s_->value = std::move(value);
                s_->closed = true;
                sent = true;
            }
        }
        s_->cv.notify_all();
        s_.reset();
        return sent;
    }

    // Closes the channel without a message.
    void close() {
        if (!s_) return;
        {
            std::lock_guard l(s_->mu);
            s_->closed = true;
        }
        s_->cv.notify_all();
        s_.reset();
    }

private:
    std::shared_ptr<detail::OneShotState<T>> s_;
};

template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}

    // Waits without a time limit for the message; nothing when the channel closed without one.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock l(s_->mu);
        s_->cv.wait(l, [&] { return s_->closed; });
        auto v = std::move(s_->value);
        s_->value.reset();
        return v;
    }

private:
    std::shared_ptr<detail::OneShotState<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
    auto s = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace quorl::share
