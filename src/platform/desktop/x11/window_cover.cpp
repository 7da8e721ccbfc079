/*
 * Decides whether a window must be read from its own pixmap rather than from the screen. The
 * answer is true when a compositing manager owns the selection, when any request fails, when the
 * window reaches past the root, or when a viewable InputOutput child of the root stacked above
 * `top` overlaps it. Every doubtful case answers true.
 */
#include "platform/desktop/x11/x_connection.h"  // first: before Xlib's macros

#include "platform/desktop/x11/window_cover.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

struct Box {
    long x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
    // Half-open boxes: [0,10) and [10,20) touch but do not overlap.
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

}  // namespace

bool needs_own_pixmap(Display* d, Window root, Window w, Window top, Atom cm_selection) {
    XErrorTrap trap(d);
    if (cm_selection != None && XGetSelectionOwner(d, cm_selection) != None) return true;

    XWindowAttributes wa, ra;
    int x = 0, y = 0;
    Window child = None;
    if (!XGetWindowAttributes(d, w, &wa) || !XGetWindowAttributes(d, root, &ra) ||
        !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child) || trap.error_code() != 0)
        return true;
    const Box own{x, y, static_cast<long>(x) + wa.width, static_cast<long>(y) + wa.height};
    // A window at x = −5, or one that extends past the root's size, is partly off screen.
    if (own.x0 < 0 || own.y0 < 0 || own.x1 > ra.width || own.y1 > ra.height) return true;

    Window root_back = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root_back, &parent, &children, &n)) return true;
    XPtr<Window> owned(children);
    // Children come bottom to top: what lies above `top` is what may cover the window.
    unsigned int i = 0;
    while (i < n && children[i] != top) ++i;
    // When `top` is not a child of the root, its stacking place is unknown.
    if (i == n) return true;
    for (++i; i < n; ++i) {
        XWindowAttributes ca;
        if (!XGetWindowAttributes(d, children[i], &ca) || trap.error_code() != 0) return true;
        // Windows that are unmapped or InputOnly draw nothing, so they cannot cover.
        if (ca.map_state != IsViewable || ca.c_class != InputOutput) continue;
        // The border is counted on both sides: width 100 with border 2 gives 104.
        const long outer_w = static_cast<long>(ca.width) + 2L * ca.border_width;
        const long outer_h = static_cast<long>(ca.height) + 2L * ca.border_width;
        if (own.overlaps({ca.x, ca.y, ca.x + outer_w, ca.y + outer_h})) return true;
    }
    return false;
}

}  // namespace quorl::desktop::x11
