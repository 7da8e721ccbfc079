#include "platform/shell/foreground.h"

#include <cstdint>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <mutex>

namespace quorl::shell {
namespace {

// A connection of its own, so that any thread may ask (Xlib is initialised for threads at
// start-up; this lock keeps the connection to one user at a time).
std::mutex g_display_mu;
Display* g_display = nullptr;

}  // namespace

std::uint64_t foreground_window() {
    std::lock_guard lock(g_display_mu);
    if (!g_display) g_display = XOpenDisplay(nullptr);
    if (!g_display) return 0;
    Atom active = XInternAtom(g_display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint64_t result = 0;
    if (XGetWindowProperty(g_display, DefaultRootWindow(g_display), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data) {
        result = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return result;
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
