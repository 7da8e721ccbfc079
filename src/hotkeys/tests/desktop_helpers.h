// Small helpers for the tests that run on the private test desktop: commands and child
// processes (xdotool, a window of another program).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorl::hotkeys::testing_desktop {

// Runs a shell command and gives its standard output (trailing line feed removed) and whether
// it exited with 0.
struct CommandResult {
    bool ok = false;
    std::string out;
};
CommandResult run_command(const std::string& command);

// A child process ended (SIGTERM, then reaped) when the object goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Starts a small window of another program titled `title`, gives it the focus and returns its
// X window id (0 on failure).
unsigned long open_focused_window(Child*& child, const std::string& title);

// The X window id of the window in front, 0 when none.
unsigned long active_window();

}  // namespace quorl::hotkeys::testing_desktop
