// The desktop's foreground window on X11: the root window's _NET_ACTIVE_WINDOW, and a watch
// that reports every change of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quorl::shell {

// The X11 id of the active window as the window manager reports it, when that window is on
// screen; 0 when there is none or no display can be opened. Callable from any thread.
std::uint64_t foreground_window();

// Reports changes of _NET_ACTIVE_WINDOW on the main loop while it exists (main thread only).
class ForegroundWatch {
public:
    explicit ForegroundWatch(std::function<void()> on_change);
    ~ForegroundWatch();
    ForegroundWatch(const ForegroundWatch&) = delete;
    ForegroundWatch& operator=(const ForegroundWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorl::shell
