// Per-frame cost of streaming a 1920 x 1080 window: the main capture back end grabbing a window
// that repaints all of itself every frame (read from the screen or, while covered, from its
// Composite pixmap by a shared-memory grab that becomes the slot's frame, cursor), and a reader
// that converts each new frame as the software path does (fitted to 1280 x 720, into I420). CPU time is counted per thread: the reader's own,
// the back end's (the process's minus the reader's and the painter's), and the X server's share
// (its process time over the run less what the painting alone costs it, measured first: what is
// left is the copy of each grab, and the compositing of the window while it is redirected), each
// divided by the frames the back end wrote. Run it on a desktop:
//
//   scripts/with-desktop build/bench/share/stream_capture_bench [frames]
#include "platform/desktop/capture.h"  // first: before Xlib's macros

#include "share/gpu/fit_size.h"
#include "share/gpu/frame_convert.h"
#include "cpu_clock.h"

#include <X11/Xlib.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace quorl;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

using bench::thread_cpu_ms;

double process_cpu_ms() { return bench::clock_ms(CLOCK_PROCESS_CPUTIME_ID); }

// The CPU time (user + system, ms) of the X server of $DISPLAY; -1 when it cannot be found.
double server_cpu_ms() {
    const char* display = std::getenv("DISPLAY");
    if (!display) return -1;
    DIR* dir = opendir("/proc");
    if (!dir) return -1;
    double ms = -1;
    while (dirent* e = readdir(dir)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmd("/proc/" + pid + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmd)), {});
        if (args.rfind("Xvfb", 0) != 0 && args.find("/Xvfb") == std::string::npos) continue;
        std::vector<std::string> argv;
        std::stringstream parts(args);
        for (std::string a; std::getline(parts, a, '\0');) argv.push_back(a);
        if (argv.size() < 2 || argv[1] != display) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line((std::istreambuf_iterator<char>(stat)), {});
        std::stringstream fields(line.substr(line.rfind(')') + 2));
        std::string f;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; fields >> f; ++i) {
            if (i == 14) utime = std::stoull(f);
            if (i == 15) {
                stime = std::stoull(f);
                break;
            }
        }
        ms = (utime + stime) * 1000.0 / sysconf(_SC_CLK_TCK);
        break;
    }
    closedir(dir);
    return ms;
}

// A 1920 x 1080 window of our own that paints moving bands over all of itself at about 60 Hz.
struct Painter {
    Display* d = nullptr;
    Window w = None;
    std::atomic<bool> stop{false};
    std::atomic<double> cpu_ms{0};
    std::thread thread;

    bool open() {
        d = XOpenDisplay(nullptr);
        if (!d) return false;
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = 0;
        attrs.event_mask = StructureNotifyMask;
        w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
        XMapRaised(d, w);
        for (XEvent e;;) {
            XNextEvent(d, &e);
            if (e.type == MapNotify) break;
        }
        thread = std::thread([this] {
            GC gc = XCreateGC(d, w, 0, nullptr);
            for (int frame = 0; !stop.load(); ++frame) {
                for (int band = 0; band < 8; ++band) {
                    XSetForeground(d, gc, 0x203040u * static_cast<unsigned>((band + frame) % 8));
                    XFillRectangle(d, w, gc, 0, band * kHeight / 8, kWidth, kHeight / 8);
                }
                XSync(d, False);
                std::this_thread::sleep_for(16ms);
            }
            XFreeGC(d, gc);
            cpu_ms = thread_cpu_ms();
        });
        return true;
    }
    ~Painter() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (d) XCloseDisplay(d);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    Painter painter;
    if (!painter.open()) {
        std::fprintf(stderr, "no desktop (run inside scripts/with-desktop)\n");
        return 2;
    }
    auto made = desktop::desktop_capture_backends().main();
    if (!made) {
        std::fprintf(stderr, "no capture back end: %s\n", made.error().c_str());
        return 2;
    }
    auto backend = std::move(made).value();
    auto size = backend->open({desktop::CaptureSource::Kind::window, painter.w});
    if (!size) {
        std::fprintf(stderr, "open: %s\n", size.error().c_str());
        return 1;
    }
    auto slot = std::make_shared<desktop::FrameSlot>();
    desktop::CaptureTarget target;
    target.slot = slot;
    target.clock = desktop::system_capture_clock();
    target.fps = 30;

    // The server's load from the painting alone, to tell the grabs' share from it.
    const double idle_before = server_cpu_ms();
    const auto idle_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const double painting_per_s =
        (server_cpu_ms() - idle_before) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_start).count();

    // The reader: the capture thread's software path, holding the slot while it converts.
    gpu::I420Buffer i420;
    std::vector<std::uint8_t> scratch;
    double reader_cpu = 0, reader_wall = 0;
    int converted = 0;
    const double process_before = process_cpu_ms();
    const double server_before = server_cpu_ms();
    const auto wall_start = std::chrono::steady_clock::now();
    if (auto started = backend->start(std::move(target)); !started) {
        std::fprintf(stderr, "start: %s\n", started.error().c_str());
        return 1;
    }
    std::uint64_t written = 0;
    std::thread reader([&] {
        const double cpu0 = thread_cpu_ms();
        std::uint64_t last = 0;
        std::unique_lock lock(slot->mu);
        while (converted < frames) {
            if (!slot->cv.wait_for(lock, 2s, [&] { return slot->seq != last; })) break;
            last = slot->seq;
            const auto t0 = std::chrono::steady_clock::now();
            const std::uint32_t w = slot->width, h = slot->height;
            const desktop::Size fitted = gpu::fit_size(w, h, 1280, 720);
            (void)gpu::bgra_to_i420_fitted(slot->bgra.data(), std::size_t{w} * 4, w, h, fitted.width, fitted.height, scratch,
                                           i420);
            reader_wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ++converted;
        }
        written = slot->seq;
        reader_cpu = thread_cpu_ms() - cpu0;
    });
    reader.join();
    backend->stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double server_after = server_cpu_ms();
    painter.stop = true;
    painter.thread.join();
    const double process = process_cpu_ms() - process_before;
    if (written == 0 || converted == 0) {
        std::fprintf(stderr, "no frames\n");
        return 1;
    }
    const double backend_cpu = process - reader_cpu - painter.cpu_ms.load();
    std::printf("window stream %ux%u at 30 fps, repainted every frame, %d frames converted in %.1f s (%.1f written/s)\n",
                size->width, size->height, converted, seconds, written / seconds);
    std::printf("  back end thread: grab + cursor   %6.2f ms CPU per frame\n", backend_cpu / written);
    if (server_before >= 0 && server_after >= 0)
        std::printf("  X server: the grab's copy (+ compositing while redirected)  %6.2f ms CPU per frame\n",
                    (server_after - server_before - painting_per_s * seconds) / written);
    std::printf("  reader: fitted to 1280x720 and into I420  %6.2f ms CPU, %.2f ms wall per frame\n",
                reader_cpu / converted, reader_wall / converted);
    return 0;
}
