/*
 * Interns a fixed list of atom names in a single XInternAtoms call and copies the answers into the
 * Atoms fields, then sorts window type atoms into known and tool types. The answers are matched to
 * fields by position, so the names table and the field list in intern must stay in the same order.
 */
#include "platform/desktop/x11/atoms.h"

#include <array>

namespace quorl::desktop::x11 {
namespace {

constexpr std::array<const char*, 23> kNames = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "_NET_WM_PID",
    "WM_STATE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

}  // namespace

bool Atoms::intern(Display* d) {
    std::array<Atom, kNames.size()> got{};
    // only_if_exists is False, so the server creates any atom it lacks; on a zero status the
    // function returns before copying, leaving every field untouched.
    if (!XInternAtoms(d, const_cast<char**>(kNames.data()), static_cast<int>(kNames.size()), False, got.data()))
        return false;
    Atom* fields[] = {&net_client_list_stacking, &net_wm_name,      &utf8_string,       &compound_text,
                      &net_wm_pid,               &wm_state,         &net_wm_state,      &net_wm_state_hidden,
                      &net_wm_window_type,       &type_normal,      &type_dialog,       &type_utility,
                      &type_toolbar,             &type_dock,        &type_menu,         &type_dropdown_menu,
                      &type_popup_menu,          &type_splash,      &type_desktop,      &type_tooltip,
                      &type_notification,        &type_combo,       &type_dnd};
    // Catches a field added or removed without its name, or the reverse, but not two entries
    // swapped.
    static_assert(sizeof fields / sizeof fields[0] == kNames.size());
    for (std::size_t i = 0; i < kNames.size(); ++i) *fields[i] = got[i];
    return true;
}

bool Atoms::is_known_type(Atom t) const {
    // Normal and dialog count as known but never as tool types; an atom outside all fourteen type
    // fields is neither.
    return t == type_normal || t == type_dialog || is_tool_type(t);
}

bool Atoms::is_tool_type(Atom t) const {
    return t == type_utility || t == type_toolbar || t == type_dock || t == type_menu || t == type_dropdown_menu ||
           t == type_popup_menu || t == type_splash || t == type_desktop || t == type_tooltip ||
           t == type_notification || t == type_combo || t == type_dnd;
}

}  // namespace quorl::desktop::x11
