// A window's own pixels taken on demand. With Composite the window is redirected for as long as
// it is printed, so that its pixmap holds all of its pixels also where other windows cover it;
// each print names the current pixmap (a new one after every resize or mapping) and reads it.
// Without Composite the window is read where it is on the screen.
//
// Redirecting a window that is shown fills its new pixmap with what the screen showed there,
// other windows over it included, and asks the window to repaint the parts that were covered:
// prints wait for that repaint, so that no share sends pixels of the windows that covered it.
#include "platform/desktop/legacy/x11_cursor.h"  // first: before Xlib's macros

#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/desktop/x11/atoms.h"
#include "platform/desktop/x11/pixel_reader.h"
#include "platform/desktop/x11/x11_desktop.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/desktop/x11/x_properties.h"

namespace quorl::desktop {
namespace x11 {
namespace {

// How long a window gets to repaint what its redirection exposed before it is printed as it is
// (a hung program is shared as far as it got); a window painting at 5 pictures a second or more
// has repainted by then.
constexpr auto kRepaintWait = std::chrono::milliseconds(200);

class X11WindowPrinter final : public WindowPrinter {
public:
    static Result<std::unique_ptr<WindowPrinter>> open_display(WindowPixels pixels) {
        XSetupLock setup;  // the extensions below record the connection
        auto conn = XConnection::open();
        if (!conn) return std::move(conn).take_error();
        std::unique_ptr<X11WindowPrinter> p(new X11WindowPrinter(std::move(conn).value()));
        Display* d = p->d();
        if (!p->atoms_.intern(d)) return fail("X display does not answer");
        int event_base = 0, error_base = 0, major = 0, minor = 2;
        if (XCompositeQueryExtension(d, &event_base, &error_base) && XCompositeQueryVersion(d, &major, &minor))
            p->composite_ = (major > 0 || minor >= 2) && pixels == WindowPixels::own;  // pixmaps came with 0.2
        p->reader_.set_shm(XShmQueryExtension(d));
        p->xfixes_ = query_xfixes(d);
        return std::unique_ptr<WindowPrinter>(std::move(p));
    }

    ~X11WindowPrinter() override { unredirect(); }

    bool exists(Handle window) override { return attributes(window).has_value(); }

    bool is_minimised(Handle window) override {
        if (!attributes(window)) return false;
        const Window w = static_cast<Window>(window);
        if (auto s = read_longs(d(), w, atoms_.wm_state, atoms_.wm_state); s && !s->empty() && (*s)[0] == IconicState)
            return true;
        auto states = read_longs(d(), w, atoms_.net_wm_state, XA_ATOM);
        return states && std::find(states->begin(), states->end(), atoms_.net_wm_state_hidden) != states->end();
    }

    std::optional<Size> client_size(Handle window) override {
        auto wa = attributes(window);
        if (!wa) return std::nullopt;
        return Size{static_cast<std::uint32_t>(wa->width), static_cast<std::uint32_t>(wa->height)};
    }

    std::optional<Point> client_origin(Handle window) override {
        if (!is_xid(window)) return std::nullopt;
        XErrorTrap trap(d());
        int x = 0, y = 0;
        Window child = None;
        if (!XTranslateCoordinates(d(), static_cast<Window>(window), conn_.root(), 0, 0, &x, &y, &child) ||
            trap.error_code() != 0)
            return std::nullopt;
        return Point{x, y};
    }

    Result<ImageView> print(Handle window, Size size) override {
        auto wa = attributes(window);
        if (!wa) return fail("no such window");
        if (wa->map_state != IsViewable) return fail("the window is not shown");
        const Window w = static_cast<Window>(window);
        const unsigned width = std::min<unsigned>(size.width, static_cast<unsigned>(wa->width));
        const unsigned height = std::min<unsigned>(size.height, static_cast<unsigned>(wa->height));
        if (!composite_) return on_screen(window, width, height, size);

        redirect(w);
        if (std::chrono::steady_clock::now() < repainted_by_) return fail("the window is repainting");
        Pixmap pixmap = None;
        Result<ImageView> read = fail("pixels cannot be read");
        int named = 0;
        {
            // Only the naming's error lands here (the read keeps its own); it has come in once
            // the read's answer is there.
            XErrorTrap trap(d());
            pixmap = XCompositeNameWindowPixmap(d(), w);
            // The pixmap holds the window's border too; its own area starts inside it.
            read = reader_.read(pixmap, wa->visual, wa->depth, wa->border_width, wa->border_width, width, height);
            named = trap.error_code();
        }
        if (named != 0) return fail(x_error_text(d(), named));
        // Freed without waiting for the answer (a window pixmap lives on with the window).
        XFreePixmap(d(), pixmap);
        return pad(std::move(read), size);
    }

    std::optional<CursorImage> cursor() override {
        if (!xfixes_) return std::nullopt;
        return read_cursor(d());
    }

private:
    explicit X11WindowPrinter(XConnection conn) : conn_(std::move(conn)), reader_(conn_.get()) {}

