// When a streaming back end grabs: changes are coalesced so that at most one frame is written per
// frame interval, however often the source reports damage or the pointer moves. A source may hold
// its next grab back for a while (a window whose program has yet to repaint what was exposed), so
// that a half-painted picture is not sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorl::desktop {

class FramePacer {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    explicit FramePacer(duration interval) : interval_(interval) {}

    // The pacer of a stream of `fps` frames a second (0 is taken as 1).
    static FramePacer for_fps(std::uint32_t fps);
    duration interval() const { return interval_; }

    // The source's pixels changed (or must be read: the first frame, a new size, a map).
    void pixels_changed() { pixels_ = true; }
    // The pointer moved or its shape changed: the cursor drawn into the frame may be elsewhere.
    void cursor_changed() { cursor_ = true; }

    // No pixels are read before `until` (earlier when released). A hold that is still running at
    // `now` keeps its end.
    void hold(time_point now, time_point until);
    void release() { hold_until_.reset(); }
    bool holding(time_point now) const { return hold_until_ && now < *hold_until_; }

    struct Plan {
        bool pixels = false;  // read the source and write a frame
        bool cursor = false;  // draw the cursor anew (over the last pixels when `pixels` is false)
        // When nothing is due now: how long until something may be (none: until an event).
        std::optional<duration> wait;
    };
    Plan plan(time_point now) const;

    // The due work is done (or found needless); a frame that was written starts the interval. Once
    // the pixels have been read, a hold has nothing left to wait for.
    void done(time_point now, bool wrote);

private:
    duration interval_;
    bool pixels_ = false;
    bool cursor_ = false;
    std::optional<time_point> last_write_;
    std::optional<time_point> hold_until_;
};

}  // namespace quorl::desktop
