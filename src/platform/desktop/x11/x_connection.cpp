/*
 * Routes Xlib errors to scopes through one process-wide handler, installed once. A registry holds
 * the connections opened here and, per display, a stack of open XErrorTrap scopes. Each trap
 * records the serial of its first request. An error goes to the innermost scope whose first serial
 * is not after the error's serial, and only a scope's first error code is kept. Errors on these
 * connections outside any scope are dropped; other displays' errors go to the previous handler.
 * XSetupLock serialises opening and closing connections.
 */
#include "platform/desktop/x11/x_connection.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace quorl::desktop::x11 {

struct TrapRegistry {
    std::mutex mu;
    std::unordered_set<Display*> ours;
    std::unordered_map<Display*, XErrorTrap*> innermost;
    XErrorHandler previous = nullptr;

    static TrapRegistry& get() {
        static TrapRegistry r;
        return r;
    }

    // Scopes are walked outward. For example, with an outer scope opened at serial 100 and an
    // inner one at 120, an error of request 110 skips the inner scope and is recorded in the outer
    // one.
    static int on_error(Display* d, XErrorEvent* e) {
        TrapRegistry& r = get();
        XErrorHandler chain = nullptr;
        {
            std::lock_guard lock(r.mu);
            auto it = r.innermost.find(d);
            if (it != r.innermost.end()) {
                // The innermost scope that was open when the failing request was made.
                for (XErrorTrap* t = it->second; t; t = t->outer_) {
                    if (e->serial >= t->first_serial_) {
                        if (t->code_ == 0) t->code_ = e->error_code;
                        break;
                    }
                }
                // While any scope is open on the display, the error is absorbed here.
                return 0;
            }
            if (r.ours.count(d)) return 0;  // an error outside any scope: the caller checks results
            chain = r.previous;
        }
        // The previous handler is called only after the registry lock is released.
        return chain ? chain(d, e) : 0;
    }

    void install_once() {
        static std::once_flag once;
        std::call_once(once, [this] {
            // Several of our threads use Xlib at once (each on its own connection).
            XInitThreads();
            XErrorHandler old = XSetErrorHandler(&TrapRegistry::on_error);
            std::lock_guard lock(mu);
            // If our own handler was already installed, no previous handler is kept, so errors
            // never chain back into on_error.
            previous = old == &TrapRegistry::on_error ? nullptr : old;
        });
    }
};

namespace {

std::recursive_mutex& setup_mutex() {
    static std::recursive_mutex m;
    return m;
}

}  // namespace

XSetupLock::XSetupLock() { setup_mutex().lock(); }
XSetupLock::~XSetupLock() { setup_mutex().unlock(); }

Result<XConnection> XConnection::open() {
    TrapRegistry& r = TrapRegistry::get();
    r.install_once();
    XSetupLock setup;
    // A null name means the DISPLAY environment variable picks the display.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return fail("X display cannot be opened");
    std::lock_guard lock(r.mu);
    // Registered so that errors outside any scope are dropped instead of reaching the previous
    // handler.
    r.ours.insert(d);
    return XConnection(d);
}

// The moved-from connection holds null, so its destructor closes nothing.
XConnection::XConnection(XConnection&& other) noexcept : display_(other.display_) { other.display_ = nullptr; }

XConnection& XConnection::operator=(XConnection&& other) noexcept {
    if (this != &other) {
        close();
        display_ = other.display_;
        other.display_ = nullptr;
    }
    return *this;
}

XConnection::~XConnection() { close(); }

void XConnection::close() {
    if (!display_) return;
    XSetupLock setup;
    XCloseDisplay(display_);
    TrapRegistry& r = TrapRegistry::get();
    std::lock_guard lock(r.mu);
    // The display is unregistered only after it is closed, and any scope entries left for it are
    // dropped with it.
    r.ours.erase(display_);
    r.innermost.erase(display_);
    display_ = nullptr;
}

// NextRequest is the serial the next request will get, so errors of earlier requests are never
// attributed to this scope.
XErrorTrap::XErrorTrap(Display* display) : display_(display), first_serial_(NextRequest(display)) {
    TrapRegistry& r = TrapRegistry::get();
    std::lock_guard lock(r.mu);
    auto& slot = r.innermost[display_];
    outer_ = slot;
    slot = this;
}

XErrorTrap::~XErrorTrap() {
    // Errors of the scope's last requests would arrive after it closes and be taken for errors of
    // an outer scope: wait for them unless the server has already answered every request.
    if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
    TrapRegistry& r = TrapRegistry::get();
    std::lock_guard lock(r.mu);
    if (outer_) r.innermost[display_] = outer_;
    else r.innermost.erase(display_);
}

int XErrorTrap::sync() {
    // Waits until every earlier request is answered, so its errors are recorded before the code is
    // read.
    XSync(display_, False);
    return error_code();
}

int XErrorTrap::error_code() const {
    TrapRegistry& r = TrapRegistry::get();
    // The lock is needed because on_error writes code_ under the same mutex, possibly from another
    // thread.
    std::lock_guard lock(r.mu);
    return code_;
}

std::string x_error_text(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    char hex[16];
    // The code is shown as eight hex digits, e.g. 3 gives "0x00000003", which fits the 16-byte
    // buffer. The result is the hex alone when Xlib has no text, otherwise the text followed by
    // the hex in parentheses.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    if (text[0] == '\0') return hex;
    return std::string(text) + " (" + hex + ")";
}

}  // namespace quorl::desktop::x11