    Display* d() const { return conn_.get(); }

    std::optional<XWindowAttributes> attributes(Handle window) {
        if (!is_xid(window)) return std::nullopt;
        XWindowAttributes wa;
        XErrorTrap trap(d());
        if (!XGetWindowAttributes(d(), static_cast<Window>(window), &wa) || trap.error_code() != 0) return std::nullopt;
        return wa;
    }

    void redirect(Window w) {
        if (redirected_ == w) return;
        unredirect();
        // Errors (a window that went away meanwhile) show in the print that follows.
        XCompositeRedirectWindow(d(), w, CompositeRedirectAutomatic);
        redirected_ = w;
        repainted_by_ = std::chrono::steady_clock::now() + kRepaintWait;
    }

    void unredirect() {
        if (redirected_ == None) return;
        // Sent without waiting: should the window be gone by now, the error is dropped.
        XErrorTrap trap(d());
        XCompositeUnredirectWindow(d(), redirected_, CompositeRedirectAutomatic);
        XFlush(d());
        redirected_ = None;
    }

    // What the screen shows where the window's own area is (`width` × `height` of it): read from
    // the root window, so that a window partly off the screen gives its visible part (a read of
    // the window itself would fail), black elsewhere.
    Result<ImageView> on_screen(Handle window, unsigned width, unsigned height, Size size) {
        auto origin = client_origin(window);
        if (!origin) return fail("no such window");
        Window r = None;
        int x = 0, y = 0;
        unsigned int sw = 0, sh = 0, border = 0, depth = 0;
        {
            XErrorTrap trap(d());
            if (!XGetGeometry(d(), conn_.root(), &r, &x, &y, &sw, &sh, &border, &depth) || trap.error_code() != 0)
                return fail("the screen's size cannot be read");
        }
        const std::int64_t x0 = std::max<std::int64_t>(origin->x, 0), y0 = std::max<std::int64_t>(origin->y, 0);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{origin->x} + width, sw);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{origin->y} + height, sh);
        if (x1 <= x0 || y1 <= y0) return place(ImageView{0, 0, 0, nullptr, false}, size, 0, 0);
        const int screen = DefaultScreen(d());
        auto read = reader_.read(conn_.root(), DefaultVisual(d(), screen), DefaultDepth(d(), screen),
                                 static_cast<int>(x0), static_cast<int>(y0), static_cast<unsigned>(x1 - x0),
                                 static_cast<unsigned>(y1 - y0));
        if (!read) return read;
        return place(*read, size, static_cast<std::uint32_t>(x0 - origin->x), static_cast<std::uint32_t>(y0 - origin->y));
    }

    // A window smaller than asked for: its pixels at the top-left of a black picture.
    Result<ImageView> pad(Result<ImageView> read, Size size) {
        if (!read || (read->width == size.width && read->height == size.height)) return read;
        return place(*read, size, 0, 0);
    }

    // `got` at (x, y) of a black picture of `size`.
    ImageView place(const ImageView& got, Size size, std::uint32_t x, std::uint32_t y) {
        const std::size_t row = static_cast<std::size_t>(size.width) * 4;
        padded_.assign(row * size.height, 0);
        for (std::size_t i = 3; i < padded_.size(); i += 4) padded_[i] = 255;
        const std::uint32_t w = x < size.width ? std::min(got.width, size.width - x) : 0;
        const std::uint32_t h = y < size.height ? std::min(got.height, size.height - y) : 0;
        for (std::uint32_t r = 0; r < h; ++r)
            std::memcpy(padded_.data() + (y + r) * row + static_cast<std::size_t>(x) * 4, got.bgra + r * got.stride,
                        static_cast<std::size_t>(w) * 4);
        return ImageView{size.width, size.height, row, padded_.data(), got.alpha};
    }

    XConnection conn_;
    PixelReader reader_;
    Atoms atoms_{};
    bool composite_ = false;
    bool xfixes_ = false;
    Window redirected_ = None;
    std::chrono::steady_clock::time_point repainted_by_{};
    std::vector<std::uint8_t> padded_;
};

}  // namespace
}  // namespace x11

Result<std::unique_ptr<WindowPrinter>> open_window_printer(WindowPixels pixels) {
    return x11::X11WindowPrinter::open_display(pixels);
}

Result<CaptureExtensions> capture_extensions() {
    x11::XSetupLock setup;
    auto conn = x11::XConnection::open();
    if (!conn) return std::move(conn).take_error();
    Display* d = conn->get();
    CaptureExtensions ext;
    int event_base = 0, error_base = 0, major = 0, minor = 2;
    if (XCompositeQueryExtension(d, &event_base, &error_base) && XCompositeQueryVersion(d, &major, &minor))
        ext.composite = major > 0 || minor >= 2;
    ext.damage = XQueryExtension(d, "DAMAGE", &major, &event_base, &error_base);
    ext.shm = XShmQueryExtension(d);
    return ext;
}

}  // namespace quorl::desktop
