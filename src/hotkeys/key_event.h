// Key events and the channel that carries them from the raw-input thread to the hotkey
// dispatch thread: unbounded, one sending end, one receiving end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorl::hotkeys {

struct KeyEvent {
    std::string name;  // a key name (key_name) or "Mouse4" / "Mouse5"
    bool pressed = false;
    bool operator==(const KeyEvent&) const = default;
};

namespace detail {
struct KeyEventQueue;
}

// The sending end. Sending never blocks; an event sent after the receiving end is gone is
// dropped. Destroying the sender closes the channel.
class KeyEventSender {
public:
    explicit KeyEventSender(std::shared_ptr<detail::KeyEventQueue> q) : q_(std::move(q)) {}
    KeyEventSender(KeyEventSender&&) noexcept = default;
    KeyEventSender& operator=(KeyEventSender&&) noexcept;
    KeyEventSender(const KeyEventSender&) = delete;
    KeyEventSender& operator=(const KeyEventSender&) = delete;
    ~KeyEventSender();

    void send(KeyEvent event) const;

private:
    void close();
    std::shared_ptr<detail::KeyEventQueue> q_;
};

// The receiving end.
class KeyEventReceiver {
public:
    explicit KeyEventReceiver(std::shared_ptr<detail::KeyEventQueue> q) : q_(std::move(q)) {}
    KeyEventReceiver(KeyEventReceiver&&) noexcept = default;
    KeyEventReceiver& operator=(KeyEventReceiver&&) noexcept;
    KeyEventReceiver(const KeyEventReceiver&) = delete;
    KeyEventReceiver& operator=(const KeyEventReceiver&) = delete;
    ~KeyEventReceiver();

    // Waits for the next event; nothing once the channel is closed and drained.
    std::optional<KeyEvent> recv() const;

private:
    void close();
    std::shared_ptr<detail::KeyEventQueue> q_;
};

std::pair<KeyEventSender, KeyEventReceiver> key_event_channel();

}  // namespace quorl::hotkeys
