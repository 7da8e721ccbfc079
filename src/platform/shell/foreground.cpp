#include "platform/shell/foreground.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdint>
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

// A new connection to the display, with its screen's root window and the _NET_ACTIVE_WINDOW atom
// (0 when the server has none); no connection when the display cannot be opened.
struct Connection {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t active = 0;
};

Connection open_display() {
    Connection d;
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return d;
    }
    d.conn = conn;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    d.root = it.data->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof name - 1, name), nullptr);
    d.active = atom ? atom->atom : 0;
    std::free(atom);
    return d;
}

bool connect_locked() {
    if (g_conn && !xcb_connection_has_error(g_conn)) return true;
    if (g_conn) xcb_disconnect(g_conn);
    const Connection d = open_display();
    g_conn = d.conn;
    g_root = d.root;
    g_active_atom = d.active;
    return g_conn && g_active_atom != 0;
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

// A connection of its own that listens to the root window's property changes; the main loop
// reads it when it has something.
struct ForegroundWatch::State {
    std::function<void()> on_change;
    xcb_connection_t* conn = nullptr;
    xcb_atom_t active = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    void read() {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == active)
                changed = true;
            std::free(e);
        }
        if (changed && on_change) on_change();
    }
};

ForegroundWatch::ForegroundWatch(std::function<void()> on_change) : state_(std::make_unique<State>()) {
    state_->on_change = std::move(on_change);
    const Connection d = open_display();
    if (!d.conn) return;
    state_->conn = d.conn;
    state_->active = d.active;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(d.conn, d.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(d.conn);
    state_->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d.conn), QSocketNotifier::Read);
    State* s = state_.get();
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(), [s] { s->read(); });
}

ForegroundWatch::~ForegroundWatch() {
    state_->notifier.reset();
    if (state_->conn) xcb_disconnect(state_->conn);
}

}  // namespace quorl::shell
