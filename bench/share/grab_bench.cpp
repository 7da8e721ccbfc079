// One 1920 x 1080 screen grab through the desktop facility beside the least a grab can cost: a
// raw MIT-SHM GetImage of the root window into a shared-memory segment made once and reused.
// Both run in the same process, alternating round by round, each round timing a batch of grabs.
// Run it on a desktop:
//
//   scripts/with-desktop build/bench/share/grab_bench [rounds]
// Before Xlib, which defines Status as a macro.
#include "platform/desktop/desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quorl;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBatch = 20;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference: the root window's pixels into one segment, attached once.
struct RawShmGrab {
    Display* d = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo info{};

    bool open(int width, int height) {
        d = XOpenDisplay(nullptr);
        if (!d || !XShmQueryExtension(d)) return false;
        const int screen = DefaultScreen(d);
        image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &info, width,
                                height);
        if (!image) return false;
        info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (info.shmid < 0) return false;
        info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        info.readOnly = False;
        const bool ok = XShmAttach(d, &info);
        XSync(d, False);
        shmctl(info.shmid, IPC_RMID, nullptr);
        return ok;
    }
    bool grab() { return XShmGetImage(d, DefaultRootWindow(d), image, 0, 0, AllPlanes); }
    ~RawShmGrab() {
        if (!d) return;
        if (image) {
            XShmDetach(d, &info);
            image->data = nullptr;
            XDestroyImage(image);
            shmdt(info.shmaddr);
        }
        XCloseDisplay(d);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    auto desktop = desktop::open_desktop();
    if (!desktop) {
        std::fprintf(stderr, "no desktop: %s (run inside scripts/with-desktop)\n", desktop.error().c_str());
        return 2;
    }
    auto monitors = (*desktop)->monitors();
    if (monitors.empty()) {
        std::fprintf(stderr, "no monitor\n");
        return 2;
    }
    const auto& m = monitors[0];
    RawShmGrab raw;
    if (!raw.open(static_cast<int>(m.area.width), static_cast<int>(m.area.height))) {
        std::fprintf(stderr, "no MIT-SHM on this display\n");
        return 2;
    }

    std::vector<double> raw_ms, layer_ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (!raw.grab()) return 1;
        auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            auto shot = (*desktop)->capture_monitor(m.id);
            if (!shot) {
                std::fprintf(stderr, "grab failed: %s\n", shot.error().c_str());
                return 1;
            }
        }
        auto t2 = Clock::now();
        raw_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count() / kBatch);
        layer_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count() / kBatch);
    }
    const double raw_med = median(raw_ms), layer_med = median(layer_ms);
    std::printf("screen grab %ux%u, %d rounds of %d grabs, median per grab:\n", m.area.width, m.area.height, rounds,
                kBatch);
    std::printf("  raw MIT-SHM into a reused segment  %7.3f ms\n", raw_med);
    std::printf("  desktop facility (capture_monitor) %7.3f ms   %.2fx the raw grab (goal <= 1.3x)\n", layer_med,
                layer_med / raw_med);
    return 0;
}
