// The raw-input sink on X11: XInput 2 raw key and button events selected on the root window for
// all master devices. Raw events reach the client whatever window has the focus and whatever
// grabs are active (XInput 2.1 and later), and they carry no auto-repeat.
//
// The sink owns its display connection. X protocol errors on it are caught by a hook of this
// connection alone (never the process-wide handler, which the GUI toolkit owns), and a lost
// connection ends run() instead of the process where the process-wide handler lets it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/input/raw_input.h"
#include "platform/input/x11_keys.h"

// X headers last: Xlibint.h (for the per-connection error hook) defines min and max macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XInput2.h>
#undef min
#undef max

namespace quorl::input {
namespace {

constexpr int kMinXiMinor = 1;  // raw events on the root regardless of grabs: XInput 2.1

// The last X protocol error seen on the sink's connection. Errors are read on the thread that
// talks to the connection, which is the sink's own thread.
thread_local int last_x_error = 0;

int swallow_x_error(Display*, xError* err, XExtCodes*, int* ret_code) {
    last_x_error = err->errorCode;
    *ret_code = 0;
    return 1;  // handled: the process-wide error handler is not called
}

void note_connection_lost(Display*, void* user_data) {
    static_cast<std::atomic<bool>*>(user_data)->store(true);
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) { reset(); fd_ = std::exchange(o.fd_, -1); }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }

private:
    void reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }
    int fd_ = -1;
};

class X11RawInputSink final : public RawInputSink {
public:
    X11RawInputSink(std::unique_ptr<std::atomic<bool>> lost, DisplayPtr display, int xi_opcode,
                    Fd wake_read, Fd wake_write)
        : lost_(std::move(lost)), display_(std::move(display)), xi_opcode_(xi_opcode),
          wake_read_(std::move(wake_read)), wake_write_(std::move(wake_write)) {}

    void run(const std::function<void(const RawInput&)>& deliver) override {
        Display* d = display_.get();
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        while (!stopped_.load() && !lost_->load()) {
            while (!stopped_.load() && !lost_->load() && XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                handle(d, ev, deliver);
            }
            if (stopped_.load() || lost_->load()) break;
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            // A hang-up on the connection shows in the next XPending as a lost connection.
        }
    }

    void stop() override {
        stopped_.store(true);
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(wake_write_.get(), &byte, 1);
    }

private:
    void handle(Display* d, XEvent& ev, const std::function<void(const RawInput&)>& deliver) {
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            return;
        }
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode_) return;
        if (!XGetEventData(d, cookie)) return;  // no data: no record for this change
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        switch (cookie->evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            const auto keycode = static_cast<unsigned>(raw->detail);
            const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(keycode), 0, 0);
            deliver(translate_x11_key(sym, keycode, cookie->evtype == XI_RawKeyPress));
            break;
        }
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
            if (auto rec = translate_x11_button(static_cast<unsigned>(raw->detail),
                                                cookie->evtype == XI_RawButtonPress))
                deliver(*rec);
            break;
        default:
            break;
        }
        XFreeEventData(d, cookie);
    }

    std::unique_ptr<std::atomic<bool>> lost_;  // outlives the connection that reports into it
    DisplayPtr display_;
    int xi_opcode_;
    Fd wake_read_, wake_write_;
    std::atomic<bool> stopped_{false};
};

}  // namespace

Result<std::unique_ptr<RawInputSink>> open_raw_input_sink() {
    const char* name = std::getenv("DISPLAY");
    auto lost = std::make_unique<std::atomic<bool>>(false);
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        return fail(std::string("XOpenDisplay не удался: нет связи с X-сервером (DISPLAY=") +
                    (name && *name ? name : "не задан") + ")");
    }
    Display* d = display.get();

    XSetIOErrorExitHandler(d, note_connection_lost, lost.get());
    XExtCodes* codes = XAddExtension(d);
    if (!codes) return fail("XAddExtension не удался");
    XESetError(d, codes->extension, swallow_x_error);

    int xi_opcode = 0, first_event = 0, first_error = 0;
    if (!XQueryExtension(d, "XInputExtension", &xi_opcode, &first_event, &first_error))
        return fail("XInput2 недоступен: у X-сервера нет расширения XInputExtension");
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < kMinXiMinor)) {
        return fail("XInput2 недоступен: X-сервер поддерживает XInput " + std::to_string(major) + "." +
                    std::to_string(minor) + ", нужна 2." + std::to_string(kMinXiMinor) + " или новее");
    }

    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XISetMask(mask, XI_RawButtonPress);
    XISetMask(mask, XI_RawButtonRelease);
    XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    last_x_error = 0;
    XISelectEvents(d, DefaultRootWindow(d), &selection, 1);
    XSync(d, False);
    if (last_x_error != 0)
        return fail("XISelectEvents не удался: ошибка X " + std::to_string(last_x_error));
    if (lost->load()) return fail("XISelectEvents не удался: связь с X-сервером потеряна");

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe2 не удался");
    std::unique_ptr<RawInputSink> sink = std::make_unique<X11RawInputSink>(
        std::move(lost), std::move(display), xi_opcode, Fd(pipe_fds[0]), Fd(pipe_fds[1]));
    return sink;
}

}  // namespace quorl::input
