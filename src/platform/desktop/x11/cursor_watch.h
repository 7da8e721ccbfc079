// The mouse cursor of a streaming capture: its picture from XFixes (fetched again when the server
// says the shape changed) and its position. XFixes reports shape changes only, so motion comes
// from XInput 2 raw motion events on the root, which arrive whatever window has the pointer.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "platform/desktop/capture/frame_compose.h"
#include "platform/desktop/x11/stream_connection.h"

#include <optional>
#include <utility>

namespace quorl::desktop::x11 {

class CursorWatch {
public:
    explicit CursorWatch(const StreamConnection& c);

    // Asks for shape changes and motion, and fetches the current picture.
    void start();

    // True when the event tells that the cursor moved or changed its shape (the new shape has
    // then been fetched).
    bool handle(const XEvent& e);

    const CursorImage& image() const { return image_; }

    // The pointer's position relative to the origin of `w` (inside its border); nothing when the
    // pointer is on another screen or the window is gone.
    std::optional<std::pair<int, int>> position(Window w);

private:
    void fetch();

    Display* d_;
    Window root_;
    int fixes_event_;
    bool xi2_;
    int xi_opcode_;
    CursorImage image_;
};

}  // namespace quorl::desktop::x11
