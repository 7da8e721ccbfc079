/*
 * Carries out X11 requests that Qt lacks, on Qt's own XCB connection: a window's fill colour
 * before drawing, and a window-manager move from a held press. It also opens a separate connection
 * with its screen's root window and interns atoms. Functions on Qt's connection do nothing, or
 * return false, when Qt has no X11 connection or the window id is 0.
 */
#include "platform/shell/x11_window.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quorl::shell {
namespace {

xcb_connection_t* qt_connection() {
    // Null without an application object or when Qt runs on a platform other than X11.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

void XcbDisconnect::operator()(xcb_connection_t* c) const { xcb_disconnect(c); }

std::optional<OwnXConnection> open_x_connection() {
    int screen_number = 0;
    XcbConnection conn(xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(conn.get())) return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    // Steps the roots iterator to the screen the display named: screen_number 1 takes one step; a
    // number past the last screen yields none.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::nullopt;
    const xcb_window_t root = it.data->root;
    return OwnXConnection{std::move(conn), screen_number, root};
}

std::uint32_t intern_x_atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    // A missing reply gives None; freeing a null reply does nothing.
    xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

void set_x_background(std::uint64_t window, Rgba color) {
    xcb_connection_t* c = qt_connection();
    if (!c || !window) return;
    // The visual of Qt's top-level windows is TrueColor with 8 bits a channel.
    const std::uint32_t pixel = (std::uint32_t(color.r) << 16) | (std::uint32_t(color.g) << 8) | color.b;
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(c);
}

bool begin_x_move(std::uint64_t window, int root_x, int root_y) {
    xcb_connection_t* c = qt_connection();
    if (!c || !window) return false;
    const xcb_atom_t moveresize = intern_x_atom(c, "_NET_WM_MOVERESIZE");
    if (moveresize == XCB_ATOM_NONE) return false;
    // Uses the first screen's root of Qt's connection.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The press's implicit grab would keep the pointer from the window manager.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window);
    ev.type = moveresize;
    ev.data.data32[0] = static_cast<std::uint32_t>(root_x);
    ev.data.data32[1] = static_cast<std::uint32_t>(root_y);
    ev.data.data32[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    ev.data.data32[3] = 1;  // the primary button
    ev.data.data32[4] = 1;  // asked by an ordinary application
    // Only a client listening for substructure redirect on the root, the window manager, gets the
    // message.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

}  // namespace quorl::shell
