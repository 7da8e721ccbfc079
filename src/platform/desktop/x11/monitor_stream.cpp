// A monitor streamed by shared-memory grabs of its rectangle of the screen. Damage on the root
// window says when something on the screen changed; only changes that touch the monitor lead to a
// grab. The monitor is followed through configuration changes by its name: a new rectangle gives
// frames of the new size, a monitor that is no longer listed is closed.
#include "platform/desktop/x11/stream_source.h"  // first: before Xlib's macros

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <optional>

#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

struct MonitorsDeleter {
    void operator()(XRRMonitorInfo* m) const {
        if (m) XRRFreeMonitors(m);
    }
};

enum class Lookup { found, missing, unknown };

// The monitor's rectangle as the server lists it now.
Lookup find_monitor(const StreamConnection& c, Atom name, Rect& area) {
    if (!c.randr_monitors) return Lookup::missing;
    XErrorTrap trap(c.display());
    int n = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> list(XRRGetMonitors(c.display(), c.root(), True, &n));
    if (trap.error_code() != 0 || (!list && n != 0)) return Lookup::unknown;
    for (int i = 0; i < n; ++i) {
        const XRRMonitorInfo& m = list.get()[i];
        if (m.name != name) continue;
        area = {m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
        return Lookup::found;
    }
    return Lookup::missing;
}

bool overlaps(const XRectangle& r, const Rect& a) {
    return r.x < static_cast<std::int64_t>(a.x) + a.width && a.x < r.x + static_cast<std::int64_t>(r.width) &&
           r.y < static_cast<std::int64_t>(a.y) + a.height && a.y < r.y + static_cast<std::int64_t>(r.height);
}

class MonitorStream final : public StreamSource {
public:
    MonitorStream(const StreamConnection& c, Atom name, Rect area)
        : c_(c), d_(c.display()), name_(name), area_(area), size_(at_least_two(area.width, area.height)) {
        const int screen = DefaultScreen(d_);
        visual_ = DefaultVisual(d_, screen);
        depth_ = DefaultDepth(d_, screen);
    }

    ~MonitorStream() override {
        damage_.reset();
        if (parts_ != None) XFixesDestroyRegion(d_, parts_);
        XFlush(d_);
    }

    Size size() const override { return size_; }

    Result<void> watch(FramePacer& pacer) override {
        XErrorTrap trap(d_);
        // A monitor set or removed comes as a configure event of the root; outputs, modes and the
        // screen's size as RandR's own events.
        XSelectInput(d_, c_.root(), StructureNotifyMask);
        XRRSelectInput(d_, c_.root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        damage_ = std::make_unique<XDamageHandle>(d_, XDamageCreate(d_, c_.root(), XDamageReportNonEmpty));
        parts_ = XFixesCreateRegion(d_, nullptr, 0);
        if (const int code = trap.sync(); code != 0) return fail(x_error_text(d_, code));
        // Changed between the opening and now?
        relist(pacer);
        pacer.pixels_changed();
        return {};
    }

    void handle(const XEvent& e, FramePacer& pacer, time_point) override {
        if (e.type == ConfigureNotify && e.xconfigure.window == c_.root()) {
            relist(pacer);
        } else if (e.type == c_.randr_event + RRScreenChangeNotify || e.type == c_.randr_event + RRNotify) {
            XEvent copy = e;
            XRRUpdateConfiguration(&copy);
            relist(pacer);
        } else if (e.type == c_.damage_event + XDamageNotify && damage_ &&
                   reinterpret_cast<const XDamageNotifyEvent&>(e).damage == damage_->get()) {
            pacer.pixels_changed();
        }
    }

    bool closed() const override { return closed_; }
    bool shown() const override { return !closed_ && area_.width > 0 && area_.height > 0; }

    bool take_damage() override {
        XErrorTrap trap(d_);
        XDamageSubtract(d_, damage_->get(), None, parts_);
        int n = 0;
        XPtr<XRectangle> rects(XFixesFetchRegion(d_, parts_, &n));
        bool touched = stale_ || !rects || trap.error_code() != 0;
        for (int i = 0; i < n && !touched; ++i) touched = overlaps(rects.get()[i], area_);
        return touched;
    }

    Result<ImageView> read(PixelReader& reader) override {
        stale_ = false;
        return reader.read(c_.root(), visual_, depth_, area_.x, area_.y, even_part(area_.width), even_part(area_.height));
    }

    Window pointer_window() const override { return c_.root(); }
    std::pair<int, int> frame_origin() const override { return {area_.x, area_.y}; }

private:
    void relist(FramePacer& pacer) {
        if (closed_) return;
        Rect now{};
        switch (find_monitor(c_, name_, now)) {
        case Lookup::missing:
            closed_ = true;
            return;
        case Lookup::unknown:
            return;  // asked again on the next change
        case Lookup::found:
            break;
        }
        if (now == area_) return;
        area_ = now;
        stale_ = true;
        pacer.pixels_changed();
    }

    const StreamConnection& c_;
    Display* d_;
    Atom name_;
    Rect area_;
    Size size_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool closed_ = false;
    bool stale_ = true;  // the pixels must be read whatever the damage says
    std::unique_ptr<XDamageHandle> damage_;
    XserverRegion parts_ = None;
};

}  // namespace

Result<std::unique_ptr<StreamSource>> open_monitor_stream(const StreamConnection& c, Handle handle) {
    if (!is_xid(handle)) return fail(kSourceNotFound);
    const Atom name = static_cast<Atom>(handle);
    Rect area;
    if (find_monitor(c, name, area) != Lookup::found) return fail(kSourceNotFound);
    return std::unique_ptr<StreamSource>(std::make_unique<MonitorStream>(c, name, area));
}

}  // namespace quorl::desktop::x11
