#include "platform/desktop/x11/x11_desktop.h"

#include <X11/extensions/XRes.h>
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
    auto conn = XConnection::open();
    if (!conn) return std::move(conn).take_error();
    std::unique_ptr<X11Desktop> desktop(new X11Desktop(std::move(conn).value()));
    Display* d = desktop->d();
    if (!desktop->atoms_.intern(d)) return fail("X display does not answer");

    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor))
        desktop->has_randr_monitors_ = major > 1 || (major == 1 && minor >= 5);
    major = 0, minor = 2;
    if (XCompositeQueryExtension(d, &event_base, &error_base) && XCompositeQueryVersion(d, &major, &minor))
        desktop->has_composite_ = major > 0 || minor >= 2;  // window pixmaps came with 0.2
    if (XDamageQueryExtension(d, &event_base, &error_base)) {
        major = 1, minor = 1;
        desktop->has_damage_ = XDamageQueryVersion(d, &major, &minor) != 0;
        desktop->damage_event_base_ = event_base;
    }
    major = 1, minor = 2;
    if (XResQueryExtension(d, &event_base, &error_base) && XResQueryVersion(d, &major, &minor))
        desktop->has_xres_ = major > 1 || (major == 1 && minor >= 2);  // client ids came with 1.2
    return desktop;
}

std::optional<std::string> X11Desktop::image_name(std::uint32_t pid) { return proc::image_file_name(pid); }

}  // namespace quorl::desktop::x11
