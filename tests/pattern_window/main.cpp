// A window that paints the test pattern with a frame counter that goes up at a given rate, for
// capture and end-to-end tests on the test desktop (scripts/with-desktop).
//
//   quorl_pattern_window [--size WxH] [--fps N] [--title TEXT] [--block N] [--fullscreen]
//                        [--exec COMMAND]
// --block: the counter's block size in pixels (32); --fullscreen: the window covers the whole
// screen (its size is the screen's) and asks the window manager for the full-screen state, for
// tests that share a whole screen. --fps 0 paints one still picture (counter 0) and repaints it
// only when exposed.
// Prints the window id in decimal on its first line once the first frame is painted; runs until killed.
// --exec runs COMMAND with /bin/sh as a child of the window's process once the window is up, so that
// what the command starts (a sound player, say) belongs to the window owner's process tree.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pattern_window.h"

extern char** environ;

int main(int argc, char** argv) {
    int width = 1280, height = 720, fps = 30, block = 32;
    bool fullscreen = false;
    std::string title = "quorl pattern";
    const char* exec = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--fullscreen")) fullscreen = true;
        else if (i + 1 >= argc) break;
        else if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[i], "--fps")) fps = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--title")) title = argv[++i];
        else if (!std::strcmp(argv[i], "--block")) block = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--exec")) exec = argv[++i];
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "no X display\n"), 1;
    const int screen = DefaultScreen(display);
    if (fullscreen) {
        width = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
    }
    if (width < 640 || height < 64 || fps < 0 || block < 1 || 20 * block > width || block > height / 2)
        return std::fprintf(stderr, "size at least 640x64, fps at least 0, the counter's 20 blocks inside\n"), 2;
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0, 0);
    XStoreName(display, window, title.c_str());
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, window, &hints);
    if (fullscreen) {
        // Set before mapping, the state makes the window manager map it undecorated over the screen.
        Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&state), 1);
    }
    // A still picture is repainted when exposed; a moving one repaints itself anyway.
    XSelectInput(display, window, StructureNotifyMask | (fps == 0 ? ExposureMask : 0));
    XMapWindow(display, window);
    for (XEvent e;;) {
        XNextEvent(display, &e);
        if (e.type == MapNotify) break;
    }

    Visual* visual = DefaultVisual(display, screen);
    std::vector<char> pixels(static_cast<std::size_t>(width) * height * 4);
    XImage* image = XCreateImage(display, visual, DefaultDepth(display, screen), ZPixmap, 0, pixels.data(), width, height, 32, 0);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    // Only the counter changes from frame to frame: the rest is painted into the image once, so
    // that a full-HD window keeps its rate.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, quorl::pattern::pattern_pixel(x, y, width, height, 0, block));
    const int counter_width = std::min(width, 20 * block), counter_height = std::min(height, block);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned counter = 0;; ++counter) {
        for (int y = 0; y < counter_height; ++y)
            for (int x = 0; x < counter_width; ++x)
                XPutPixel(image, x, y, quorl::pattern::pattern_pixel(x, y, width, height, counter, block));
        XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
        XSync(display, False);
        if (counter == 0) {
            if (exec) {
                char sh[] = "/bin/sh", c[] = "-c";
                char* child_argv[] = {sh, c, const_cast<char*>(exec), nullptr};
                pid_t child = 0;
                if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, child_argv, environ) != 0)
                    return std::fprintf(stderr, "cannot start the --exec command\n"), 1;
            }
            std::printf("%lu\n", window);  // once the first frame is there
            std::fflush(stdout);
        }
        if (fps == 0) {
            for (XEvent e;;) {
                XNextEvent(display, &e);
                if (e.type == Expose && e.xexpose.count == 0) XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
            }
        }
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (counter + 1) / fps));
    }
}
