// The pattern window on the test desktop: its pixels read back show the colours and a counter
// that goes up.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>

#include <string>
#include <thread>

#include "pattern_window.h"

namespace quorl::pattern {
namespace {

// The counter (and the colours) of a running pattern window, read back from its pixels.
class Shown {
public:
    explicit Shown(const char* fps) {
        // The shell puts the window in the background, prints its pid with echo $! and then waits,
        // so the pipe yields the pid first and then the window id, which is printed after the
        // first frame; reading both therefore blocks until that frame is painted.
        child_ = popen((std::string(QUORL_PATTERN_WINDOW " --size 640x360 --fps ") + fps + " & echo $!; wait").c_str(), "r");
        // A failed read leaves id_ at zero, which makes ok() false.
        if (child_ && fscanf(child_, "%lu %lu", &pid_, &id_) != 2) id_ = 0;
        display_ = XOpenDisplay(nullptr);
    }
    ~Shown() {
        if (display_) XCloseDisplay(display_);
        // SIGTERM goes to the window's pid before pclose, which would otherwise wait on the
        // shell's wait for a window that runs until killed.
        if (pid_) kill(static_cast<pid_t>(pid_), SIGTERM);
        if (child_) pclose(child_);
    }
    bool ok() const { return id_ && display_; }

    long counter_now() {
        XImage* image = XGetImage(display_, id_, 0, 0, 640, 360, AllPlanes, ZPixmap);
        // -2 marks an image that cannot be read, apart from read_counter's -1 for a block that is
        // neither clearly white nor clearly black.
        if (!image) return -2;
        const long c = read_counter([&](int x, int y) { return static_cast<std::uint32_t>(XGetPixel(image, x, y)); });
        for (int q = 0; q < 4; ++q) {
            const auto want = quadrant_rgb(q);
            // Samples the centre of each quadrant of the 640x360 window: bit 0 of q picks the
            // right half, bit 1 the bottom half.
            const auto got = static_cast<std::uint32_t>(XGetPixel(image, q & 1 ? 480 : 160, q & 2 ? 270 : 90));
            EXPECT_EQ(got, (std::uint32_t{want[0]} << 16) | (std::uint32_t{want[1]} << 8) | want[2]);
        }
        XDestroyImage(image);
        return c;
    }

private:
    FILE* child_ = nullptr;
    unsigned long pid_ = 0, id_ = 0;
    Display* display_ = nullptr;
};

TEST(PatternWindow, PaintsTheColoursAndACountingCounter) {
    Shown shown("20");
    ASSERT_TRUE(shown.ok());
    const long first = shown.counter_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long later = shown.counter_now();
    EXPECT_GE(first, 0);
    EXPECT_GT(later, first);
}

TEST(PatternWindow, AtZeroFpsShowsOneStillPicture) {
    Shown shown("0");
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown.counter_now(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shown.counter_now(), 0);
}

}  // namespace
}  // namespace quorl::pattern
