/*
 * Implements the key-event channel as a deque under a mutex shared by both ends, with one liveness
 * flag per end. Closing an end marks its side gone and drops its pointer. A closed sender wakes
 * the receiver, so recv returns nothing once the queue is drained. A closed receiver discards what
 * is queued, so later sends are dropped.
 */
#include "hotkeys/key_event.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorl::hotkeys {
namespace detail {

struct KeyEventQueue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<KeyEvent> events;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

std::pair<KeyEventSender, KeyEventReceiver> key_event_channel() {
    auto q = std::make_shared<detail::KeyEventQueue>();
    return {KeyEventSender(q), KeyEventReceiver(q)};
}

// The current channel is closed first, so its receiver sees the end before this sender takes over
// the other channel.
KeyEventSender& KeyEventSender::operator=(KeyEventSender&& other) noexcept {
    if (this != &other) {
        close();
        q_ = std::move(other.q_);
    }
    return *this;
}

KeyEventSender::~KeyEventSender() { close(); }

void KeyEventSender::close() {
    if (!q_) return;
    {
        std::lock_guard lock(q_->mu);
        q_->sender_alive = false;
    }
    // Waking all lets a receiver blocked in recv see that the sender is gone.
    q_->cv.notify_all();
    q_.reset();
}

void KeyEventSender::send(KeyEvent event) const {
    if (!q_) return;
    {
        std::lock_guard lock(q_->mu);
        if (!q_->receiver_alive) return;
        q_->events.push_back(std::move(event));
    }
    q_->cv.notify_one();
}

KeyEventReceiver& KeyEventReceiver::operator=(KeyEventReceiver&& other) noexcept {
    if (this != &other) {
        close();
        q_ = std::move(other.q_);
    }
    return *this;
}

KeyEventReceiver::~KeyEventReceiver() { close(); }

void KeyEventReceiver::close() {
    if (!q_) return;
    {
        std::lock_guard lock(q_->mu);
        q_->receiver_alive = false;
        // Queued events are discarded, since nothing can read them anymore.
        q_->events.clear();
    }
    q_.reset();
}

std::optional<KeyEvent> KeyEventReceiver::recv() const {
    if (!q_) return std::nullopt;
    std::unique_lock lock(q_->mu);
    // Events still queued are handed out before the closed state, so events sent just before the
    // sender went away are not lost.
    q_->cv.wait(lock, [&] { return !q_->events.empty() || !q_->sender_alive; });
    if (q_->events.empty()) return std::nullopt;
    KeyEvent next = std::move(q_->events.front());
    q_->events.pop_front();
    return next;
}

}  // namespace quorl::hotkeys
