#include "platform/desktop/x11/pixel_reader.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "platform/desktop/x11/pixel_format.h"
#include "platform/desktop/x11/x_connection.h"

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

// 32-bit little-endian pixels with 8-bit channels in BGRX order: already what a view holds.
bool is_bgra(const PixelLayout& l) {
    return l.bits_per_pixel == 32 && !l.msb_first && l.red_mask == 0xff0000 && l.green_mask == 0xff00 &&
           l.blue_mask == 0xff;
}

}  // namespace

std::unique_ptr<ShmSegment> ShmSegment::create(Display* d, std::size_t bytes) {
    std::unique_ptr<ShmSegment> s(new ShmSegment(d));
    s->info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->info_.shmid < 0) return nullptr;
    void* addr = shmat(s->info_.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(s->info_.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    s->info_.shmaddr = static_cast<char*>(addr);
    s->memory_ = std::shared_ptr<void>(addr, [](void* p) { shmdt(p); });
    s->info_.readOnly = False;
    s->size_ = bytes;
    XErrorTrap trap(d);
    const bool ok = XShmAttach(d, &s->info_) && trap.sync() == 0;
    // The segment goes away by itself once both sides have detached.
    shmctl(s->info_.shmid, IPC_RMID, nullptr);
    if (!ok) return nullptr;
    s->attached_ = true;
    return s;
}

ShmSegment::~ShmSegment() {
    if (attached_) {
        XErrorTrap trap(d_);
        XShmDetach(d_, &info_);
        trap.sync();
    }
}

PixelReader::~PixelReader() { drop_shm_image(); }

void PixelReader::drop_shm_image() {
    if (!shm_image_) return;
    shm_image_->data = nullptr;  // the segment's memory is not Xlib's to free
    XDestroyImage(shm_image_);
    shm_image_ = nullptr;
}

XImage* PixelReader::shm_image(Visual* visual, int depth, unsigned width, unsigned height) {
    if (!shm_usable_) return nullptr;
    if (shm_image_ && shm_visual_ == visual && shm_image_->depth == depth &&
        static_cast<unsigned>(shm_image_->width) == width && static_cast<unsigned>(shm_image_->height) == height)
        return shm_image_;
    drop_shm_image();
    XShmSegmentInfo info{};
    if (segment_) info = *segment_->info();
    XImage* image = XShmCreateImage(d_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info, width, height);
    if (!image) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
    if (!segment_ || segment_->size() < bytes) {
        // Room for the whole screen from the start, so that reads of growing sizes (windows one
        // after the other) do not make a segment each; pages never written cost nothing.
        const int screen = DefaultScreen(d_);
        const std::size_t whole = static_cast<std::size_t>(DisplayWidth(d_, screen)) * DisplayHeight(d_, screen) * 4;
        segment_.reset();  // detached before the larger one is made
        segment_ = ShmSegment::create(d_, std::max(bytes, whole));
        if (!segment_) {
            XDestroyImage(image);
            shm_usable_ = false;  // the plain requests from now on
            return nullptr;
        }
    }
    image->data = segment_->info()->shmaddr;
    image->obdata = reinterpret_cast<char*>(segment_->info());
    shm_image_ = image;
    shm_visual_ = visual;
    return image;
}

ImageView PixelReader::view(const XImage& image, const Visual* visual) {
    const PixelLayout layout = layout_of(image, visual);
    const auto* data = reinterpret_cast<const std::uint8_t*>(image.data);
    if (is_bgra(layout))
        return {layout.width, layout.height, layout.bytes_per_line, data, layout.depth == 32};
    Image out{layout.width, layout.height, {}};
    out.bgra.swap(converted_);
    out.bgra.resize(static_cast<std::size_t>(layout.width) * layout.height * 4);
    copy_to_bgra(layout, data, out);
    converted_.swap(out.bgra);
    return {layout.width, layout.height, static_cast<std::size_t>(layout.width) * 4, converted_.data(), true};
}

std::optional<PixelReader::Lendable> PixelReader::lendable() const { return last_shm_; }

Result<ImageView> PixelReader::read(Drawable drawable, Visual* visual, int depth, int x, int y, unsigned width,
                                    unsigned height) {
    last_shm_.reset();
    if (width == 0 || height == 0) return ImageView{width, height, 0, nullptr, false};
    plain_.reset();
    if (XImage* image = shm_image(visual, depth, width, height)) {
        // The request has a reply, so its error (if any) has come in once it returns: no extra
        // round trip to ask.
        XErrorTrap trap(d_);
        const Bool got = XShmGetImage(d_, drawable, image, x, y, AllPlanes);
        if (int code = trap.error_code(); code != 0) return fail(x_error_text(d_, code));
        if (!got) return fail("pixels cannot be read");
        const ImageView v = view(*image, visual);
        if (v.bgra == reinterpret_cast<const std::uint8_t*>(image->data) && v.stride == std::size_t{width} * 4)
            last_shm_ = Lendable{segment_->memory(), reinterpret_cast<std::uint8_t*>(image->data), v.stride * height};
        return v;
    }
    XErrorTrap trap(d_);
    plain_.reset(XGetImage(d_, drawable, x, y, width, height, AllPlanes, ZPixmap));
    if (int code = trap.error_code(); !plain_ || code != 0) {
        plain_.reset();
        return fail(code ? x_error_text(d_, code) : "pixels cannot be read");
    }
    return view(*plain_, visual);
}

}  // namespace quorl::desktop::x11
