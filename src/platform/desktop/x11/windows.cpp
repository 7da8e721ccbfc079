// Top-level windows as the window manager manages them (EWMH and ICCCM properties).
#include "platform/desktop/x11/x11_desktop.h"  // first: before Xlib's macros

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <limits>

#include "platform/desktop/x11/x_properties.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

// Each byte below 0x80 is copied as is. A higher byte is a Latin-1 code point of at most 0xFF, so
// it becomes exactly two UTF-8 bytes: 0xC0 with its top two bits, then 0x80 with its low six. For
// example 0xE9 gives 0xC3 0xA9. The output is never shorter than the input, hence the reserve.
std::string latin1_to_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Windows without a window manager: the mapped children of the root, topmost first.
std::vector<Handle> root_children(Display* d, Window root) {
    // A child may vanish between the query and its attributes. The trap keeps that error from
    // reaching the default handler, and the failed XGetWindowAttributes makes the loop skip the
    // child.
    XErrorTrap trap(d);
    Window r = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &r, &parent, &children, &n)) return {};
    XPtr<Window> owned(children);
    std::vector<Handle> out;
    // XQueryTree lists children bottom to top, so walking i down from n gives topmost first. `i--
    // > 0` stops after index 0 without the unsigned count wrapping.
    for (unsigned int i = n; i-- > 0;) {
        XWindowAttributes wa;
        // Override-redirect windows are not managed by a window manager and are skipped, as are
        // InputOnly windows, which have no pixels.
        if (!XGetWindowAttributes(d, children[i], &wa) || wa.override_redirect || wa.c_class != InputOutput)
            continue;
        out.push_back(children[i]);
    }
    return out;
}

}  // namespace

std::vector<Handle> X11Desktop::windows() {
    // When the root has no readable _NET_CLIENT_LIST_STACKING, the root's own children are listed
    // instead.
    auto stacking = read_longs(d(), conn_.root(), atoms_.net_client_list_stacking, XA_WINDOW);
    if (!stacking) return root_children(d(), conn_.root());
    // The window manager lists them from the bottom.
    return std::vector<Handle>(stacking->rbegin(), stacking->rend());
}

bool X11Desktop::minimised(Window w) {
    // Either signal is enough: ICCCM WM_STATE whose first value is IconicState, or EWMH
    // _NET_WM_STATE containing _NET_WM_STATE_HIDDEN.
    if (auto s = read_longs(d(), w, atoms_.wm_state, atoms_.wm_state); s && !s->empty() && (*s)[0] == IconicState)
        return true;
    auto states = read_longs(d(), w, atoms_.net_wm_state, XA_ATOM);
    return states && std::find(states->begin(), states->end(), atoms_.net_wm_state_hidden) != states->end();
}

bool X11Desktop::tool_window(Window w) {
    auto types = read_longs(d(), w, atoms_.net_wm_window_type, XA_ATOM);
    // No type property, or a list holding only unknown types, means the window is not a tool
    // window.
    if (!types) return false;
    // The list is in order of preference; the first standard type decides.
    for (unsigned long t : *types)
        if (atoms_.is_known_type(t)) return atoms_.is_tool_type(t);
    return false;
}

