// A real X client for desktop tests: one solid-colour top-level window that the test process
// does not own. It paints its colour itself on every Expose (background None, as toolkits do), so
// a capture only sees the colour when the window really repainted.
//
//   desktop_test_window --title TEXT --color RRGGBB [--outer WxH | --client WxH] [--at X,Y]
//                       [--type normal|utility|toolbar|dock|menu|splash|desktop]
//                       [--transient-for XID] [--minimise] [--no-title]
//                       [--wm-name TEXT] [--no-pid] [--paint-delay MS]
//
// --wm-name sets only the legacy Latin-1 title (WM_NAME of type STRING, TEXT given in UTF-8);
// --no-pid leaves _NET_WM_PID out; --paint-delay makes the window answer exposures only after
// MS milliseconds once it is up (a slow program).
//
// --outer sizes the window so that the frame around it (as the window manager reports it) has
// that size. Prints "ready <window id>" on stdout when the window is mapped (or minimised) and
// painted, then runs until its standard input is closed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string title;
    bool no_title = false;
    unsigned long color = 0x808080;
    bool outer = false;
    unsigned width = 200, height = 150;
    bool placed = false;
    int x = 0, y = 0;
    std::string type;
    Window transient_for = 0;
    bool minimise = false;
    std::string wm_name;
    bool no_pid = false;
    int paint_delay_ms = 0;
};

// UTF-8 to Latin-1 for the characters Latin-1 has.
std::string to_latin1(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) out += static_cast<char>(c);
        else if ((c & 0xE0) == 0xC0 && i + 1 < s.size())
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
    }
    return out;
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "desktop_test_window: %s\n", why);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (a == "--title") o.title = next();
        else if (a == "--no-title") o.no_title = true;
        else if (a == "--color") o.color = std::strtoul(next().c_str(), nullptr, 16);
        else if (a == "--outer" || a == "--client") {
            o.outer = a == "--outer";
            if (std::sscanf(next().c_str(), "%ux%u", &o.width, &o.height) != 2) usage("bad size");
        } else if (a == "--at") {
            if (std::sscanf(next().c_str(), "%d,%d", &o.x, &o.y) != 2) usage("bad position");
            o.placed = true;
        } else if (a == "--type") o.type = next();
        else if (a == "--transient-for") o.transient_for = std::strtoul(next().c_str(), nullptr, 0);
        else if (a == "--minimise") o.minimise = true;
        else if (a == "--wm-name") o.wm_name = next();
        else if (a == "--no-pid") o.no_pid = true;
        else if (a == "--paint-delay") o.paint_delay_ms = std::atoi(next().c_str());
        else usage("unknown option");
    }
    return o;
}

std::vector<long> cardinals(Display* d, Window w, Atom prop) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, prop, 0, 64, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        if (format == 32)
            for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<long*>(data)[i]);
        XFree(data);
    }
    return out;
}

using Clock = std::chrono::steady_clock;

// Handles events until `done` holds or the time runs out; repaints on every Expose.
template <class Done>
bool pump(Display* d, Window w, GC gc, Done done, int timeout_ms = 5000) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == Expose && e.xexpose.window == w)
                XFillRectangle(d, w, gc, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        }
        if (done()) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        XFlush(d);
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    Display* d = XOpenDisplay(nullptr);
    if (!d) usage("no display");
    const Window root = DefaultRootWindow(d);

    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // the server never paints for us
    attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask;
    Window w = XCreateWindow(d, root, o.x, o.y, o.width, o.height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixmap | CWEventMask, &attrs);

    XSizeHints hints{};
    hints.flags = USSize | (o.placed ? USPosition : 0);
    hints.x = o.x;
    hints.y = o.y;
    hints.width = static_cast<int>(o.width);
    hints.height = static_cast<int>(o.height);
    XSetWMNormalHints(d, w, &hints);
    if (!o.wm_name.empty()) {
        std::string latin1 = to_latin1(o.wm_name);
        XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    } else if (!o.no_title) {
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(o.title.data()), static_cast<int>(o.title.size()));
    }
    long pid = getpid();
    if (!o.no_pid)
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    if (!o.type.empty()) {
        std::string name = "_NET_WM_WINDOW_TYPE_";
        for (char c : o.type) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Atom t = XInternAtom(d, name.c_str(), False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
    }
    if (o.transient_for) XSetTransientForHint(d, w, o.transient_for);
    XClassHint cls{const_cast<char*>("desktop_test_window"), const_cast<char*>("DesktopTestWindow")};
    XSetClassHint(d, w, &cls);

    XGCValues gv{};
    gv.foreground = o.color;
    GC gc = XCreateGC(d, w, GCForeground, &gv);

    bool mapped = false;
    XMapWindow(d, w);
    if (!pump(d, w, gc, [&] {
            XWindowAttributes wa;
            mapped = XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable;
            return mapped;
        }))
        usage("window was not mapped");

    const Atom extents_atom = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (o.outer) {
        std::vector<long> ext;
        pump(d, w, gc, [&] { return (ext = cardinals(d, w, extents_atom)).size() == 4; }, 2000);
        if (ext.size() != 4) ext = {0, 0, 0, 0};
        long cw = static_cast<long>(o.width) - ext[0] - ext[1];
        long ch = static_cast<long>(o.height) - ext[2] - ext[3];
        if (cw < 1 || ch < 1) usage("frame larger than the outer size");
        XResizeWindow(d, w, static_cast<unsigned>(cw), static_cast<unsigned>(ch));
        if (!pump(d, w, gc, [&] {
                XWindowAttributes wa;
                return XGetWindowAttributes(d, w, &wa) && wa.width == cw && wa.height == ch;
            }))
            usage("window manager refused the size");
    }
    XWindowAttributes wa;
    XGetWindowAttributes(d, w, &wa);
    XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height));
    XSync(d, False);

    if (o.minimise) {
        XIconifyWindow(d, w, DefaultScreen(d));
        const Atom wm_state = XInternAtom(d, "WM_STATE", False);
        if (!pump(d, w, gc, [&] {
                auto s = cardinals(d, w, wm_state);
                return !s.empty() && s[0] == IconicState;
            }))
            usage("window was not minimised");
    }
    // Let the window manager settle (focus, stacking) before the test looks.
    pump(d, w, gc, [] { return false; }, 100);
    std::printf("ready %lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);

    // Serve exposures until the test closes our standard input.
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != Expose || e.xexpose.window != w) continue;
            if (o.paint_delay_ms > 0) usleep(static_cast<useconds_t>(o.paint_delay_ms) * 1000);
            XFillRectangle(d, w, gc, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
        }
        XFlush(d);
        pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) break;
        if (p[1].revents) {
            char buf[64];
            if (read(0, buf, sizeof buf) <= 0) break;
        }
    }
    XFreeGC(d, gc);
    XCloseDisplay(d);
    return 0;
}
