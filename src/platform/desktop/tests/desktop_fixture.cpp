/*
 * Test helpers that start desktop_test_window as a child process, make X windows on connections of
 * the test's own, run desktop tools and move the pointer. TestWindow::start spawns the child with
 * pipes on its stdin and stdout, waits for its "ready <id>" line, and keeps the stdin end open;
 * the destructor closes that end, then reaps the child, killing it after three seconds.
 */
#include "desktop_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace quorl::desktop::testing {
namespace {

// The pointers point into the strings of `args`, so `args` must outlive the result and stay
// unchanged; the trailing null ends the argv array.
std::vector<char*> c_args(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Polls every 10 ms, so 3000 ms makes about 300 tries; a waitpid error (such as a child already
// reaped) also counts as ended, so the caller sends no kill.
bool wait_exit(pid_t pid, int timeout_ms, int* status) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::unique_ptr<TestWindow> TestWindow::start(const std::vector<std::string>& args, const std::string& image_name) {
    std::unique_ptr<TestWindow> t(new TestWindow());
    std::string program = QUORL_TEST_WINDOW;
    if (!image_name.empty()) {
        t->copy_dir_.emplace("quorl-test-image");
        const std::string copy = (t->copy_dir_->path() / image_name).string();
        std::filesystem::copy_file(program, copy);
        chmod(copy.c_str(), 0755);
        program = copy;
    }
    int in[2], out[2];
    // With O_CLOEXEC the parent's pipe ends close at exec; only the dup2 copies on 0 and 1 reach
    // the child.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cargs = c_args(argv);
    int rc = posix_spawn(&t->pid_, program.c_str(), &fa, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With the parent holding no write end, read on out[0] returns 0 once the child exits before
    // writing its line.
    close(in[0]);
    close(out[1]);
    t->stdin_fd_ = in[1];
    if (rc != 0) {
        t->pid_ = -1;
        close(out[0]);
        return nullptr;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The 100 ms poll timeout lets the 15 s deadline be checked even when the child stays silent.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[128];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (line.rfind("ready ", 0) != 0) return nullptr;  // the destructor ends the process
    // The number after the six characters of "ready " is decimal: "ready 4194305\n" gives 4194305.
    t->id_ = std::strtoull(line.c_str() + 6, nullptr, 10);
    return t;
}

// copy_dir_ is destroyed after this body, so the copied program is removed only after the process
// has ended.
TestWindow::~TestWindow() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the window closes when its input ends
    if (pid_ > 0) {
        int status = 0;
        if (!wait_exit(pid_, 3000, &status)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
}

// The display stays open for the object's life because closing the connection destroys its
// windows; id_ stays 0 when the display cannot be opened.
OwnWindow::OwnWindow(const std::string& title) {
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (!d) return;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0x123456);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Xlib takes format-32 property data as an array of long.
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    // StructureNotifyMask was selected before mapping, so this loop cannot miss the MapNotify it
    // waits for.
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }
    XSync(d, False);
    id_ = w;
}

OwnWindow::~OwnWindow() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// rgb is used as the raw pixel value of the background, which the server paints without any
// drawing by the client; display_ is set only once the window is mapped.
ColourPatch::ColourPatch(int x, int y, unsigned width, unsigned height, std::uint32_t rgb) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = rgb;
    attrs.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }
    XSync(d, False);
    display_ = d;
}

ColourPatch::~ColourPatch() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// Returns -1 when the spawn or the wait fails, or when the program ends by a signal.
int run_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = args;
    auto cargs = c_args(argv);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, cargs.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Interning with False creates the atom when it does not exist yet; 0 means the display could not
// be opened.
std::uint64_t atom_of(const std::string& name) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    Atom a = XInternAtom(d, name.c_str(), False);
    XCloseDisplay(d);
    return a;
}

// Only a fixed sleep; nothing is asked of the window manager.
void settle() {
    // Two quick looks at the client list a little apart are enough for openbox on Xvfb.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Coordinates relative to `window` are turned into root coordinates first, since the fake motion
// is absolute on the default screen; XSync makes the server handle it before returning.
void move_pointer(int x, int y, std::uint64_t window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    int rx = x, ry = y;
    Window child = None;
    if (window != 0) XTranslateCoordinates(d, static_cast<Window>(window), DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

}  // namespace quorl::desktop::testing
