// The mouse cursor of an X display through XFixes, for the polling capture back ends.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "platform/desktop/legacy_capture.h"

#include <X11/Xlib.h>

#include <optional>

namespace quorl::desktop::x11 {

// Whether the connection may read cursor images: asked once when the connection is set up (the
// extension records the connection then, under XSetupLock).
bool query_xfixes(Display* d);

// The cursor as the server shows it now (one round trip); nothing when the server does not answer.
std::optional<CursorImage> read_cursor(Display* d);

}  // namespace quorl::desktop::x11
