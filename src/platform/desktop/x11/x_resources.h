// Owners for the Xlib objects the desktop layer creates, so that every path releases them.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <memory>

namespace quorl::desktop::x11 {

// Memory that Xlib allocated and XFree releases (property data, monitor lists, ...).
struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

struct XImageDeleter {
    void operator()(XImage* image) const {
        if (image) XDestroyImage(image);
    }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// A server pixmap of one connection.
class XPixmap {
public:
    XPixmap(Display* d, Pixmap p) : d_(d), p_(p) {}
    XPixmap(const XPixmap&) = delete;
    XPixmap& operator=(const XPixmap&) = delete;
    ~XPixmap() {
        if (p_ != None) XFreePixmap(d_, p_);
    }
    Pixmap get() const { return p_; }

private:
    Display* d_;
    Pixmap p_;
};

// A damage tracker of one connection.
class XDamageHandle {
public:
    XDamageHandle(Display* d, Damage damage) : d_(d), damage_(damage) {}
    XDamageHandle(const XDamageHandle&) = delete;
    XDamageHandle& operator=(const XDamageHandle&) = delete;
    ~XDamageHandle() {
        if (damage_ != None) XDamageDestroy(d_, damage_);
    }
    Damage get() const { return damage_; }

private:
    Display* d_;
    Damage damage_;
};

// A client-side region.
struct XRegionDeleter {
    void operator()(_XRegion* r) const {
        if (r) XDestroyRegion(r);
    }
};
using XRegionPtr = std::unique_ptr<_XRegion, XRegionDeleter>;

}  // namespace quorl::desktop::x11