std::uint32_t X11Desktop::window_pid(Window w) {
    // _NET_WM_PID is used only when it lies in 1..UINT32_MAX. Zero, or a value too large for 32
    // bits, falls through to XRes.
    if (auto v = read_longs(d(), w, atoms_.net_wm_pid, XA_CARDINAL);
        v && !v->empty() && (*v)[0] > 0 && (*v)[0] <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>((*v)[0]);
    // has_xres_ is set in open() only for XRes 1.2 or later, the version that brought client ids.
    if (!has_xres_) return 0;
    // The server knows the process of a local client even when the window does not say.
    XErrorTrap trap(d());
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::uint32_t pid = 0;
    // Asks for the PID of the client that owns `w`. If several PID values come back, the last
    // positive one wins. On any failure pid stays 0.
    if (XResQueryClientIds(d(), 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
            pid_t p = XResGetClientPid(&values[i]);
            if (p > 0) pid = static_cast<std::uint32_t>(p);
        }
        XResClientIdsDestroy(count, values);
    }
    return pid;
}

std::optional<Rect> X11Desktop::frame_rect(Window w) {
    // The window manager's frame is the ancestor that is a child of the root.
    XErrorTrap trap(d());
    // Climbs at most 16 levels. If the root is not reached by then, the geometry of the 16th
    // ancestor is used.
    Window cur = w;
    for (int depth = 0; depth < 16; ++depth) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d(), cur, &root, &parent, &children, &n)) return std::nullopt;
        XPtr<Window> owned(children);
        if (parent == None || parent == root) break;
        cur = parent;
    }
    Window root = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // Because `cur`'s parent is the root, x and y are the frame's outer corner on the screen. The
    // border counts on both sides: an 800x600 frame with border 1 gives 802x602.
    if (!XGetGeometry(d(), cur, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    return Rect{x, y, width + 2 * border, height + 2 * border};
}

std::optional<WindowState> X11Desktop::window_state(Handle handle) {
    if (!is_xid(handle)) return std::nullopt;
    const Window w = static_cast<Window>(handle);
    XWindowAttributes wa;
    {
        XErrorTrap trap(d());
        if (!XGetWindowAttributes(d(), w, &wa) || trap.error_code() != 0) return std::nullopt;
    }
    WindowState s;
    s.minimised = minimised(w);
    // IsUnviewable, meaning mapped under an unmapped ancestor, counts as visible, and so does a
    // minimised window even when unmapped.
    s.visible = s.minimised || wa.map_state != IsUnmapped;
    {
        XErrorTrap trap(d());
        Window owner = None;
        // `child` is true whenever WM_TRANSIENT_FOR is set. The trap keeps a vanished window's
        // error away from the default handler.
        s.child = XGetTransientForHint(d(), w, &owner) != 0;
    }
    s.tool = tool_window(w);
    s.client = {static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height)};
    auto frame = frame_rect(w);
    // Any missing part of the state makes the whole state unavailable rather than partial.
    if (!frame) return std::nullopt;  // vanished meanwhile
    s.frame = *frame;
    s.pid = window_pid(w);
    return s;
}

std::string X11Desktop::window_title(Handle handle) {
    if (!is_xid(handle)) return {};
    const Window w = static_cast<Window>(handle);
    // _NET_WM_NAME wins only when it is UTF8_STRING and non-empty. Otherwise WM_NAME is read by
    // its type: STRING is converted from Latin-1, UTF8_STRING is taken as is, COMPOUND_TEXT goes
    // through Xlib, and any other type gives an empty title.
    if (auto net = read_bytes(d(), w, atoms_.net_wm_name); net && net->type == atoms_.utf8_string && !net->bytes.empty())
        return net->bytes;
    auto legacy = read_bytes(d(), w, XA_WM_NAME);
    if (!legacy) return {};
    if (legacy->type == XA_STRING) return latin1_to_utf8(legacy->bytes);
    if (legacy->type == atoms_.utf8_string) return legacy->bytes;
    if (legacy->type != atoms_.compound_text) return {};
    XTextProperty prop{reinterpret_cast<unsigned char*>(legacy->bytes.data()), legacy->type, 8,
                       static_cast<unsigned long>(legacy->bytes.size())};
    char** list = nullptr;
    int count = 0;
    // A negative result is a failure. A positive result counts characters that could not be
    // converted but still yields a list. The list items are joined with no separator.
    if (Xutf8TextPropertyToTextList(d(), &prop, &list, &count) < Success || !list) return {};
    std::string out;
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
    return out;
}

bool X11Desktop::is_minimised(Handle handle) { return is_xid(handle) && minimised(static_cast<Window>(handle)); }

std::optional<Size> X11Desktop::client_size(Handle handle) {
    if (!is_xid(handle)) return std::nullopt;
    XErrorTrap trap(d());
    XWindowAttributes wa;
    // The inner size, without the border. It is nullopt once the window is gone.
    if (!XGetWindowAttributes(d(), static_cast<Window>(handle), &wa) || trap.error_code() != 0) return std::nullopt;
    return Size{static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height)};
}

}  // namespace quorl::desktop::x11
