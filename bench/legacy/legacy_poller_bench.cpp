// CPU of the polling monitor back end ("Desktop Duplication") on a 1920 x 1080 screen at 30 fps:
// its thread's own CPU time and the X server's, per second, while the desktop is still and while
// a full-screen window changes colour 30 times a second. Beside it, the least a poller can cost:
// a bare shared-memory grab of the screen 30 times a second into one reused segment. The X
// server's CPU of each phase is shown with the painter's own share (measured alone) taken off.
//
//   scripts/with-desktop build/bench/legacy/legacy_poller_bench [seconds per phase]
// Before Xlib, which defines Status as a macro.
#include "x_server_cpu.h"
#include "share/legacy/duplication_thread.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/legacy_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

using namespace quorl;
using bench::process_cpu_ms;
using bench::server_pid;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the CPU clock of another thread through pthread_getcpuclockid and returns it in
// milliseconds, or -1 when either call fails.
double thread_cpu_ms(std::thread& t) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A full-screen window that changes colour 30 times a second, on a connection of its own.
class Painter {
public:
    // The window is override-redirect, so it is mapped at full screen size without a window
    // manager placing it, and it has no background pixmap, so only the fills paint it.
    void start() {
        run_ = true;
        thread_ = std::thread([this] {
            Display* d = XOpenDisplay(nullptr);
            if (!d) return;
            const int s = DefaultScreen(d);
            XSetWindowAttributes a{};
            a.override_redirect = True;
            a.background_pixmap = None;
            Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, s), DisplayHeight(d, s), 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &a);
            XMapRaised(d, w);
            GC gc = XCreateGC(d, w, 0, nullptr);
            auto next = Clock::now();
            // Each tick fills the whole window with the other of two colours; XSync waits until
            // the server has handled the fill, and sleep_until on a deadline advanced by 33333 µs
            // keeps the 30 Hz rate from drifting.
            for (unsigned i = 0; run_; ++i) {
                XSetForeground(d, gc, (i & 1) ? 0x3060a0 : 0xa06030);
                XFillRectangle(d, w, gc, 0, 0, DisplayWidth(d, s), DisplayHeight(d, s));
                XSync(d, False);
                next += std::chrono::microseconds(1000000 / 30);
                std::this_thread::sleep_until(next);
            }
            XFreeGC(d, gc);
            XDestroyWindow(d, w);
            XCloseDisplay(d);
        });
        // Gives the window time to map and the painting time to start before the caller measures.
        std::this_thread::sleep_for(300ms);
    }
    void stop() {
        run_ = false;
        if (thread_.joinable()) thread_.join();
        // Gives the server time to finish destroying the window before the next phase is measured.
        std::this_thread::sleep_for(300ms);
    }

private:
    std::atomic<bool> run_{false};
    std::thread thread_;
};

// The floor: the root window's pixels into one segment, attached once, 30 times a second.
class BareGrabber {
public:
    bool start() {
        d_ = XOpenDisplay(nullptr);
        if (!d_ || !XShmQueryExtension(d_)) return false;
        const int s = DefaultScreen(d_);
        image_ = XShmCreateImage(d_, DefaultVisual(d_, s), DefaultDepth(d_, s), ZPixmap, nullptr, &info_,
                                 DisplayWidth(d_, s), DisplayHeight(d_, s));
        // The segment is sized to hold one full-screen image, bytes_per_line times height.
        info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                             IPC_CREAT | 0600);
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        XShmAttach(d_, &info_);
        // XSync ensures the server has attached the segment before IPC_RMID marks it for removal;
        // the segment then stays until both sides detach.
        XSync(d_, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);
        run_ = true;
        thread_ = std::thread([this] {
            auto next = Clock::now();
            while (run_) {
                XShmGetImage(d_, DefaultRootWindow(d_), image_, 0, 0, AllPlanes);
                // The deadline advances by 33333 − 1000 = 32333 µs, which is about 30.9 grabs a
                // second.
                next += std::chrono::microseconds(1000000 / 30) - 1ms;
                std::this_thread::sleep_until(next);
            }
        });
        return true;
    }
    std::thread& thread() { return thread_; }
    void stop() {
        run_ = false;
        if (thread_.joinable()) thread_.join();
        XShmDetach(d_, &info_);
        // The data pointer is cleared before XDestroyImage so that only shmdt releases the shared
        // memory, not Xlib's free of the image data.
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(info_.shmaddr);
        XCloseDisplay(d_);
    }

private:
    Display* d_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    std::atomic<bool> run_{false};
    std::thread thread_;
};

// Each field is a rate per second of wall time: CPU ms of the measured thread, CPU ms of the X
// server, and frames published to the slot.
struct Sample {
    double thread_ms_per_s = 0;
    double server_ms_per_s = 0;
    double frames_per_s = 0;
};

