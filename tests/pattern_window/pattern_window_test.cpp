// The pattern window on the test desktop: its pixels read back show the colours and a counter
// that goes up.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>

#include <thread>

#include "pattern_window.h"

namespace quorl::pattern {
namespace {

TEST(PatternWindow, PaintsTheColoursAndACountingCounter) {
    FILE* child = popen(QUORL_PATTERN_WINDOW " --size 640x360 --fps 20 & echo $!; wait", "r");
    ASSERT_TRUE(child);
    unsigned long pid = 0, id = 0;
    ASSERT_EQ(fscanf(child, "%lu %lu", &pid, &id), 2);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    auto counter_now = [&]() -> long {
        XImage* image = XGetImage(display, id, 0, 0, 640, 360, AllPlanes, ZPixmap);
        if (!image) return -2;
        const long c = read_counter([&](int x, int y) { return static_cast<std::uint32_t>(XGetPixel(image, x, y)); });
        for (int q = 0; q < 4; ++q) {
            const auto want = quadrant_rgb(q);
            const auto got = static_cast<std::uint32_t>(XGetPixel(image, q & 1 ? 480 : 160, q & 2 ? 270 : 90));
            EXPECT_EQ(got, (std::uint32_t{want[0]} << 16) | (std::uint32_t{want[1]} << 8) | want[2]);
        }
        XDestroyImage(image);
        return c;
    };
    const long first = counter_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long later = counter_now();
    EXPECT_GE(first, 0);
    EXPECT_GT(later, first);
    XCloseDisplay(display);
    kill(static_cast<pid_t>(pid), SIGTERM);
    pclose(child);
}

}  // namespace
}  // namespace quorl::pattern
