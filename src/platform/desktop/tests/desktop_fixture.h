// Helpers for tests on the real test desktop: test windows in processes of their own, a window
// of the test process itself, and running desktop tools.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace quorl::desktop::testing {

// One desktop_test_window process; its window is up (and painted) once start() returns.
class TestWindow {
public:
    // `args` are desktop_test_window's options. `image_name`, when given, runs the program from a
    // copy of that file name (a process that looks like another program). Nothing when the
    // window did not come up.
    static std::unique_ptr<TestWindow> start(const std::vector<std::string>& args, const std::string& image_name = {});
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow();

    std::uint64_t id() const { return id_; }
    pid_t pid() const { return pid_; }

private:
    TestWindow() = default;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    std::uint64_t id_ = 0;
    std::optional<test_support::TempDir> copy_dir_;  // goes after the process has ended
};

// A mapped, titled window of the test process itself (a window of "our own program").
class OwnWindow {
public:
    explicit OwnWindow(const std::string& title);
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    ~OwnWindow();
    std::uint64_t id() const { return id_; }

private:
    void* display_ = nullptr;
    std::uint64_t id_ = 0;
};

// A patch of one colour on the screen that no window manager moves or decorates: an
// override-redirect window that the server itself paints, on a connection of the test's own.
class ColourPatch {
public:
    ColourPatch(int x, int y, unsigned width, unsigned height, std::uint32_t rgb);
    ColourPatch(const ColourPatch&) = delete;
    ColourPatch& operator=(const ColourPatch&) = delete;
    ~ColourPatch();
    bool ok() const { return display_ != nullptr; }

private:
    void* display_ = nullptr;
};

// Runs a program (searched in PATH) and returns its exit code (-1 when it could not run).
int run_tool(const std::vector<std::string>& argv);

// The atom of `name` on the test display (the id of a RandR monitor of that name).
std::uint64_t atom_of(const std::string& name);

// Waits until the window manager has handled everything asked so far (a round trip to it).
void settle();

// Moves the pointer as a mouse does (through XTest, so the server sees device motion) to (x, y)
// of `window`, or of the screen when `window` is 0.
void move_pointer(int x, int y, std::uint64_t window = 0);

}  // namespace quorl::desktop::testing
