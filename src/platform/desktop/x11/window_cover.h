// Whether a shown window can be read straight from the screen. Reading it there costs the server
// one copy per frame; keeping it redirected into a pixmap of its own costs a copy on every paint
// of the program besides (into the pixmap, then onto the screen), so a stream redirects the window
// only while the screen does not hold all of its own pixels.
#pragma once

#include <X11/Xlib.h>

namespace quorl::desktop::x11 {

// True when `w` (shown, inside the top-level window `top`, a child of the root) must be read from
// its own pixmap: a compositing manager owns `cm_selection` (it redirects every window, and the
// screen shows its composition, not the window), a viewable window stacked above `top` overlaps
// it, or part of it lies off the screen. Also true when the server cannot be asked.
bool needs_own_pixmap(Display* d, Window root, Window w, Window top, Atom cm_selection);

}  // namespace quorl::desktop::x11
