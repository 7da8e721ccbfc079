#include "platform/shell/foreground.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/shell/x11_window.h"

namespace quorl::shell {
namespace {

// A connection of its own, kept to one user at a time by this lock. Never destroyed: the
// program's detached threads may still ask while the process exits.
std::mutex g_conn_mu;
XcbConnection& g_conn = *new XcbConnection;
xcb_window_t g_root = 0;
xcb_atom_t g_active_atom = 0;

bool connect_locked() {
    if (g_conn && !xcb_connection_has_error(g_conn.get())) return true;
    g_conn.reset();
    auto display = open_x_connection();
    if (!display) return false;
    g_conn = std::move(display->conn);
    g_root = display->root;
    g_active_atom = intern_x_atom(g_conn.get(), "_NET_ACTIVE_WINDOW");
    return g_active_atom != XCB_ATOM_NONE;
}

}  // namespace

std::uint64_t foreground_window() {
    std::lock_guard lock(g_conn_mu);
    if (!connect_locked()) return 0;
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        g_conn.get(), xcb_get_property(g_conn.get(), 0, g_root, g_active_atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = 0;
    if (prop && prop->type == XCB_ATOM_WINDOW && prop->format == 32 && xcb_get_property_value_length(prop) >= 4)
        window = *static_cast<xcb_window_t*>(xcb_get_property_value(prop));
    std::free(prop);
    if (!window) return 0;
    // The property may still name a window that is hidden or gone (window managers do not always
    // clear it, and a later window may reuse the id): only a window on screen is in front.
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(g_conn.get(), xcb_get_window_attributes(g_conn.get(), window), nullptr);
    bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    return viewable ? window : 0;
}

// A connection of its own that listens to the root window's property changes; the main loop
// reads it when it has something.
struct ForegroundWatch::State {
    std::function<void()> on_change;
    XcbConnection conn;
    xcb_atom_t active = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    void read() {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn.get())) {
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
    auto display = open_x_connection();
    if (!display) return;
    xcb_connection_t* conn = display->conn.get();
    state_->active = intern_x_atom(conn, "_NET_ACTIVE_WINDOW");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn, display->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn);
    state_->conn = std::move(display->conn);
    state_->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn), QSocketNotifier::Read);
    State* s = state_.get();
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(), [s] { s->read(); });
}

ForegroundWatch::~ForegroundWatch() {
    // The notifier watches the connection's descriptor: it goes first.
    state_->notifier.reset();
}

}  // namespace quorl::shell
