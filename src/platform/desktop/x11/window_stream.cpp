// A window streamed through its Composite pixmap: the window is redirected off screen for this
// connection, so the pixmap holds all of its own pixels also where other windows cover it. Damage
// on the window says when it changed; the pixmap is named again whenever the server gives the
// window a new one (a map, a new size). A window that is not shown (minimised, not yet mapped)
// has no pixmap: its stream waits for the map.
#include "platform/desktop/x11/stream_source.h"  // first: before Xlib's macros

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <vector>

#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

// How long a window gets to repaint what the server exposed (after the redirection, a map or a
// resize) before its pixels are read as they are: a hung program is streamed as far as it got.
constexpr auto kRepaintWait = std::chrono::milliseconds(200);

class WindowStream final : public StreamSource {
public:
    WindowStream(const StreamConnection& c, Window w, const XWindowAttributes& wa)
        : c_(c), d_(c.display()), w_(w), size_(at_least_two(static_cast<std::uint32_t>(wa.width),
                                                             static_cast<std::uint32_t>(wa.height))),
          geometry_{wa.width, wa.height, wa.border_width}, exposed_(XCreateRegion()) {}

    ~WindowStream() override {
        // Requests without waiting for answers: should the window be gone, the errors are dropped.
        pixmap_.reset();
        damage_.reset();
        if (parts_ != None) XFixesDestroyRegion(d_, parts_);
        if (redirected_) XCompositeUnredirectWindow(d_, w_, CompositeRedirectAutomatic);
        XSelectInput(d_, w_, NoEventMask);
        for (Window a : ancestors_) XSelectInput(d_, a, NoEventMask);
        XFlush(d_);
    }

    Size size() const override { return size_; }

    Result<void> watch(FramePacer& pacer) override {
        XErrorTrap trap(d_);
        XSelectInput(d_, w_, StructureNotifyMask | ExposureMask);
        damage_ = std::make_unique<XDamageHandle>(d_, XDamageCreate(d_, w_, XDamageReportNonEmpty));
        XCompositeRedirectWindow(d_, w_, CompositeRedirectAutomatic);
        parts_ = XFixesCreateRegion(d_, nullptr, 0);
        const int code = trap.sync();
        if (code == BadWindow || code == BadDrawable) {
            closed_ = true;  // destroyed since it was opened
            return {};
        }
        if (code != 0) return fail(x_error_text(d_, code));
        redirected_ = true;
        watch_ancestors();
        refresh(pacer);
        return {};
    }

    void handle(const XEvent& e, FramePacer& pacer, time_point now) override {
        switch (e.type) {
        case DestroyNotify:
            if (e.xdestroywindow.window == w_) closed_ = true;
            return;
        case MapNotify:
        case UnmapNotify:
            // The window's own map state or one of its ancestors' (the window manager's frame).
            refresh(pacer);
            return;
        case ReparentNotify:
            if (e.xreparent.window == w_) {
                watch_ancestors();
                refresh(pacer);
            }
            return;
        case ConfigureNotify:
            if (e.xconfigure.window == w_ && !e.xconfigure.send_event &&
                (Geometry{e.xconfigure.width, e.xconfigure.height, e.xconfigure.border_width} != geometry_))
                refresh(pacer);
            return;
        case Expose:
            if (e.xexpose.window == w_) on_expose(e.xexpose, pacer, now);
            return;
        default:
            break;
        }
        if (e.type == c_.damage_event + XDamageNotify && damage_ &&
            reinterpret_cast<const XDamageNotifyEvent&>(e).damage == damage_->get())
            on_damage(pacer);
    }

    bool closed() const override { return closed_; }
    bool shown() const override { return pixmap_ != nullptr; }

    bool take_damage() override {
        if (damage_) XDamageSubtract(d_, damage_->get(), None, None);
        exposed_.reset(XCreateRegion());  // what is read now is what the program has painted
        return true;  // all of the damage is the window's
    }

    Result<ImageView> read(PixelReader& reader) override {
        if (!pixmap_) return fail("the window is not shown");
        // The pixmap holds the border too; the window's own area starts inside it.
        return reader.read(pixmap_->get(), visual_, depth_, geometry_.border, geometry_.border,
                           static_cast<unsigned>(geometry_.width), static_cast<unsigned>(geometry_.height));
    }

