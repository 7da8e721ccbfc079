// What the polling capture back ends ask of the desktop. They serve when the streaming back end
// cannot (asked for with QUORL_SHARE_LEGACY, or a display without Composite, Damage or MIT-SHM):
// a monitor's pixels read again and again at a fixed place, a window's own pixels on demand, and
// the mouse cursor, which they draw into the picture themselves.
//
// Each object is one connection to the display, used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/result.h"
#include "platform/desktop/desktop.h"

namespace quorl::desktop {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// The mouse cursor as the display shows it at the moment of the query.
struct CursorImage {
    Point pointer;             // where the pointer (the cursor's hot spot) is on the desktop
    std::uint32_t hot_x = 0;   // the hot spot inside the image
    std::uint32_t hot_y = 0;
    std::uint32_t width = 0;   // 0 × 0: no cursor is shown
    std::uint32_t height = 0;
    std::uint64_t serial = 0;  // changes whenever the cursor's shape changes
    // width × height pixels, top-down rows, 0xAARRGGBB with premultiplied alpha.
    std::vector<std::uint32_t> argb;

    bool shown() const { return width > 0 && height > 0 && argb.size() >= std::size_t{width} * height; }
};

// The display extensions the streaming back end is built on.
struct CaptureExtensions {
    bool composite = false;  // window pixmaps (0.2 or later)
    bool damage = false;
    bool shm = false;  // MIT-SHM
};

// Asks the display ($DISPLAY) which of them it offers.
Result<CaptureExtensions> capture_extensions();

// One monitor, read at the place it had when it was opened.
class ScreenPoller {
public:
    virtual ~ScreenPoller() = default;

    // Where the monitor with this id (the RandR monitor's name atom) lies now; nothing when no
    // active monitor has it. Fails when the display cannot tell.
    virtual Result<std::optional<Rect>> monitor_area(Handle monitor) = 0;

    // Starts reading `area` of the screen. Fails when the area does not lie on the screen.
    virtual Status open(Rect area) = 0;

    // The opened area's pixels as they are now; the view stays valid until the next grab, open
    // or close. Fails when nothing is open, when the server refuses the read, and after the
    // screen's configuration has changed since the area was looked up (the monitor may lie
    // elsewhere by now): look it up and open it again.
    virtual Result<ImageView> grab() = 0;

    virtual void close() = 0;

    // The cursor now; nothing when the display cannot show it to us.
    virtual std::optional<CursorImage> cursor() = 0;
};

Result<std::unique_ptr<ScreenPoller>> open_screen_poller();

// One window's own pixels, taken when asked.
class WindowPrinter {
public:
    virtual ~WindowPrinter() = default;

    // False once the window has been destroyed.
    virtual bool exists(Handle window) = 0;

    // True when the window is minimised; false for a window that does not exist.
    virtual bool is_minimised(Handle window) = 0;

    // The size of the window's own area; nothing when the window does not exist.
    virtual std::optional<Size> client_size(Handle window) = 0;

    // Where the window's own area's top-left pixel is on the desktop.
    virtual std::optional<Point> client_origin(Handle window) = 0;

    // `size` pixels from the top-left of the window's own area, black where the window is
    // smaller: its own pixels from its Composite pixmap when the display has Composite (the
    // window stays redirected while this object prints it), else what the screen shows there
    // (black where the window lies off the screen). Fails for a window that is not shown, and,
    // with Composite, for up to 200 ms after the window's first print while it repaints what
    // other windows covered. The view stays valid until the next print.
    virtual Result<ImageView> print(Handle window, Size size) = 0;

    // The cursor now; nothing when the display cannot show it to us.
    virtual std::optional<CursorImage> cursor() = 0;
};

// Where a printed window's pixels come from.
enum class WindowPixels {
    own,        // its own pixels when the display has Composite, else as on the screen
    on_screen,  // what the screen shows there (as on a display without Composite)
};

Result<std::unique_ptr<WindowPrinter>> open_window_printer(WindowPixels pixels = WindowPixels::own);

}  // namespace quorl::desktop
