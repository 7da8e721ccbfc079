/*
 * Opens a display connection and checks the extensions a streaming capture relies on, recording
 * each one's event base and feature flags in the StreamConnection. A missing Composite 0.2, XFixes
 * 2, Damage 1.1 or MIT-SHM makes the open fail, which drops the connection. RandR 1.5 monitors and
 * XInput 2.1 are only flagged when present.
 */
#include "platform/desktop/x11/stream_connection.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace quorl::desktop::x11 {

Result<StreamConnection> StreamConnection::open() {
    // Every extension below keeps a record of the connection, made by its first call.
    XSetupLock setup;
    auto conn = XConnection::open();
    if (!conn) return std::move(conn).take_error();
    StreamConnection c{std::move(conn).value()};
    Display* d = c.display();

    // Each version query is in-out: major and minor hold the version asked for and are overwritten
    // with the server's answer, so they are set again before the next query.
    int event_base = 0, error_base = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(d, &event_base, &error_base) || !XCompositeQueryVersion(d, &major, &minor) ||
        (major == 0 && minor < 2))
        return fail("the display has no Composite 0.2");
    major = 2, minor = 0;
    if (!XFixesQueryExtension(d, &c.fixes_event, &error_base) || !XFixesQueryVersion(d, &major, &minor) || major < 2)
        return fail("the display has no XFixes 2");
    major = 1, minor = 1;
    if (!XDamageQueryExtension(d, &c.damage_event, &error_base) || !XDamageQueryVersion(d, &major, &minor) ||
        (major == 1 && minor < 1))
        return fail("the display has no Damage 1.1");
    c.shm = XShmQueryExtension(d);
    if (!c.shm) return fail("the display has no MIT-SHM");

    // When RandR is absent or its query fails, randr_monitors stays false.
    if (XRRQueryExtension(d, &c.randr_event, &error_base) && XRRQueryVersion(d, &major, &minor))
        c.randr_monitors = major > 1 || (major == 1 && minor >= 5);
    if (XQueryExtension(d, "XInputExtension", &c.xi_opcode, &event_base, &error_base)) {
        major = 2, minor = 2;
        // Asks for 2.2 but accepts any server answer of 2.1 or later.
        c.xi2 = XIQueryVersion(d, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
    }
    return c;
}

}  // namespace quorl::desktop::x11
