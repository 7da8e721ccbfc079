// The atoms the desktop layer reads, interned in one round trip per connection.
#pragma once

#include <X11/Xlib.h>

namespace quorl::desktop::x11 {

struct Atoms {
    Atom net_client_list_stacking;
    Atom net_wm_name;
    Atom utf8_string;
    Atom compound_text;
    Atom net_wm_pid;
    Atom wm_state;
    Atom net_wm_state;
    Atom net_wm_state_hidden;
    Atom net_wm_window_type;
    // The window types, in the order of the tool flags table in atoms.cpp.
    Atom type_normal;
    Atom type_dialog;
    Atom type_utility;
    Atom type_toolbar;
    Atom type_dock;
    Atom type_menu;
    Atom type_dropdown_menu;
    Atom type_popup_menu;
    Atom type_splash;
    Atom type_desktop;
    Atom type_tooltip;
    Atom type_notification;
    Atom type_combo;
    Atom type_dnd;

    // Interns every atom; false when the server cannot be asked.
    bool intern(Display* d);

    // For a window type atom: whether it is a standard type at all, and whether it is one that is
    // not an application's own window (tool, panel, menu, splash, desktop).
    bool is_known_type(Atom type) const;
    bool is_tool_type(Atom type) const;
};

}  // namespace quorl::desktop::x11
