#include "platform/shell/foreground.h"

#include <cstdint>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace quorl::shell {
namespace {

// A connection of its own (XCB: errors are values and any thread may use it), kept to one user
// at a time by this lock.
std::mutex g_conn_mu;
xcb_connection_t* g_conn = nullptr;
xcb_window_t g_root = 0;
xcb_atom_t g_active_atom = 0;

bool connect_locked() {
    if (g_conn && !xcb_connection_has_error(g_conn)) return true;
    if (g_conn) xcb_disconnect(g_conn);
    int screen_number = 0;
    g_conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(g_conn)) {
        xcb_disconnect(g_conn);
        g_conn = nullptr;
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(g_conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    g_root = it.data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(g_conn, xcb_intern_atom(g_conn, 0, sizeof name - 1, name), nullptr);
    g_active_atom = atom ? atom->atom : 0;
    std::free(atom);
    return g_active_atom != 0;
}

}  // namespace

std::uint64_t foreground_window() {
    std::lock_guard lock(g_conn_mu);
    if (!connect_locked()) return 0;
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        g_conn, xcb_get_property(g_conn, 0, g_root, g_active_atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = 0;
    if (prop && prop->type == XCB_ATOM_WINDOW && prop->format == 32 && xcb_get_property_value_length(prop) >= 4)
        window = *static_cast<xcb_window_t*>(xcb_get_property_value(prop));
    std::free(prop);
    if (!window) return 0;
    // The property may still name a window that is hidden or gone (window managers do not always
    // clear it, and a later window may reuse the id): only a window on screen is in front.
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(g_conn, xcb_get_window_attributes(g_conn, window), nullptr);
    bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    return viewable ? window : 0;
}

void init_x_threads() { XInitThreads(); }

std::uint64_t x11_window_id(GtkWidget* toplevel) {
    GdkWindow* gdk = gtk_widget_get_window(toplevel);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return gdk_x11_window_get_xid(gdk);
}

std::uint32_t x11_server_time(GtkWidget* toplevel) {
    GdkWindow* gdk = gtk_widget_get_window(toplevel);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return gdk_x11_get_server_time(gdk);
}

struct ForegroundWatch::State {
    std::function<void()> on_change;
    GdkWindow* root = nullptr;
    Atom active = None;

    static GdkFilterReturn filter(GdkXEvent* xev, GdkEvent*, gpointer data) {
        auto* s = static_cast<State*>(data);
        auto* e = static_cast<XEvent*>(xev);
        if (e->type == PropertyNotify && e->xproperty.atom == s->active && s->on_change) s->on_change();
        return GDK_FILTER_CONTINUE;
    }
};

ForegroundWatch::ForegroundWatch(std::function<void()> on_change) : state_(std::make_unique<State>()) {
    state_->on_change = std::move(on_change);
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    state_->active = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
    state_->root = gdk_get_default_root_window();
    gdk_window_set_events(state_->root,
                          static_cast<GdkEventMask>(gdk_window_get_events(state_->root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(state_->root, &State::filter, state_.get());
}

ForegroundWatch::~ForegroundWatch() {
    if (state_->root) gdk_window_remove_filter(state_->root, &State::filter, state_.get());
}

}  // namespace quorl::shell
