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
#include <optional>
#include <vector>

#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {

// One shared-memory segment attached to the server; detached when it goes out of scope. Its
// memory stays mapped while anyone still holds `memory()` (a frame lent to a share's slot may
// outlive the connection).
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
    const std::shared_ptr<void>& memory() const { return memory_; }

private:
    explicit ShmSegment(Display* d) : d_(d) {}
    Display* d_;
    XShmSegmentInfo info_{};
    std::shared_ptr<void> memory_;  // unmapped when the last holder lets go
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

    // The memory of the last read's view, to be lent to a frame slot, when the server wrote the
    // pixels there as they are (shared memory, BGRA, tight rows); nothing otherwise. The reader
    // writes it again at its next read: the caller reads elsewhere while the slot holds it.
    struct Lendable {
        std::shared_ptr<void> keep;
        std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };
    std::optional<Lendable> lendable() const;

private:
    // The shared-memory image for this read, made (or its segment grown) when the last one does
    // not fit; nothing when shared memory cannot be used.
    XImage* shm_image(Visual* visual, int depth, unsigned width, unsigned height);
    ImageView view(const XImage& image, const Visual* visual);
    void drop_shm_image();

    Display* d_;
    bool shm_usable_ = false;
    std::optional<Lendable> last_shm_;  // the last read, when its view is the segment itself
    std::unique_ptr<ShmSegment> segment_;
    XImage* shm_image_ = nullptr;  // a header over the segment, kept while the shape stays
    Visual* shm_visual_ = nullptr;
    XImagePtr plain_;                   // the last plain GetImage answer
    std::vector<std::uint8_t> converted_;  // pixels of other layouts, turned into BGRA
};

}  // namespace quorl::desktop::x11
