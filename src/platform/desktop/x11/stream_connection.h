// The display connection of one streaming capture, with the extensions it uses and their event
// numbers on this connection.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "core/result.h"

#include "platform/desktop/x11/x_connection.h"

namespace quorl::desktop::x11 {

struct StreamConnection {
    XConnection conn;
    int damage_event = 0;
    int fixes_event = 0;
    int randr_event = 0;
    bool randr_monitors = false;  // RandR 1.5: the server's monitor list
    bool shm = false;
    bool xi2 = false;  // XInput 2.1: raw pointer motion on the root whatever has a grab
    int xi_opcode = 0;

    // Opens a connection and sets up its extensions; fails when Composite (0.2), Damage (1.1),
    // XFixes (2) or MIT-SHM is missing. RandR and XInput 2 are used when present.
    static Result<StreamConnection> open();

    Display* display() const { return conn.get(); }
    Window root() const { return conn.root(); }
};

}  // namespace quorl::desktop::x11
