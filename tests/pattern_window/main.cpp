// A window that paints the test pattern with a frame counter that goes up at a given rate, for
// capture and end-to-end tests on the test desktop (scripts/with-desktop).
//
//   quorl_pattern_window [--size WxH] [--fps N] [--title TEXT] [--exec COMMAND]
// Prints the window id in decimal on its first line once the first frame is painted; runs until killed.
// --exec runs COMMAND with /bin/sh as a child of the window's process once the window is up, so that
// what the command starts (a sound player, say) belongs to the window owner's process tree.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>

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
    int width = 1280, height = 720, fps = 30;
    std::string title = "quorl pattern";
    const char* exec = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[i + 1], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[i], "--fps")) fps = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--title")) title = argv[i + 1];
        else if (!std::strcmp(argv[i], "--exec")) exec = argv[i + 1];
    }
    if (width < 640 || height < 64 || fps < 1) return std::fprintf(stderr, "size at least 640x64, fps at least 1\n"), 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "no X display\n"), 1;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0, 0);
    XStoreName(display, window, title.c_str());
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, window, &hints);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent e;;) {
        XNextEvent(display, &e);
        if (e.type == MapNotify) break;
    }

    Visual* visual = DefaultVisual(display, screen);
    std::vector<char> pixels(static_cast<std::size_t>(width) * height * 4);
    XImage* image = XCreateImage(display, visual, DefaultDepth(display, screen), ZPixmap, 0, pixels.data(), width, height, 32, 0);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned counter = 0;; ++counter) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) XPutPixel(image, x, y, quorl::pattern::pattern_pixel(x, y, width, height, counter));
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
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (counter + 1) / fps));
    }
}
