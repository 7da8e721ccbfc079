/*
 * Decides on each plan call whether to read pixels, redraw the cursor or wait, from the change
 * flags, the last write time and any hold; done clears the flags and records writes.
 */
#include "platform/desktop/capture/frame_pacer.h"

namespace quorl::desktop {

FramePacer FramePacer::for_fps(std::uint32_t fps) {
    return FramePacer(duration(std::chrono::seconds(1)) / (fps == 0 ? 1 : fps));
}

void FramePacer::hold(time_point now, time_point until) {
    if (!holding(now)) hold_until_ = until;
}

FramePacer::Plan FramePacer::plan(time_point now) const {
    Plan p;
    if (!pixels_ && !cursor_) return p;
    // At 30 fps the interval is about 33.3 ms: after a write at 0 ms, a plan at 20 ms waits about
    // 13.3 ms.
    if (last_write_ && now < *last_write_ + interval_) {
        p.wait = *last_write_ + interval_ - now;
        return p;
    }
    if (pixels_ && holding(now)) {
        // The cursor waits for the pixels too: one frame when the repaint is done.
        p.wait = *hold_until_ - now;
        return p;
    }
    p.pixels = pixels_;
    p.cursor = cursor_;
    return p;
}

void FramePacer::done(time_point now, bool wrote) {
    if (pixels_) hold_until_.reset();
    pixels_ = cursor_ = false;
    if (wrote) last_write_ = now;
}

}  // namespace quorl::desktop
