/*
 * Reads the X cursor through XFixes: query_xfixes checks once, at setup, for version 1 or later,
 * and read_cursor turns one XFixes cursor image into a CursorImage.
 */
#include "platform/desktop/legacy/x11_cursor.h"

#include <X11/extensions/Xfixes.h>

#include "platform/desktop/x11/x_connection.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {

bool query_xfixes(Display* d) {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base)) return false;
    // Asks for version 4; the server answers with the highest version it supports up to that.
    int major = 4, minor = 0;
    // Cursor images came with the first version.
    return XFixesQueryVersion(d, &major, &minor) && major >= 1;
}

std::optional<CursorImage> read_cursor(Display* d) {
    XErrorTrap trap(d);
    XPtr<XFixesCursorImage> image(XFixesGetCursorImage(d));
    if (!image || trap.error_code() != 0) return std::nullopt;
    CursorImage c;
    c.pointer = {image->x, image->y};
    c.hot_x = image->xhot;
    c.hot_y = image->yhot;
    c.serial = image->cursor_serial;
    // A 0×0 image or missing pixels leaves width, height and argb empty, which shown() reads as no
    // cursor.
    if (image->width > 0 && image->height > 0 && image->pixels) {
        c.width = image->width;
        c.height = image->height;
        const std::size_t n = std::size_t{c.width} * c.height;
        c.argb.resize(n);
        // Xlib hands the 32-bit pixels over as longs.
        for (std::size_t i = 0; i < n; ++i) c.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
    }
    return c;
}

}  // namespace quorl::desktop::x11
