// Pixels of a monitor (shared-memory grab of the screen) and of a window (its Composite pixmap,
// which holds the window's own pixels also where other windows cover it).
#include "platform/desktop/x11/x11_desktop.h"  // first: before Xlib's macros

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>
#include <cstring>

#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// How long a window gets to repaint the parts that were covered when it was redirected. A window
// that takes longer (a hung program) is captured as far as it got.
constexpr auto kRepaintWait = std::chrono::milliseconds(200);

// While it lives, the window is redirected off screen for this connection, so that its pixmap
// keeps all of its pixels; we also watch its exposures and damage.
class Redirect {
public:
    Redirect(Display* d, Window w, bool damage) : d_(d), w_(w) {
        XSelectInput(d_, w_, ExposureMask);
        if (damage) damage_ = XDamageCreate(d_, w_, XDamageReportRawRectangles);
        XCompositeRedirectWindow(d_, w_, CompositeRedirectAutomatic);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    ~Redirect() {
        // Sent without waiting for the answer: should the window be gone by now, the error comes
        // back outside any error scope and is dropped.
        XCompositeUnredirectWindow(d_, w_, CompositeRedirectAutomatic);
        if (damage_ != None) XDamageDestroy(d_, damage_);
        XSelectInput(d_, w_, NoEventMask);
        XFlush(d_);
    }
    Damage damage() const { return damage_; }

private:
    Display* d_;
    Window w_;
    Damage damage_ = None;
};

}  // namespace

Result<ImageView> X11Desktop::capture_monitor(Handle id) {
    if (!is_xid(id)) return fail("no such monitor");
    // The list kept since the last configuration change; asked afresh once when the grab fails,
    // in case the change has happened and its event is still on the way.
    for (bool fresh : {false, true}) {
        std::optional<Rect> area = monitor_area(id, fresh);
        if (!area) return fail("no such monitor");
        if (area->width == 0 || area->height == 0 || area->x < 0 || area->y < 0 ||
            static_cast<std::int64_t>(area->x) + area->width > screen_.width ||
            static_cast<std::int64_t>(area->y) + area->height > screen_.height) {
            if (fresh) return fail("the monitor lies outside the screen");
            continue;
        }
        auto read = reader_.read(conn_.root(), root_visual_, root_depth_, area->x, area->y, area->width, area->height);
        if (read || fresh) return read;
    }
    return fail("no such monitor");  // not reached
}

Result<ImageView> X11Desktop::capture_window(Handle handle, Size size) {
    if (!is_xid(handle)) return fail("no such window");
    const Window w = static_cast<Window>(handle);
    XWindowAttributes wa;
    {
        XErrorTrap trap(d());
        if (!XGetWindowAttributes(d(), w, &wa) || trap.error_code() != 0) return fail("no such window");
    }
    if (wa.map_state != IsViewable) return fail("the window is not shown");
    const unsigned width = std::min<unsigned>(size.width, static_cast<unsigned>(wa.width));
    const unsigned height = std::min<unsigned>(size.height, static_cast<unsigned>(wa.height));

    if (!has_composite_) {
        // Without Composite only what is on screen can be read: covered parts show what covers them.
        return fit(reader_.read(w, wa.visual, wa.depth, 0, 0, width, height), size);
    }

    Redirect redirect(d(), w, has_damage_);
    Pixmap named = None;
    {
        XErrorTrap trap(d());
        named = XCompositeNameWindowPixmap(d(), w);
        if (int code = trap.sync(); code != 0) return fail(x_error_text(d(), code));
    }
    XPixmap pixmap(d(), named);

    // Parts that were covered are exposed to the window's program when it is redirected; they hold
    // nothing until it repaints them. Wait for that repaint (its damage), not longer than allowed.
    XRegionPtr pending(XCreateRegion());
    const auto deadline = Clock::now() + kRepaintWait;
    for (;;) {
        while (XPending(d())) {
            XEvent e;
            XNextEvent(d(), &e);
            if (e.type == Expose && e.xexpose.window == w) {
                XRectangle r{static_cast<short>(e.xexpose.x), static_cast<short>(e.xexpose.y),
                             static_cast<unsigned short>(e.xexpose.width), static_cast<unsigned short>(e.xexpose.height)};
                XUnionRectWithRegion(&r, pending.get(), pending.get());
            } else if (has_damage_ && e.type == damage_event_base_ + XDamageNotify) {
                const auto& de = reinterpret_cast<const XDamageNotifyEvent&>(e);
                if (de.damage != redirect.damage()) continue;
                XRegionPtr painted(XCreateRegion());
                XRectangle r = de.area;
                XUnionRectWithRegion(&r, painted.get(), painted.get());
                XSubtractRegion(pending.get(), painted.get(), pending.get());
            } else {
                on_event(e);
            }
        }
        if (XEmptyRegion(pending.get())) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (!has_damage_) {
            // Nothing tells us when the program is done: give it the whole time once.
            poll(nullptr, 0, static_cast<int>(left));
            break;
        }
        pollfd p{ConnectionNumber(d()), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }

    // The pixmap holds the window's border too; its own area starts inside it.
    return fit(reader_.read(pixmap.get(), wa.visual, wa.depth, wa.border_width, wa.border_width, width, height), size);
}

Result<ImageView> X11Desktop::fit(Result<ImageView> read, Size size) {
    if (!read || (read->width == size.width && read->height == size.height)) return read;
    // The window is smaller than asked for: its pixels at the top-left of a black picture.
    const ImageView& got = *read;
    const std::size_t row = static_cast<std::size_t>(size.width) * 4;
    padded_.assign(row * size.height, 0);
    for (std::size_t i = 3; i < padded_.size(); i += 4) padded_[i] = 255;
    for (std::uint32_t y = 0; y < got.height; ++y) {
        std::uint8_t* dst = padded_.data() + y * row;
        std::memcpy(dst, got.bgra + y * got.stride, static_cast<std::size_t>(got.width) * 4);
        if (!got.alpha)
            for (std::uint32_t x = 0; x < got.width; ++x) dst[x * 4 + 3] = 255;
    }
    return ImageView{size.width, size.height, row, padded_.data(), got.alpha};
}

}  // namespace quorl::desktop::x11
