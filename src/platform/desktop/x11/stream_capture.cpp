// The main capture back end on X11: one thread and one display connection per share. A window is
// read from the screen or from its Composite pixmap (while covered), a monitor from its rectangle
// of the screen, both by shared-memory grabs; Damage says
// when there is something new, at most one frame is written per frame interval, and the cursor is
// drawn in from XFixes. A window that is destroyed or a monitor that goes away is "item closed".
#include "platform/desktop/capture.h"  // first: before Xlib's macros

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "core/unique_fd.h"
#include "platform/desktop/capture/frame_compose.h"
#include "platform/desktop/capture/frame_pacer.h"
#include "platform/desktop/x11/cursor_watch.h"
#include "platform/desktop/x11/pixel_reader.h"
#include "platform/desktop/x11/stream_connection.h"
#include "platform/desktop/x11/stream_source.h"

namespace quorl::desktop {
namespace x11 {
namespace {

// Where the cursor was drawn into a frame.
struct Placement {
    bool shown = false;
    std::int64_t x = 0, y = 0;
    std::uint64_t serial = 0;
    bool operator==(const Placement& o) const {
        return shown == o.shown && (!shown || (x == o.x && y == o.y && serial == o.serial));
    }
};

class X11StreamCapture final : public CaptureBackend {
public:
    explicit X11StreamCapture(StreamConnection c)
        : conn_(std::move(c)), readers_{PixelReader(conn_.display()), PixelReader(conn_.display())}, cursor_(conn_) {
        for (auto& r : readers_) r.set_shm(conn_.shm);
    }
    ~X11StreamCapture() override { stop(); }

    Result<Size> open(const CaptureSource& source) override {
        if (thread_.joinable()) return fail("the capture is already running");
        auto opened = source.kind == CaptureSource::Kind::window ? open_window_stream(conn_, source.handle)
                                                                 : open_monitor_stream(conn_, source.handle);
        if (!opened) return std::move(opened).take_error();
        source_ = std::move(opened).value();
        return source_->size();
    }

    Result<void> start(CaptureTarget target) override {
        if (!source_) return fail("no source is open");
        if (thread_.joinable() || stopped_.load()) return fail("the capture has already been started");
        if (!target.slot) return fail("no frame slot");
        if (!target.clock) target.clock = system_capture_clock();
        wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) return fail("eventfd: " + std::string(std::strerror(errno)));
        pacer_ = FramePacer::for_fps(target.fps);
        if (auto watched = source_->watch(*pacer_); !watched) return watched;
        cursor_.start();
        thread_ = std::thread([this, t = std::move(target)]() mutable { run(t); });
        return {};
    }

    void stop() override {
        stopped_.store(true);
        if (wake_) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
        }
        // From the back end's own thread (an item-closed handler that stops the share) the thread
        // ends by itself after the handler; it is joined by the next stop from outside.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

private:
    void run(CaptureTarget& t) {
        Display* d = conn_.display();
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            // Everything that has come in, before the stop is honoured: a source that closed
            // meanwhile is still reported.
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (cursor_.handle(e)) pacer_->cursor_changed();
                else source_->handle(e, *pacer_, t.clock->now());
            }
            if (source_->closed()) {
                if (t.item_closed) t.item_closed();
                return;
            }
            if (stopped_.load()) return;
            if (source_->settle(*pacer_)) continue;  // its requests may have brought events in

