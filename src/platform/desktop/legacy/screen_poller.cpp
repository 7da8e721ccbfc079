// A monitor read again and again at a fixed place through shared memory. Changes of the screen's
// configuration are watched on the poller's own connection: after one, the place may be wrong, so
// the next grab fails and the caller looks the monitor up again.
#include "platform/desktop/legacy/x11_cursor.h"  // first: before Xlib's macros

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include "platform/desktop/x11/pixel_reader.h"
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x_connection.h"

namespace quorl::desktop {
namespace x11 {
namespace {

struct MonitorsDeleter {
    void operator()(XRRMonitorInfo* m) const {
        if (m) XRRFreeMonitors(m);
    }
};

class X11ScreenPoller final : public ScreenPoller {
public:
    static Result<std::unique_ptr<ScreenPoller>> open_display() {
        XSetupLock setup;  // the extensions below record the connection
        auto conn = XConnection::open();
        if (!conn) return std::move(conn).take_error();
        std::unique_ptr<X11ScreenPoller> p(new X11ScreenPoller(std::move(conn).value()));
        Display* d = p->d();
        int error_base = 0, major = 0, minor = 0;
        if (XRRQueryExtension(d, &p->randr_event_base_, &error_base) && XRRQueryVersion(d, &major, &minor))
            p->randr_monitors_ = major > 1 || (major == 1 && minor >= 5);
        // A monitor set or removed is told as a configure event of the root; outputs, modes and
        // the screen's size by RandR's own events.
        XSelectInput(d, p->root(), StructureNotifyMask);
        if (p->randr_monitors_)
            XRRSelectInput(d, p->root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        p->reader_.set_shm(XShmQueryExtension(d));
        p->xfixes_ = query_xfixes(d);
        p->visual_ = DefaultVisual(d, DefaultScreen(d));
        p->depth_ = DefaultDepth(d, DefaultScreen(d));
        return std::unique_ptr<ScreenPoller>(std::move(p));
    }

    Result<std::optional<Rect>> monitor_area(Handle monitor) override {
        if (!randr_monitors_) return fail("the display lists no monitors (RandR 1.5 is missing)");
        XErrorTrap trap(d());
        const unsigned long query = NextRequest(d());
        int n = 0;
        std::unique_ptr<XRRMonitorInfo, MonitorsDeleter> list(XRRGetMonitors(d(), root(), True, &n));
        if (int code = trap.error_code(); code != 0) return fail(x_error_text(d(), code));
        if (!list && n != 0) return fail("the display does not list its monitors");
        // The answer reflects every change made before the server handled the query; only those
        // made after it are news.
        changed_ = false;
        take_events(query);
        if (!is_xid(monitor)) return std::optional<Rect>();
        for (int i = 0; i < n; ++i) {
            const XRRMonitorInfo& m = list.get()[i];
            if (m.name == monitor)
                return std::optional<Rect>(
                    Rect{m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)});
        }
        return std::optional<Rect>();
    }

    Result<void> open(Rect area) override {  // (Xlib makes "Status" a macro)
        close();
        Window r = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        {
            XErrorTrap trap(d());
            if (!XGetGeometry(d(), root(), &r, &x, &y, &width, &height, &border, &depth) || trap.error_code() != 0)
                return fail("the screen's size cannot be read");
        }
        if (area.width == 0 || area.height == 0 || area.x < 0 || area.y < 0 ||
            static_cast<std::int64_t>(area.x) + area.width > width ||
            static_cast<std::int64_t>(area.y) + area.height > height)
            return fail("the monitor does not lie on the screen");
        area_ = area;
        open_ = true;
        return {};
    }

    Result<ImageView> grab() override {
        if (!open_) return fail("nothing is open");
        take_events();
        if (changed_) return fail("the screen's configuration has changed");
        return reader_.read(root(), visual_, depth_, area_.x, area_.y, area_.width, area_.height);
    }

    void close() override { open_ = false; }

    std::optional<CursorImage> cursor() override {
        if (!xfixes_) return std::nullopt;
        return read_cursor(d());
    }

private:
    explicit X11ScreenPoller(XConnection conn) : conn_(std::move(conn)), reader_(conn_.get()) {}

    Display* d() const { return conn_.get(); }
    Window root() const { return conn_.root(); }

    bool is_change(XEvent& e) {
        if (e.type == ConfigureNotify && e.xconfigure.window == root()) return true;
        if (!randr_monitors_) return false;
        if (e.type == randr_event_base_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&e);
            return true;
        }
        return e.type == randr_event_base_ + RRNotify;
    }

    // Notes a change of the configuration among the events that arrived, counting only those the
    // server sent once it had handled the request `since` (an event carries the number of the
    // last request of ours the server had handled when it sent it).
    void take_events(unsigned long since = 0) {
        while (XPending(d())) {
            XEvent e;
            XNextEvent(d(), &e);
            if (is_change(e) && e.xany.serial >= since) changed_ = true;
        }
    }

    XConnection conn_;
    PixelReader reader_;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int randr_event_base_ = 0;
    bool randr_monitors_ = false;
    bool xfixes_ = false;
    Rect area_;
    bool open_ = false;
    bool changed_ = false;
};

}  // namespace
}  // namespace x11

Result<std::unique_ptr<ScreenPoller>> open_screen_poller() { return x11::X11ScreenPoller::open_display(); }

}  // namespace quorl::desktop
