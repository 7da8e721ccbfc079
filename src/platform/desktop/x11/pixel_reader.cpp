#include "platform/desktop/x11/shm_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/desktop/x11/pixel_format.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/desktop/x11/x_resources.h"

namespace quorl::desktop::x11 {
namespace {

// The visual's masks: an image read from a pixmap does not know them (the pixmap has no visual).
PixelLayout layout_of(const XImage& im, const Visual* visual) {
    PixelLayout l;
    l.width = static_cast<std::uint32_t>(im.width);
    l.height = static_cast<std::uint32_t>(im.height);
    l.bytes_per_line = static_cast<std::uint32_t>(im.bytes_per_line);
    l.bits_per_pixel = im.bits_per_pixel;
    l.msb_first = im.byte_order == MSBFirst;
    l.depth = im.depth;
    l.red_mask = visual ? visual->red_mask : im.red_mask;
    l.green_mask = visual ? visual->green_mask : im.green_mask;
    l.blue_mask = visual ? visual->blue_mask : im.blue_mask;
    return l;
}

}  // namespace

std::unique_ptr<ShmImage> ShmImage::create(Display* d, Visual* visual, int depth, unsigned width, unsigned height) {
    if (!XShmQueryExtension(d)) return nullptr;
    std::unique_ptr<ShmImage> s(new ShmImage(d));
    s->info_.shmid = -1;
    s->image_ = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s->info_, width, height);
    if (!s->image_) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(s->image_->bytes_per_line) * height;
    s->info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->info_.shmid < 0) return nullptr;
    void* addr = shmat(s->info_.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(s->info_.shmid, IPC_RMID, nullptr);
        s->info_.shmid = -1;
        return nullptr;
    }
    s->info_.shmaddr = s->image_->data = static_cast<char*>(addr);
    s->info_.readOnly = False;
    XErrorTrap trap(d);
    bool ok = XShmAttach(d, &s->info_) && trap.sync() == 0;
    // The segment goes away by itself once both sides have detached.
    shmctl(s->info_.shmid, IPC_RMID, nullptr);
    if (!ok) return nullptr;
    s->attached_ = true;
    return s;
}

ShmImage::~ShmImage() {
    if (attached_) {
        XErrorTrap trap(d_);
        XShmDetach(d_, &info_);
        trap.sync();
    }
    if (image_) {
        image_->data = nullptr;  // the segment's memory is not Xlib's to free
        XDestroyImage(image_);
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
}

Result<void> read_pixels(Display* d, Drawable drawable, Visual* visual, int depth, int x, int y, unsigned width,
                   unsigned height, Image& out) {
    if (width == 0 || height == 0) return {};
    if (auto shm = ShmImage::create(d, visual, depth, width, height)) {
        XErrorTrap trap(d);
        Bool got = XShmGetImage(d, drawable, shm->image(), x, y, AllPlanes);
        int code = trap.sync();
        if (got && code == 0) {
            copy_to_bgra(layout_of(*shm->image(), visual), reinterpret_cast<const std::uint8_t*>(shm->image()->data), out);
            return {};
        }
        if (code != 0) return fail(x_error_text(d, code));
        return fail("pixels cannot be read");
    }
    XErrorTrap trap(d);
    XImagePtr image(XGetImage(d, drawable, x, y, width, height, AllPlanes, ZPixmap));
    int code = trap.sync();
    if (!image || code != 0) return fail(code ? x_error_text(d, code) : "pixels cannot be read");
    copy_to_bgra(layout_of(*image, visual), reinterpret_cast<const std::uint8_t*>(image->data), out);
    return {};
}

}  // namespace quorl::desktop::x11
