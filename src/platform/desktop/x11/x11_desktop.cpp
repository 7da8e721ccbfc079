/*
 * Opens the desktop on an X11 display: it connects, interns atoms, records the default visual and
 * depth, and probes RandR, Composite, Damage, MIT-SHM and XRes to record which of them the server
 * offers in a usable version. Events taken from the connection then drop the cached monitor list
 * whenever the screen's configuration changes, so the next lookup asks afresh.
 */
#include "platform/desktop/x11/x11_desktop.h"

#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>

#include "platform/proc/process_source.h"

namespace quorl::desktop {

Result<std::unique_ptr<Desktop>> open_desktop() {
    auto d = x11::X11Desktop::open();
    if (!d) return std::move(d).take_error();
    return std::unique_ptr<Desktop>(std::move(d).value());
}

}  // namespace quorl::desktop

namespace quorl::desktop::x11 {

Result<std::unique_ptr<X11Desktop>> X11Desktop::open() {
    // The setup mutex is recursive, so XConnection::open taking it again on this thread does not
    // block.
    XSetupLock setup;  // the extensions below record the connection
    auto conn = XConnection::open();
    if (!conn) return std::move(conn).take_error();
    std::unique_ptr<X11Desktop> desktop(new X11Desktop(std::move(conn).value()));
    Display* d = desktop->d();
    // On failure the desktop is destroyed here, which also closes its connection.
    if (!desktop->atoms_.intern(d)) return fail("X display does not answer");

    const Window root = desktop->conn_.root();
    desktop->root_visual_ = DefaultVisual(d, DefaultScreen(d));
    desktop->root_depth_ = DefaultDepth(d, DefaultScreen(d));

    // Changes of the monitors come as a configure event of the root window (a monitor set or
    // removed) or as RandR's own events (outputs, modes, the screen's size).
    XSelectInput(d, root, StructureNotifyMask);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor)) {
        desktop->has_randr_ = true;
        desktop->randr_event_base_ = event_base;
        // RandR monitors need 1.5 or later: 1.4 gives false, while 1.5 and 2.0 give true.
        desktop->has_randr_monitors_ = major > 1 || (major == 1 && minor >= 5);
        XRRSelectInput(d, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    // The client's wanted version goes in and the server's comes back. 0.1 fails, while 0.2, 0.4
    // and 1.0 pass.
    major = 0, minor = 2;
    if (XCompositeQueryExtension(d, &event_base, &error_base) && XCompositeQueryVersion(d, &major, &minor))
        desktop->has_composite_ = major > 0 || minor >= 2;  // window pixmaps came with 0.2
    if (XDamageQueryExtension(d, &event_base, &error_base)) {
        major = 1, minor = 1;
        // Damage counts as available whenever the version query answers. Its event base is kept so
        // DamageNotify events can be recognised.
        desktop->has_damage_ = XDamageQueryVersion(d, &major, &minor) != 0;
        desktop->damage_event_base_ = event_base;
    }
    desktop->reader_.set_shm(XShmQueryExtension(d));
    major = 1, minor = 2;
    if (XResQueryExtension(d, &event_base, &error_base) && XResQueryVersion(d, &major, &minor))
        desktop->has_xres_ = major > 1 || (major == 1 && minor >= 2);  // client ids came with 1.2
    return desktop;
}

void X11Desktop::take_events() {
    // XPending flushes and counts queued events, so this drains every event that has arrived
    // without blocking for more.
    while (XPending(d())) {
        XEvent e;
        XNextEvent(d(), &e);
        on_event(e);
    }
}

void X11Desktop::on_event(XEvent& e) {
    const Window root = conn_.root();
    // A root configure (the screen resized) or a RandR screen, CRTC or output event drops the
    // cached monitors.
    if (e.type == ConfigureNotify && e.xconfigure.window == root) {
        monitors_.reset();
    } else if (has_randr_ && (e.type == randr_event_base_ + RRScreenChangeNotify || e.type == randr_event_base_ + RRNotify)) {
        // This keeps Xlib's idea of the screen size in step before the list is dropped.
        XRRUpdateConfiguration(&e);
        monitors_.reset();
    }
}

std::optional<std::string> X11Desktop::image_name(std::uint32_t pid) { return proc::image_file_name(pid); }

}  // namespace quorl::desktop::x11
