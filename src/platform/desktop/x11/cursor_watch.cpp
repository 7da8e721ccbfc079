/*
 * Keeps the cursor picture current and reports pointer activity for a streaming connection. start
 * selects XFixes cursor-shape events and, when XInput 2 is present, raw-motion events on the root,
 * then fetches the picture. handle fetches again on a shape event, and position asks the server
 * for the pointer when called. start must run first, or handle never sees these events.
 */
#include "platform/desktop/x11/cursor_watch.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {

CursorWatch::CursorWatch(const StreamConnection& c)
    : d_(c.display()), root_(c.root()), fixes_event_(c.fixes_event), xi2_(c.xi2), xi_opcode_(c.xi_opcode) {}

void CursorWatch::start() {
    XErrorTrap trap(d_);
    XFixesSelectCursorInput(d_, root_, XFixesDisplayCursorNotifyMask);
    if (xi2_) {
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawMotion);
        XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        XISelectEvents(d_, root_, &selection, 1);
    }
    trap.sync();  // without them the frames simply show the cursor less often
    fetch();
}

bool CursorWatch::handle(const XEvent& e) {
    if (e.type == fixes_event_ + XFixesCursorNotify) {
        fetch();
        return true;
    }
    // The raw event's data (device deltas) is not needed: the position is asked when drawing.
    return xi2_ && e.type == GenericEvent && e.xcookie.extension == xi_opcode_ && e.xcookie.evtype == XI_RawMotion;
}

std::optional<std::pair<int, int>> CursorWatch::position(Window w) {
    Window root = None, child = None;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XErrorTrap trap(d_);
    // XQueryPointer returns False when the pointer is on a different screen from w; the trap
    // catches a window that no longer exists.
    if (!XQueryPointer(d_, w, &root, &child, &root_x, &root_y, &x, &y, &mask) || trap.error_code() != 0)
        return std::nullopt;
    return std::pair{x, y};
}

void CursorWatch::fetch() {
    XErrorTrap trap(d_);
    XPtr<XFixesCursorImage> got(XFixesGetCursorImage(d_));
    // Cleared first, so a failed fetch leaves an empty picture rather than the previous shape.
    image_ = {};
    if (!got || trap.error_code() != 0) return;
    image_.width = got->width;
    image_.height = got->height;
    image_.xhot = got->xhot;
    image_.yhot = got->yhot;
    image_.serial = got->cursor_serial;
    // A 24 by 24 cursor, for example, gives 576 pixels.
    const std::size_t n = static_cast<std::size_t>(got->width) * got->height;
    image_.argb.resize(n);
    // Xlib hands the 32-bit pixels over in longs (sign-extended on 64-bit systems).
    for (std::size_t i = 0; i < n; ++i) image_.argb[i] = static_cast<std::uint32_t>(got->pixels[i]);
}

}  // namespace quorl::desktop::x11
