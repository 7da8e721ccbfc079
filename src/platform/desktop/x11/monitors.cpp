// Monitors from RandR 1.5: the server's own list (outputs, split or merged monitors alike).
#include "platform/desktop/x11/x11_desktop.h"  // first: before Xlib's macros

#include <X11/extensions/Xrandr.h>

#include <memory>


namespace quorl::desktop::x11 {
namespace {

struct MonitorsDeleter {
    void operator()(XRRMonitorInfo* m) const {
        if (m) XRRFreeMonitors(m);
    }
};
struct ResourcesDeleter {
    void operator()(XRRScreenResources* r) const {
        if (r) XRRFreeScreenResources(r);
    }
};
struct OutputDeleter {
    void operator()(XRROutputInfo* o) const {
        if (o) XRRFreeOutputInfo(o);
    }
};
struct CrtcDeleter {
    void operator()(XRRCrtcInfo* c) const {
        if (c) XRRFreeCrtcInfo(c);
    }
};

// The display mode of the output that is exactly this monitor; the monitor's pixel size when no
// output's picture covers exactly the monitor (a monitor made of part of an output, or of none).
Size mode_size(Display* d, XRRScreenResources* res, const XRRMonitorInfo& m) {
    const Size own{static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
    if (!res) return own;
    for (int o = 0; o < m.noutput; ++o) {
        std::unique_ptr<XRROutputInfo, OutputDeleter> out(XRRGetOutputInfo(d, res, m.outputs[o]));
        if (!out || out->crtc == None) continue;
        std::unique_ptr<XRRCrtcInfo, CrtcDeleter> crtc(XRRGetCrtcInfo(d, res, out->crtc));
        if (!crtc || crtc->x != m.x || crtc->y != m.y || static_cast<int>(crtc->width) != m.width ||
            static_cast<int>(crtc->height) != m.height)
            continue;
        for (int i = 0; i < res->nmode; ++i) {
            if (res->modes[i].id != crtc->mode) continue;
            Size s{res->modes[i].width, res->modes[i].height};
            if (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) std::swap(s.width, s.height);
            return s;
        }
    }
    return own;
}

}  // namespace

std::vector<Monitor> X11Desktop::monitors() {
    // Events that came before this listing are answered by it.
    take_events();
    monitors_.emplace();
    {
        Window root = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        XErrorTrap trap(d());
        if (XGetGeometry(d(), conn_.root(), &root, &x, &y, &width, &height, &border, &depth)) screen_ = {width, height};
    }
    if (!has_randr_monitors_) return {};
    XErrorTrap trap(d());
    int n = 0;
    std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> list(XRRGetMonitors(d(), conn_.root(), True, &n));
    if (!list || trap.error_code() != 0) return {};
    std::unique_ptr<XRRScreenResources, ResourcesDeleter> res(XRRGetScreenResourcesCurrent(d(), conn_.root()));

    std::vector<Monitor> out;
    bool any_primary = false;
    for (int i = 0; i < n; ++i) {
        const XRRMonitorInfo& m = list.get()[i];
        Monitor mon;
        mon.id = m.name;
        mon.primary = m.primary != 0;
        mon.area = {m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
        mon.mode = mode_size(d(), res.get(), m);
        any_primary = any_primary || mon.primary;
        out.push_back(mon);
    }
    if (!any_primary) {
        // Servers that were never told a primary output: the one at the origin takes the part.
        for (auto& mon : out) {
            if (mon.area.x <= 0 && mon.area.y <= 0 && static_cast<std::int64_t>(mon.area.x) + mon.area.width > 0 &&
                static_cast<std::int64_t>(mon.area.y) + mon.area.height > 0) {
                mon.primary = true;
                break;
            }
        }
    }
    monitors_ = out;
    return out;
}

std::optional<Rect> X11Desktop::monitor_area(Handle id, bool fresh) {
    take_events();
    const bool listed_now = fresh || !monitors_;
    if (listed_now) monitors();
    for (const auto& m : *monitors_)
        if (m.id == id) return m.area;
    // A monitor set up since the list was made, and whose event has not come yet.
    if (!listed_now) return monitor_area(id, true);
    return std::nullopt;
}

}  // namespace quorl::desktop::x11
