// Pixels of a monitor (shared-memory grab of the screen) and of a window (its Composite pixmap,
// which holds the window's own pixels also where other windows cover it).
#include "platform/desktop/x11/x11_desktop.h"  // first: before Xlib's macros

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>

#include "platform/desktop/x11/shm_image.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// How long a window gets to repaint the parts that were covered when it was redirected. A window
// that takes longer (a hung program) is captured as far as it got.
constexpr auto kRepaintWait = std::chrono::milliseconds(200);

Image black_image(Size size) {
    Image out;
    out.width = size.width;
    out.height = size.height;
    out.bgra.assign(static_cast<std::size_t>(size.width) * size.height * 4, 0);
    for (std::size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 255;
    return out;
}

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
        XErrorTrap trap(d_);  // the window may be gone by now
        XCompositeUnredirectWindow(d_, w_, CompositeRedirectAutomatic);
        if (damage_ != None) XDamageDestroy(d_, damage_);
        XSelectInput(d_, w_, NoEventMask);
        trap.sync();
    }
    Damage damage() const { return damage_; }

private:
    Display* d_;
    Window w_;
    Damage damage_ = None;
};

}  // namespace

Result<Image> X11Desktop::capture_monitor(Handle id) {
    if (!is_xid(id)) return fail("no such monitor");
    std::optional<Rect> area;
    for (const auto& m : monitors())
        if (m.id == id) area = m.area;
    if (!area) return fail("no such monitor");

    XWindowAttributes root;
    {
        XErrorTrap trap(d());
        if (!XGetWindowAttributes(d(), conn_.root(), &root)) return fail("the screen cannot be read");
    }
    if (area->width == 0 || area->height == 0 || area->x < 0 || area->y < 0 ||
        static_cast<std::int64_t>(area->x) + area->width > root.width ||
        static_cast<std::int64_t>(area->y) + area->height > root.height)
        return fail("the monitor lies outside the screen");

    Image out = black_image({area->width, area->height});
    auto read = read_pixels(d(), conn_.root(), root.visual, root.depth, area->x, area->y, area->width, area->height, out);
    if (!read) return std::move(read).take_error();
    return out;
}

Result<Image> X11Desktop::capture_window(Handle handle, Size size) {
    if (!is_xid(handle)) return fail("no such window");
    const Window w = static_cast<Window>(handle);
    XWindowAttributes wa;
    {
        XErrorTrap trap(d());
        if (!XGetWindowAttributes(d(), w, &wa) || trap.error_code() != 0) return fail("no such window");
    }
    if (wa.map_state != IsViewable) return fail("the window is not shown");
    Image out = black_image(size);
    const unsigned width = std::min<unsigned>(size.width, static_cast<unsigned>(wa.width));
    const unsigned height = std::min<unsigned>(size.height, static_cast<unsigned>(wa.height));

    if (!has_composite_) {
        // Without Composite only what is on screen can be read: covered parts show what covers them.
        auto read = read_pixels(d(), w, wa.visual, wa.depth, 0, 0, width, height, out);
        if (!read) return std::move(read).take_error();
        return out;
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
    auto read = read_pixels(d(), pixmap.get(), wa.visual, wa.depth, wa.border_width, wa.border_width, width, height, out);
    if (!read) return std::move(read).take_error();
    return out;
}

}  // namespace quorl::desktop::x11
