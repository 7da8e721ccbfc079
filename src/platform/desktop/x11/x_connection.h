// One Xlib connection of our own, and the scope that turns X errors on it into values.
//
// Xlib reports protocol errors through one process-wide handler whose default ends the process.
// Ours is installed once, before our first connection opens: on our connections it records the
// error for the XErrorTrap that is open on that connection (and otherwise ignores it); errors on
// connections that are not ours (the toolkit's) go on to the handler that was there before.
#pragma once

// Before Xlib, which defines Status as a macro.
#include "core/result.h"

#include <X11/Xlib.h>

#include <string>

namespace quorl::desktop::x11 {

// Xlib's extension libraries (RandR, MIT-SHM, XRes, ...) keep their records of each connection in
// lists shared by the whole process, which break (freed memory, a crash) when one thread opens or
// closes a connection while another does the same. Opening a connection together with the
// extension set-up that follows it, and closing one, happen under this lock; calls on a
// connection that is open need no lock. Scopes may nest on one thread.
class XSetupLock {
public:
    XSetupLock();
    XSetupLock(const XSetupLock&) = delete;
    XSetupLock& operator=(const XSetupLock&) = delete;
    ~XSetupLock();
};

class XConnection {
public:
    // Opens the display named by $DISPLAY (under XSetupLock; hold one yourself to cover the
    // extension set-up that follows).
    static Result<XConnection> open();

    XConnection(XConnection&& other) noexcept;
    XConnection& operator=(XConnection&& other) noexcept;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ~XConnection();

    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

private:
    explicit XConnection(Display* d) : display_(d) {}
    void close();
    Display* display_ = nullptr;
};

// Records the first X error caused by requests made on `display` while the scope is open. Scopes
// on one connection may nest; the inner one sees the errors of its own requests.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    ~XErrorTrap();

    // Waits until the server has handled every request made so far and returns the code of the
    // first error among the scope's requests (0 when there was none).
    int sync();

    // The first error seen so far, without waiting: complete after a request that has a reply.
    int error_code() const;

private:
    friend struct TrapRegistry;
    Display* display_;
    unsigned long first_serial_;
    int code_ = 0;
    XErrorTrap* outer_ = nullptr;
};

// The text of an X error code in the program's error format: "BadMatch (...) (0x00000008)".
std::string x_error_text(Display* display, int code);

}  // namespace quorl::desktop::x11