// Measures `seconds` of whatever runs now: the CPU of `thread` (when given) and of the X server.
Sample measure(int seconds, pid_t server, std::thread* thread, const std::shared_ptr<desktop::FrameSlot>& slot) {
    // The same half-second settle comes before every phase; without a slot, seq stays 0 and
    // frames_per_s is 0.
    std::this_thread::sleep_for(500ms);  // settle
    auto seq = [&]() -> std::uint64_t {
        if (!slot) return 0;
        std::lock_guard l(slot->mu);
        return slot->seq;
    };
    const double t0 = thread ? thread_cpu_ms(*thread) : 0, s0 = process_cpu_ms(server);
    const std::uint64_t q0 = seq();
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Rates use the measured wall time, not the requested seconds: 60 ms of thread CPU over 6.0 s
    // gives 10 ms/s.
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    Sample r;
    r.thread_ms_per_s = thread ? (thread_cpu_ms(*thread) - t0) / wall : 0;
    r.server_ms_per_s = (process_cpu_ms(server) - s0) / wall;
    r.frames_per_s = static_cast<double>(seq() - q0) / wall;
    return r;
}

// The polling back end's thread on the whole screen at 30 fps, for one measurement.
Sample measure_poller(int seconds, pid_t server, desktop::Handle monitor) {
    // Exits the program with status 2 when no poller can be opened, since no later phase could run
    // either.
    auto poller = desktop::open_screen_poller();
    if (!poller) {
        std::fprintf(stderr, "no display: %s\n", poller.error().c_str());
        std::exit(2);
    }
    auto stop = std::make_shared<legacy::StopSignal>();
    auto slot = std::make_shared<desktop::FrameSlot>();
    legacy::DuplicationContext ctx;
    ctx.poller = std::move(poller).value();
    ctx.monitor = monitor;
    ctx.legacy_stop = stop;
    ctx.slot = slot;
    ctx.clock = desktop::system_capture_clock();
    ctx.fps = 30;
    ctx.monitor_gone = [] { std::fprintf(stderr, "the monitor went away\n"); };
    ctx.log = [](std::string line) { std::fprintf(stderr, "log: %s\n", line.c_str()); };
    // The context is moved into the thread, while stop and slot stay shared here so the thread can
    // be stopped and the slot's seq read.
    std::thread t([ctx = std::move(ctx)]() mutable { legacy::duplication_capture_thread(std::move(ctx)); });
    Sample s = measure(seconds, server, &t, slot);
    // The stop signal is set only after the measurement, and the join waits for the capture thread
    // to end before the next phase starts.
    stop->set();
    t.join();
    return s;
}

Sample measure_bare(int seconds, pid_t server) {
    BareGrabber g;
    if (!g.start()) {
        std::fprintf(stderr, "no MIT-SHM on this display\n");
        std::exit(2);
    }
    // No slot is passed, so this row's frames/s is 0.
    Sample s = measure(seconds, server, &g.thread(), nullptr);
    g.stop();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 6;
    auto desktop = desktop::open_desktop();
    if (!desktop) {
        std::fprintf(stderr, "no desktop: %s (run inside scripts/with-desktop)\n", desktop.error().c_str());
        return 2;
    }
    auto monitors = (*desktop)->monitors();
    if (monitors.empty()) return 2;
    const auto& m = monitors[0];
    const pid_t server = server_pid();
    // A missing server pid does not stop the run; the phases below are measured regardless.
    if (server <= 0) std::fprintf(stderr, "the X server's process was not found: its CPU is not shown\n");

    // Six phases run in order: idle, then poller and bare grabs on a still desktop, then the
    // painter alone, then poller and bare grabs while it paints; idle and paint are the server
    // baselines.
    const Sample idle = measure(seconds, server, nullptr, nullptr);
    const Sample still = measure_poller(seconds, server, m.id);
    const Sample still_bare = measure_bare(seconds, server);
    Painter painter;
    painter.start();
    const Sample paint = measure(seconds, server, nullptr, nullptr);
    const Sample motion = measure_poller(seconds, server, m.id);
    const Sample motion_bare = measure_bare(seconds, server);
    painter.stop();

    // At 1000 ms per second for a whole core, 1 ms per second is 0.1 %.
    std::printf("polling monitor back end, %ux%u at 30 fps, %d s per phase; CPU ms per second (= 0.1 %% of a core each)\n",
                m.area.width, m.area.height, seconds);
    std::printf("  %-34s %10s %12s %10s\n", "", "thread", "X server", "frames/s");
    // Only the X server column has its baseline subtracted; with 45 ms/s measured during painting
    // and 30 ms/s for the painter alone, the row shows 15.
    auto row = [](const char* what, const Sample& s, const Sample& base) {
        std::printf("  %-34s %10.1f %12.1f %10.1f\n", what, s.thread_ms_per_s, s.server_ms_per_s - base.server_ms_per_s,
                    s.frames_per_s);
    };
    row("still desktop: poller", still, idle);
    row("still desktop: bare MIT-SHM grabs", still_bare, idle);
    row("30 fps motion: poller", motion, paint);
    row("30 fps motion: bare MIT-SHM grabs", motion_bare, paint);
    std::printf("  (X server without capture: %.1f ms/s idle, %.1f ms/s painting; taken off the rows above)\n",
                idle.server_ms_per_s, paint.server_ms_per_s);
    return 0;
}
