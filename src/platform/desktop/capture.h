// Streaming capture of one monitor or window for a screen share.
//
// A capture back end records its source on its own thread (with its own display connection) and
// writes every new picture into the share's FrameSlot, which holds only the newest frame; the
// share's capture thread reads the slot at its own pace. When the source goes away (the window is
// destroyed, the monitor disappears) the back end calls `item_closed` once and writes no more.
//
// Time goes through a CaptureClock so that the rules that depend on it (frame intervals, timeouts)
// can be tested with a clock the test moves by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/desktop/desktop.h"

namespace quorl::desktop {

// --- time ------------------------------------------------------------------------------------

class CaptureClock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~CaptureClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_for(duration d) = 0;
    // Waits on `cv` (with `lock` held on entry and on return) for a notification or at most `d`.
    virtual void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration d) = 0;
};

// The steady clock and real sleeps; one object serves every share.
std::shared_ptr<CaptureClock> system_capture_clock();

// --- the newest frame ------------------------------------------------------------------------

// A frame's size as it is kept: each side below 3 becomes 2, then each side is rounded down to
// even (a 1921-pixel wide picture is kept 1920 wide: its last column is dropped).
constexpr Size slot_size(std::uint32_t width, std::uint32_t height) {
    const auto side = [](std::uint32_t v) { return (v < 3 ? 2u : v) & ~1u; };
    return {side(width), side(height)};
}

// The newest captured frame of a share, shared by the back end (writer) and the capture thread
// (reader). Everything but `cv` is guarded by `mu`; the writer notifies one waiter after every
// write. A frame that is overwritten before the reader takes it is never seen.
struct FrameSlot {
    std::mutex mu;
    std::condition_variable cv;

    // Guarded by `mu`. Top-down rows of width * 4 bytes (blue, green, red, alpha); empty until
    // the first write.
    std::vector<std::uint8_t> bgra;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t seq = 0;  // grows by one after every write

    bool has_frame_locked() const { return !bgra.empty(); }

    // Writer side: stores a picture of `width` × `height` whose rows start `stride` bytes apart,
    // at the slot size of that picture (see slot_size; rows or columns the picture lacks are
    // black), then seq += 1 and notifies one waiter. The buffer is reused while the size stays.
    void write(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width, std::uint32_t height);

    // Writer side, for back ends that fill the frame themselves (no intermediate copy): `fill`
    // gets the slot's buffer of `size` (tight rows of size.width * 4 bytes) under the lock and
    // answers whether it wrote a frame; only then seq += 1 and a waiter is notified. `size` must
    // already be a slot size.
    template <class Fill>
    bool write_with(Size size, Fill&& fill) {
        bool wrote = false;
        {
            std::lock_guard lock(mu);
            bgra.resize(static_cast<std::size_t>(size.width) * size.height * 4);
            width = size.width;
            height = size.height;
            wrote = fill(bgra.data());
            if (wrote) ++seq;
        }
        if (wrote) cv.notify_one();
        return wrote;
    }
};

// --- back ends -------------------------------------------------------------------------------

// What is shared: a RandR monitor (its name atom) or a top-level window (its X id).
struct CaptureSource {
    enum class Kind { monitor, window };
    Kind kind = Kind::monitor;
    Handle handle = 0;
};

// What a running back end reports to.
struct CaptureTarget {
    std::shared_ptr<FrameSlot> slot;  // "frame arrived": every new picture is written here
    // "item closed": the source no longer exists. Called at most once, from the back end's
    // thread; the back end writes no frame after it.
    std::function<void()> item_closed;
    std::shared_ptr<CaptureClock> clock;
    std::uint32_t fps = 30;  // the stream's frame rate: the back end grabs at most this often
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;  // stops a running capture (as stop())

    // The word the share log shows for this back end.
    virtual std::string method() const = 0;

    // Opens the source and answers its size (each side below 3 made 2). A window or monitor that
    // cannot be found fails with the text the share reports as it is.
    virtual Result<Size> open(const CaptureSource& source) = 0;

    // Starts recording the opened source on the back end's own thread. A failure is reported by
    // the caller as "захват не запустился: {}" with the text.
    virtual Status start(CaptureTarget target) = 0;

    // Ends the recording and waits for the back end's thread; after it returns no callback runs
    // and the slot is not written. Safe to call more than once and without start().
    virtual void stop() = 0;
};

// Makes one back end (one per share); nothing when this kind of back end cannot run on this
// desktop (for the main back end: Composite, Damage or MIT-SHM missing).
using CaptureBackendMaker = std::function<Result<std::unique_ptr<CaptureBackend>>()>;

// The back ends a share may use.
struct CaptureBackends {
    // Composite window pixmaps and shared-memory monitor grabs, with Damage as "frame arrived".
    CaptureBackendMaker main;
    // Polling back ends, chosen by QUORL_SHARE_LEGACY or when the main one cannot run.
    CaptureBackendMaker legacy_monitor;
    CaptureBackendMaker legacy_window;
};

}  // namespace quorl::desktop
