// The polling window back end's thread: on a timer at the stream's frame rate it takes the
// window's own pixels, draws the cursor in and writes the picture into the share's frame slot.
// A minimised window is skipped (the picture stays as it was); a window that no longer exists
// ends the share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "share/legacy/duplication_thread.h"
#include "share/legacy/stop_signal.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/legacy_capture.h"

namespace quorl::legacy {

struct WindowCaptureContext : LegacyThreadContext {
    std::unique_ptr<desktop::WindowPrinter> printer;  // the thread's own connection
    desktop::Handle window = 0;
    // The window no longer exists: called once (it stops the share and sends "screen_ended"),
    // after which the thread ends.
    std::function<void()> window_gone;
};

// Runs until `legacy_stop` is set or the window is gone.
void window_capture_thread(WindowCaptureContext ctx);

}  // namespace quorl::legacy