            const auto now = t.clock->now();
            const FramePacer::Plan plan = pacer_->plan(now);
            if (plan.pixels || plan.cursor) {
                const bool wrote = produce(plan, t);
                pacer_->done(now, wrote);
                continue;  // the requests made may have brought events in
            }
            int timeout = -1;
            if (plan.wait) {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*plan.wait).count();
                timeout = static_cast<int>(std::clamp<std::int64_t>(ms, 1, 1000));
            }
            // Round trips made since the events were taken (the source settling, a read) may
            // have queued more, which the socket no longer announces.
            if (XEventsQueued(d, QueuedAlready) > 0) continue;
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        }
    }

    // Reads the source's pixels with the reader whose memory the slot does not hold.
    bool read() {
        auto view = source_->read(readers_[next_]);
        if (!view) {
            clean_.reset();  // the reader's buffer holds nothing usable now
            return false;
        }
        clean_ = *view;
        clean_in_slot_ = false;
        return true;
    }

    // Writes a frame when there is something new to show; answers whether it did.
    bool produce(const FramePacer::Plan& plan, CaptureTarget& t) {
        if (!source_->shown()) return false;  // a hidden window: the last frame stays
        bool fresh = false;
        if (plan.pixels && (source_->take_damage() || !clean_)) {
            if (!read()) return false;
            fresh = true;
        }
        if (!clean_) return false;
        const Size size = slot_size(clean_->width, clean_->height);
        const Placement cursor = place_cursor(size);
        // Without new pixels only a cursor that moved into, within or out of the frame counts.
        if (!fresh && (cursor == drawn_ || (!cursor.shown && !drawn_.shown))) {
            drawn_ = cursor;
            return false;
        }
        // The last pixels went to the slot with the cursor drawn into them: the cursor's new
        // place is drawn over the source read again.
        if (!fresh && clean_in_slot_ && !read()) return false;

        const auto lendable = readers_[next_].lendable();
        if (lendable && clean_->width == size.width && clean_->height == size.height) {
            // The frame is the memory the server copied the pixels into: no copy of the picture.
            if (cursor.shown) draw_cursor(cursor_.image(), cursor.x, cursor.y, size, lendable->data);
            t.slot->publish(size, FrameBytes(lendable->keep, lendable->data, lendable->size));
            next_ ^= 1u;
            clean_in_slot_ = true;
        } else {
            t.slot->write_with(size, [&](std::uint8_t* frame) {
                copy_frame(*clean_, size, frame);
                if (cursor.shown) draw_cursor(cursor_.image(), cursor.x, cursor.y, size, frame);
                return true;
            });
        }
        drawn_ = cursor;
        return true;
    }

    Placement place_cursor(Size size) {
        const auto at = cursor_.position(source_->pointer_window());
        if (!at) return {};
        const auto [ox, oy] = source_->frame_origin();
        Placement p;
        p.x = static_cast<std::int64_t>(at->first) - ox;
        p.y = static_cast<std::int64_t>(at->second) - oy;
        p.serial = cursor_.image().serial;
        p.shown = cursor_touches(cursor_.image(), size, p.x, p.y);
        return p;
    }

    // Destroyed in reverse: everything that uses the connection goes before it.
    StreamConnection conn_;
    // Two readers in turn: the slot may hold the memory of one while the other is read into.
    PixelReader readers_[2];
    unsigned next_ = 0;
    CursorWatch cursor_;
    std::unique_ptr<StreamSource> source_;
    std::optional<FramePacer> pacer_;
    UniqueFd wake_;
    std::atomic<bool> stopped_{false};
    std::thread thread_;

    // The back end's thread only: the last pixels read (the reader's buffer, valid until its
    // next read), whether they went to the slot as they are (the cursor is drawn into them
    // there), and where the cursor was drawn over them.
    std::optional<ImageView> clean_;
    bool clean_in_slot_ = false;
    Placement drawn_;
};

}  // namespace

Result<std::unique_ptr<CaptureBackend>> make_stream_capture() {
    auto conn = StreamConnection::open();
    if (!conn) return std::move(conn).take_error();
    return std::unique_ptr<CaptureBackend>(std::make_unique<X11StreamCapture>(std::move(conn).value()));
}

}  // namespace x11

CaptureBackends desktop_capture_backends() {
    CaptureBackends b;
    b.main = &x11::make_stream_capture;
    return b;
}

}  // namespace quorl::desktop
