// The polling monitor back end's thread: reads the monitor at the stream's frame interval,
// notices new pictures and pointer movement, and writes the newest picture with the cursor drawn
// in into the share's frame slot, at most once per interval. A failed read opens the monitor again
// at once; a monitor that cannot be opened is tried again every 300 ms; a monitor that no longer
// exists ends the share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "share/legacy/stop_signal.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/legacy_capture.h"

namespace quorl::legacy {

// Writes one line to the share log.
using LogLine = std::function<void(std::string)>;

// What both polling back ends' threads are given besides their source.
struct LegacyThreadContext {
    std::shared_ptr<StopSignal> legacy_stop;
    std::shared_ptr<desktop::FrameSlot> slot;
    std::shared_ptr<desktop::CaptureClock> clock;
    std::uint32_t fps = 30;
    LogLine log;
};

struct DuplicationContext : LegacyThreadContext {
    std::unique_ptr<desktop::ScreenPoller> poller;  // the thread's own connection
    desktop::Handle monitor = 0;
    // The monitor no longer exists: called once, after which the thread ends.
    std::function<void()> monitor_gone;
};

// Runs until `legacy_stop` is set or the monitor is gone.
void duplication_capture_thread(DuplicationContext ctx);

// The frame interval: 1 / max(fps, 1) less one millisecond, so that a read that comes a little
// early still delivers.
desktop::CaptureClock::duration duplication_interval(std::uint32_t fps);

}  // namespace quorl::legacy
