// A window streamed from the screen while the screen shows all of it, else through its Composite
// pixmap: while something covers it (or part of it lies off the screen, or a compositing manager
// runs) the window is redirected off screen for this connection, so the pixmap holds all of its
// own pixels also where other windows cover it. The stacking of the screen's windows is followed
// to switch between the two. Damage on the window says when it changed; the pixmap is named again
// whenever the server gives the window a new one (a map, a new size). A window that is not shown
// (minimised, not yet mapped) has nothing to read: its stream waits for the map.
#include "platform/desktop/x11/stream_source.h"  // first: before Xlib's macros

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/x11/window_cover.h"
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
          geometry_{wa.width, wa.height, wa.border_width}, exposed_(XCreateRegion()) {
        const std::string cm = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d_));
        cm_selection_ = XInternAtom(d_, cm.c_str(), False);
    }

    ~WindowStream() override {
        // Requests without waiting for answers: should the window be gone, the errors are dropped.
        pixmap_.reset();
        damage_.reset();
        if (parts_ != None) XFixesDestroyRegion(d_, parts_);
        if (redirected_) XCompositeUnredirectWindow(d_, w_, CompositeRedirectAutomatic);
        XSelectInput(d_, w_, NoEventMask);
        XSelectInput(d_, c_.root(), NoEventMask);
        XFixesSelectSelectionInput(d_, c_.root(), cm_selection_, 0);
        for (Window a : ancestors_) XSelectInput(d_, a, NoEventMask);
        XFlush(d_);
    }

    Size size() const override { return size_; }

    Result<void> watch(FramePacer& pacer) override {
        XErrorTrap trap(d_);
        XSelectInput(d_, w_, StructureNotifyMask | ExposureMask);
        // What is mapped, moved or restacked among the top-level windows may cover this one; a
        // compositing manager that starts or ends changes what the screen shows.
        XSelectInput(d_, c_.root(), SubstructureNotifyMask);
        XFixesSelectSelectionInput(d_, c_.root(), cm_selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        damage_ = std::make_unique<XDamageHandle>(d_, XDamageCreate(d_, w_, XDamageReportNonEmpty));
        parts_ = XFixesCreateRegion(d_, nullptr, 0);
        const int code = trap.sync();
        if (code == BadWindow || code == BadDrawable) {
            closed_ = true;  // destroyed since it was opened
            return {};
        }
        if (code != 0) return fail(x_error_text(d_, code));
        watch_ancestors();
        refresh(pacer);
        settle(pacer);
        return {};
    }

    void handle(const XEvent& e, FramePacer& pacer, time_point now) override {
        if (about_the_screen(e)) cover_changed_ = true;
        switch (e.type) {
        case DestroyNotify:
            if (e.xdestroywindow.window == w_) closed_ = true;
            return;
        case MapNotify:
        case UnmapNotify:
            // The window's own map state or one of its ancestors' (the window manager's frame);
            // another top-level window only changes what covers it.
            if (e.xmap.event != c_.root() || e.xmap.window == w_ || e.xmap.window == top_) refresh(pacer);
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
    bool shown() const override { return viewable_ && (!redirected_ || pixmap_ != nullptr); }

    bool settle(FramePacer& pacer) override {
        if (!cover_changed_ || closed_ || !viewable_) return false;  // looked at again once shown
        cover_changed_ = false;
        const bool own = direct_failed_ || needs_own_pixmap(d_, c_.root(), w_, top_, cm_selection_);
        if (own == redirected_) {
            if (std::exchange(discarded_, false)) pacer.pixels_changed();
            return false;
        }
        discarded_ = false;
        if (own) redirect(pacer);
        else unredirect(pacer);
        return true;
    }

    bool take_damage() override {
        if (damage_) XDamageSubtract(d_, damage_->get(), None, None);
        exposed_.reset(XCreateRegion());  // what is read now is what the program has painted
        return true;  // all of the damage is the window's
    }

    Result<ImageView> read(PixelReader& reader) override {
        if (!shown()) return fail("the window is not shown");
        const unsigned width = even_part(static_cast<unsigned>(geometry_.width));
        const unsigned height = even_part(static_cast<unsigned>(geometry_.height));
        // The pixmap holds the border too; the window's own area starts inside it.
        if (redirected_) return reader.read(pixmap_->get(), visual_, depth_, geometry_.border, geometry_.border, width, height);
        auto view = reader.read(w_, visual_, depth_, 0, 0, width, height);
        if (!view) {
            // Say, part of it went off the screen meanwhile: from now on it is read from its pixmap.
            direct_failed_ = !cover_change_queued();
            cover_changed_ = discarded_ = true;
            return view;
        }
        // A window mapped or moved over this one before the server made the copy has its
        // notification ahead of the reply: the picture may show it, and is not used.
        if (cover_change_queued()) {
            discarded_ = true;
            return fail("the windows over the shared one changed while it was read");
        }
        return view;
    }

    Window pointer_window() const override { return w_; }
    std::pair<int, int> frame_origin() const override { return {0, 0}; }

private:
    struct Geometry {
        int width = 0, height = 0, border = 0;
        bool operator==(const Geometry&) const = default;
    };

    // Whether the event may change what covers the window: a top-level window mapped, unmapped,
    // moved or restacked, or the compositing manager's selection changing hands.
    bool about_the_screen(const XEvent& e) const {
        switch (e.type) {
        case MapNotify:
        case UnmapNotify:
        case ConfigureNotify:
        case CirculateNotify:
        case ReparentNotify:
        case DestroyNotify:
        case GravityNotify:
            // The `event` member is in the same place in all of them.
            return e.xmap.event == c_.root();
        default:
            return e.type == c_.fixes_event + XFixesSelectionNotify;
        }
    }

    // Looks through the events that have come in (without taking any) for one of those.
    bool cover_change_queued() {
        struct Scan {
            const WindowStream* self;
            bool found;
        } scan{this, false};
        XEvent ignored;
        XCheckIfEvent(
            d_, &ignored,
            [](Display*, XEvent* e, XPointer arg) -> Bool {
                auto* s = reinterpret_cast<Scan*>(arg);
                s->found = s->found || s->self->about_the_screen(*e);
                return False;
            },
            reinterpret_cast<XPointer>(&scan));
        return scan.found;
    }

    void redirect(FramePacer& pacer) {
        XErrorTrap trap(d_);
        XCompositeRedirectWindow(d_, w_, CompositeRedirectAutomatic);
        if (trap.sync() != 0) {
            // Destroyed meanwhile (its events follow), or the server refuses: read it from the
            // screen as it is.
            return;
        }
        redirected_ = true;
        // Names its pixmap; the parts that were covered are exposed and hold the read back until
        // the program has painted them.
        refresh(pacer);
    }

    void unredirect(FramePacer& pacer) {
        pixmap_.reset();
        XErrorTrap trap(d_);
        XCompositeUnredirectWindow(d_, w_, CompositeRedirectAutomatic);
        trap.sync();
        redirected_ = false;
        pacer.pixels_changed();
    }

    // Map and unmap events of the ancestors say when the window becomes viewable or stops being
    // viewable without a change of its own map state (a frame the window manager hides). The
    // last of them, a child of the root, is the window that the others are stacked against.
    void watch_ancestors() {
        XErrorTrap trap(d_);
        Window cur = w_;
        top_ = w_;
        for (int depth = 0; depth < 16; ++depth) {
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(d_, cur, &root, &parent, &children, &n)) return;
            XPtr<Window> owned(children);
            if (parent == None || parent == root) {
                top_ = cur;
                return;
            }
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
                viewable_ = false;
                return;
            }
        }
        const Geometry g{wa.width, wa.height, wa.border_width};
        const bool resized = g != geometry_;
        geometry_ = g;
        visual_ = wa.visual;
        depth_ = wa.depth;
        const bool was_viewable = viewable_;
        viewable_ = wa.map_state == IsViewable;
        if (!viewable_) {
            pixmap_.reset();  // the last frame stays in the slot: the stream shows it still
            return;
        }
        if (resized || !was_viewable) cover_changed_ = true;  // it may reach under another window now
        if (!redirected_) {
            // Its exposures come with this event and hold the read back until they are painted.
            if (resized || !was_viewable) pacer.pixels_changed();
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
    Atom cm_selection_ = None;
    Window top_ = None;          // the window's top-level ancestor (or itself), a child of the root
    bool redirected_ = false;    // read from its pixmap, not from the screen
    bool viewable_ = false;
    bool cover_changed_ = true;  // what covers the window is to be looked at again
    bool discarded_ = false;     // a read was not used: read again once settled
    bool direct_failed_ = false; // the screen could not be read: the pixmap from now on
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
