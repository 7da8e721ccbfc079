// Reading a drawable's pixels on one connection: through a shared-memory segment when the server
// offers it (no copy through the socket), else with a plain GetImage request. The segment is made
// once and kept for every read that fits in it, so repeated reads (a stream of screen grabs) cost
// the server's copy and nothing else.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "core/result.h"
#include "platform/desktop/desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <vector>

#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {

// One shared-memory segment attached to the server; detached and removed when it goes out of
// scope.
class ShmSegment {
public:
    // Nothing when the server has no shared memory for us (a remote display) or the segment
    // cannot be made.
    static std::unique_ptr<ShmSegment> create(Display* d, std::size_t bytes);
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment();

    std::size_t size() const { return size_; }
    XShmSegmentInfo* info() { return &info_; }

private:
    explicit ShmSegment(Display* d) : d_(d) {}
    Display* d_;
    XShmSegmentInfo info_{};
    std::size_t size_ = 0;
    bool attached_ = false;
};

class PixelReader {
public:
    explicit PixelReader(Display* d) : d_(d) {}

    // Whether shared memory may be tried: asked once when the connection is set up (the
    // extension's records are made then, under XSetupLock).
    void set_shm(bool usable) { shm_usable_ = usable; }
    PixelReader(const PixelReader&) = delete;
    PixelReader& operator=(const PixelReader&) = delete;
    ~PixelReader();

    // The `width` x `height` pixels of `drawable` at (x, y); `visual` and `depth` are the
    // drawable's. The view stays valid until the next read.
    Result<ImageView> read(Drawable drawable, Visual* visual, int depth, int x, int y, unsigned width, unsigned height);

private:
    // The shared-memory image for this read, made (or its segment grown) when the last one does
    // not fit; nothing when shared memory cannot be used.
    XImage* shm_image(Visual* visual, int depth, unsigned width, unsigned height);
    ImageView view(const XImage& image, const Visual* visual);
    void drop_shm_image();

    Display* d_;
    bool shm_usable_ = false;
    std::unique_ptr<ShmSegment> segment_;
    XImage* shm_image_ = nullptr;  // a header over the segment, kept while the shape stays
    Visual* shm_visual_ = nullptr;
    XImagePtr plain_;                   // the last plain GetImage answer
    std::vector<std::uint8_t> converted_;  // pixels of other layouts, turned into BGRA
};

}  // namespace quorl::desktop::x11
