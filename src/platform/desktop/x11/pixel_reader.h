// Reading a drawable's pixels: through a shared-memory segment when the server offers it (no
// copy through the socket), else with a plain GetImage request.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "core/result.h"
#include "platform/desktop/desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace quorl::desktop::x11 {

// One image-sized shared-memory segment attached to the server; detached and removed when it
// goes out of scope.
class ShmImage {
public:
    // Nothing when the server has no shared memory for us (a remote display, no MIT-SHM).
    static std::unique_ptr<ShmImage> create(Display* d, Visual* visual, int depth, unsigned width,
                                            unsigned height);
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;
    ~ShmImage();

    XImage* image() const { return image_; }

private:
    ShmImage(Display* d) : d_(d) {}
    Display* d_;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// The `width` x `height` pixels of `drawable` at (x, y), copied into the top-left corner of `out`.
// `visual` and `depth` are the drawable's.
Result<void> read_pixels(Display* d, Drawable drawable, Visual* visual, int depth, int x, int y, unsigned width,
                   unsigned height, Image& out);

}  // namespace quorl::desktop::x11
