// The desktop facility: the monitors and top-level windows of the user's desktop and their
// pixels. On Linux this is the X11 display: RandR monitors, the window manager's client list,
// Composite window pixmaps and shared-memory screen grabs.
//
// A Desktop is one connection to the display. Use it from one thread at a time; threads that work
// in parallel open a connection each. An X error never ends the process: every failure comes back
// as a value. A connection keeps what makes repeated captures cheap (its shared-memory buffer, the
// monitor list, which it follows as the display's configuration changes), so a thread that
// captures again and again keeps one connection for all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorl::desktop {

// A native handle: the X window id of a top-level window, or the name atom of a RandR monitor
// (stable while the monitor configuration stays; the monitor's position in the list is not).
using Handle = std::uint64_t;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    Handle id = 0;
    // The primary monitor: RandR's primary flag or, when the server names none, the monitor that
    // holds the desktop's origin (0, 0).
    bool primary = false;
    Rect area;   // in desktop coordinates
    // The monitor's current display mode (rotation applied). A monitor that is only a part of an
    // output (or has none) has no mode of its own: its pixel size stands in.
    Size mode;
};

// One top-level window as the desktop sees it at the moment of the query.
struct WindowState {
    bool visible = false;    // shown, or minimised (not withdrawn)
    bool minimised = false;  // iconified or hidden by the window manager
    bool child = false;      // owned by another window (transient dialogs and the like)
    bool tool = false;       // a utility, toolbar, dock, menu, splash or desktop window
    Size client;             // the window's own area, without decorations
    Rect frame;              // the window with its decorations, in desktop coordinates
    std::uint32_t pid = 0;   // the owning process, 0 when unknown
};

// Pixels, top-down rows of width * 4 bytes: blue, green, red, alpha. Alpha is 255 for opaque
// sources; windows with an alpha channel keep theirs (premultiplied).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

// Pixels that a capture left in the connection's own buffer, read where they lie: valid until the
// connection's next capture or its end. Top-down rows, `stride` bytes apart, of width * 4 bytes:
// blue, green, red, alpha.
struct ImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    const std::uint8_t* bgra = nullptr;
    // True when the alpha bytes hold the source's alpha (premultiplied); false for an opaque
    // source, whose alpha bytes carry nothing and read as 255.
    bool alpha = false;
};

// The pixels as an Image of their own (alpha 255 where the view carries none).
Image to_image(const ImageView& view);

// A view of the whole image.
ImageView view_of(const Image& image);

class Desktop {
public:
    virtual ~Desktop() = default;

    // Active monitors in the display server's order; empty when they cannot be listed.
    virtual std::vector<Monitor> monitors() = 0;

    // Top-level application windows, the top of the stacking order first.
    virtual std::vector<Handle> windows() = 0;

    // The window's state; nothing when the window does not exist (any more).
    virtual std::optional<WindowState> window_state(Handle window) = 0;

    // The window's title as UTF-8 bytes as the window set them (not checked for validity); empty
    // when it has none.
    virtual std::string window_title(Handle window) = 0;

    // True when the window is minimised; false for a window that does not exist.
    virtual bool is_minimised(Handle window) = 0;

    // The size of the window's own area; nothing when the window does not exist.
    virtual std::optional<Size> client_size(Handle window) = 0;

    // The file name of the process's executable image (no folder); nothing when it cannot be
    // read (the process is gone or belongs to another user).
    virtual std::optional<std::string> image_name(std::uint32_t pid) = 0;

    // The monitor's pixels as they are on screen.
    virtual Result<ImageView> capture_monitor(Handle monitor) = 0;

    // The window's own pixels (also where other windows cover it) in an image of `size`, the
    // window's area at the top-left and black where the window is smaller. Fails for a minimised
    // or vanished window.
    virtual Result<ImageView> capture_window(Handle window, Size size) = 0;
};

// Opens a connection to the user's display ($DISPLAY).
Result<std::unique_ptr<Desktop>> open_desktop();

// How code that works on several threads gets one connection per thread.
using DesktopOpener = std::function<Result<std::unique_ptr<Desktop>>()>;

}  // namespace quorl::desktop