    Window pointer_window() const override { return w_; }
    std::pair<int, int> frame_origin() const override { return {0, 0}; }

private:
    struct Geometry {
        int width = 0, height = 0, border = 0;
        bool operator==(const Geometry&) const = default;
    };

    // Map and unmap events of the ancestors say when the window becomes viewable or stops being
    // viewable without a change of its own map state (a frame the window manager hides).
    void watch_ancestors() {
        XErrorTrap trap(d_);
        Window cur = w_;
        for (int depth = 0; depth < 16; ++depth) {
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(d_, cur, &root, &parent, &children, &n)) return;
            XPtr<Window> owned(children);
            if (parent == None || parent == root) return;
            bool known = false;
            for (Window a : ancestors_) known = known || a == parent;
            if (!known) {
                XSelectInput(d_, parent, StructureNotifyMask);
                ancestors_.push_back(parent);
            }
            cur = parent;
        }
    }

    // Looks at the window as it is now: shown or not, its size, and names its pixmap anew when it
    // has just been shown or has a new size.
    void refresh(FramePacer& pacer) {
        XWindowAttributes wa;
        {
            XErrorTrap trap(d_);
            if (!XGetWindowAttributes(d_, w_, &wa) || trap.error_code() != 0) {
                closed_ = true;  // its DestroyNotify is on the way
                pixmap_.reset();
                return;
            }
        }
        const Geometry g{wa.width, wa.height, wa.border_width};
        const bool resized = g != geometry_;
        geometry_ = g;
        visual_ = wa.visual;
        depth_ = wa.depth;
        if (wa.map_state != IsViewable) {
            pixmap_.reset();  // the last frame stays in the slot: the stream shows it still
            return;
        }
        if (pixmap_ && !resized) return;
        pixmap_.reset();
        XErrorTrap trap(d_);
        const Pixmap named = XCompositeNameWindowPixmap(d_, w_);
        if (trap.sync() != 0) return;  // unmapped meanwhile: its event follows
        pixmap_ = std::make_unique<XPixmap>(d_, named);
        // The program is told to paint the new parts: their exposures come with this event and
        // hold the read back until they are painted.
        pacer.pixels_changed();
    }

    void on_expose(const XExposeEvent& e, FramePacer& pacer, time_point now) {
        XRectangle r{static_cast<short>(e.x), static_cast<short>(e.y), static_cast<unsigned short>(e.width),
                     static_cast<unsigned short>(e.height)};
        XUnionRectWithRegion(&r, exposed_.get(), exposed_.get());
        pacer.hold(now, now + kRepaintWait);
    }

    void on_damage(FramePacer& pacer) {
        pacer.pixels_changed();
        if (XEmptyRegion(exposed_.get())) return;
        // While exposed parts wait for their repaint, learn which parts have been painted.
        XDamageSubtract(d_, damage_->get(), None, parts_);
        int n = 0;
        XErrorTrap trap(d_);
        XPtr<XRectangle> rects(XFixesFetchRegion(d_, parts_, &n));
        if (!rects || trap.error_code() != 0) return;
        XRegionPtr painted(XCreateRegion());
        for (int i = 0; i < n; ++i) XUnionRectWithRegion(&rects.get()[i], painted.get(), painted.get());
        XSubtractRegion(exposed_.get(), painted.get(), exposed_.get());
        if (XEmptyRegion(exposed_.get())) pacer.release();
    }

    const StreamConnection& c_;
    Display* d_;
    Window w_;
    Size size_;
    Geometry geometry_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool redirected_ = false;
    bool closed_ = false;
    std::unique_ptr<XDamageHandle> damage_;
    XserverRegion parts_ = None;
    std::unique_ptr<XPixmap> pixmap_;  // while the window is shown
    XRegionPtr exposed_;               // exposed parts not yet repainted
    std::vector<Window> ancestors_;
};

}  // namespace

Result<std::unique_ptr<StreamSource>> open_window_stream(const StreamConnection& c, Handle handle) {
    if (!is_xid(handle)) return fail(kSourceNotFound);
    const Window w = static_cast<Window>(handle);
    XWindowAttributes wa;
    XErrorTrap trap(c.display());
    if (!XGetWindowAttributes(c.display(), w, &wa) || trap.error_code() != 0 || wa.c_class != InputOutput ||
        w == c.root())
        return fail(kSourceNotFound);
    return std::unique_ptr<StreamSource>(std::make_unique<WindowStream>(c, w, wa));
}

}  // namespace quorl::desktop::x11
