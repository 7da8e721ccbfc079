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
#include <utility>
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

// The bytes of a frame: the slot's own memory, or memory a back end lends it (the shared-memory
// image the display server copied the picture into), which the slot keeps alive while it holds it.
// Moving or swapping never copies the bytes.
class FrameBytes {
public:
    FrameBytes() = default;
    // `size` bytes at `data`, alive while `keep` is held.
    FrameBytes(std::shared_ptr<void> keep, std::uint8_t* data, std::size_t size)
        : keep_(std::move(keep)), data_(data), size_(size) {}
    FrameBytes(FrameBytes&& o) noexcept { swap(o); }
    FrameBytes& operator=(FrameBytes&& o) noexcept {
        FrameBytes(std::move(o)).swap(*this);
        return *this;
    }
    FrameBytes(const FrameBytes&) = delete;
    FrameBytes& operator=(const FrameBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool lent() const { return keep_ != nullptr; }
    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }

    // Makes the bytes the slot's own, `n` of them: lent memory is let go, own memory reused.
    void resize(std::size_t n) {
        keep_.reset();
        own_.resize(n);
        data_ = own_.data();
        size_ = n;
    }
    void swap(FrameBytes& o) noexcept {
        own_.swap(o.own_);  // the buffers change hands, so `data_` still points into the right one
        keep_.swap(o.keep_);
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }

private:
    std::vector<std::uint8_t> own_;
    std::shared_ptr<void> keep_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The newest captured frame of a share, shared by the back end (writer) and the capture thread
// (reader). Everything but `cv` is guarded by `mu`; the writer notifies one waiter after every
// write. A frame that is overwritten before the reader takes it is never seen.
struct FrameSlot {
    std::mutex mu;
    std::condition_variable cv;

    // Guarded by `mu`, and read only while `mu` is held. Top-down rows of width * 4 bytes (blue,
    // green, red, and alpha or a byte that means nothing: frames are opaque pictures); empty
    // until the first write.
    FrameBytes bgra;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t seq = 0;  // grows by one after every write

    bool has_frame_locked() const { return !bgra.empty(); }

    // Writer side: stores a picture of `width` × `height` whose rows start `stride` bytes apart,
    // at the slot size of that picture (see slot_size; rows or columns the picture lacks are
    // black), then seq += 1 and notifies one waiter. The buffer is reused while the size stays.
    void write(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width, std::uint32_t height);

    // Writer side, for back ends that fill the frame themselves: `fill` gets a buffer of `size`
    // (tight rows of size.width * 4 bytes) under the lock and answers whether it wrote a frame;
    // only then does the buffer become the frame (with its size), seq += 1 and a waiter is
    // notified. A fill that fails leaves the previous frame and its size as they were. `size`
    // must already be a slot size.
    template <class Fill>
    bool write_with(Size size, Fill&& fill) {
        bool wrote = false;
        {
            std::lock_guard lock(mu);
            spare_.resize(static_cast<std::size_t>(size.width) * size.height * 4);
            wrote = fill(spare_.data());
            if (wrote) {
                bgra.swap(spare_);
                if (spare_.lent()) spare_ = FrameBytes();  // back to its lender
                width = size.width;
                height = size.height;
                ++seq;
            }
        }
        if (wrote) cv.notify_one();
        return wrote;
    }

    // Writer side, for back ends that read a picture straight into memory of their own: `frame`
    // (lent, tight rows of size.width * 4 bytes, `size` a slot size) becomes the frame, seq += 1
    // and a waiter is notified, without copying it. The slot lets go of the memory of the frame
    // before, so the back end may write into memory it lent once it has written a frame after it.
    void publish(Size size, FrameBytes frame);

private:
    // Guarded by `mu`: where the next frame is filled before it replaces `bgra` (the frame before
    // the last one, reused so that the steady state allocates nothing).
    FrameBytes spare_;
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

    // Opens the source and answers its current size as the desktop gives it (the share applies
    // its own rules to it). Fails when the window or monitor does not exist (any more).
    virtual Result<Size> open(const CaptureSource& source) = 0;

    // Starts recording the opened source on the back end's own thread. A failure is reported by
    // the caller as "захват не запустился: {}" with the text.
    virtual Status start(CaptureTarget target) = 0;

    // Ends the recording and waits for the back end's thread; after it returns no callback runs
    // and the slot is not written. Safe to call more than once and without start().
    virtual void stop() = 0;
};

// Makes one back end (one per share); fails when this kind of back end cannot run on this
// desktop (for the main back end: Composite, Damage or MIT-SHM missing).
using CaptureBackendMaker = std::function<Result<std::unique_ptr<CaptureBackend>>()>;

// The back ends a share may use.
struct CaptureBackends {
    // Windows read from the screen (from their Composite pixmap while covered) and monitors from
    // their rectangle of the screen, by shared-memory grabs, with Damage as "frame arrived".
    CaptureBackendMaker main;
    // Polling back ends, chosen by QUORL_SHARE_LEGACY or when the main one cannot run.
    CaptureBackendMaker legacy_monitor;
    CaptureBackendMaker legacy_window;
};

// The back ends of this desktop. On X11, `main` makes the Composite / shared-memory back end
// (its own display connection each; it fails when an extension it needs is missing). A maker
// that is empty names a back end this build does not have: the legacy makers stay empty until
// the polling back ends exist.
CaptureBackends desktop_capture_backends();

}  // namespace quorl::desktop
