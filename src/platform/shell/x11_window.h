// X11 details of the shell's windows that Qt does not offer, done on Qt's own connection to the
// X server, and the shell's own connections for watching the desktop (internal to the shell).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/shell/shell.h"

struct xcb_connection_t;

namespace quorl::shell {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const;
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// A connection of the shell's own to the display (XCB: errors are values and any thread may use
// it), with its screen's number and root window: for watching the desktop beside Qt's
// connection. None when the display cannot be opened.
struct OwnXConnection {
    XcbConnection conn;
    int screen = 0;
    std::uint32_t root = 0;
};
std::optional<OwnXConnection> open_x_connection();

// The atom named `name` on the connection; 0 (None) when the server does not answer.
std::uint32_t intern_x_atom(xcb_connection_t* c, const char* name);

// The colour the X server fills the window with before the program has drawn anything, so that
// a window being mapped never shows black or what was under it.
void set_x_background(std::uint64_t window, Rgba color);

// Asks the window manager to move the window with the pointer, from the point where the still
// held primary button was pressed (root coordinates, physical pixels): the window follows the
// pointer from there, as a title bar does, however far the pointer has moved since.
bool begin_x_move(std::uint64_t window, int root_x, int root_y);

}  // namespace quorl::shell
