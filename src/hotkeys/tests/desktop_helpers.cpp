/*
 * Thin POSIX wrappers for the desktop tests. run_command runs a shell line through popen, and
 * Child spawns a program from PATH and kills and reaps it on destruction. The window helpers
 * combine the two to start a window of another program and to query the X focus through xdotool.
 */
#include "desktop_helpers.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace quorl::hotkeys::testing_desktop {

CommandResult run_command(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // ok requires pclose to succeed and the shell to exit normally with status 0, so a command
    // ended by a signal counts as failed.
    const int status = ::pclose(p);
    r.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

Child::Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]. On failure pid_ stays -1, so started() is false and
    // the destructor does nothing.
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) pid_ = pid;
}

Child::~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

unsigned long open_focused_window(Child*& child, const std::string& title) {
    // The child is allocated here and handed back through `child` even when it fails to start, so
    // the caller owns and deletes it in every case.
    child = new Child({"xmessage", "-name", title, "-title", title, "-geometry", "300x100+200+200",
                       "another program has the focus"});
    if (!child->started()) return 0;
    // xdotool walks every window of the server and exits on the first one that vanishes under
    // it (another test's window closing at that moment), so a failed walk is tried again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto found = run_command("xdotool search --sync --name '^" + title + "$' 2>/dev/null | head -n 1");
        if (!found.ok || found.out.empty()) continue;
        // head keeps only the first matching id; that same text is handed to windowactivate, and
        // the id is returned only once activation succeeds.
        const unsigned long id = std::strtoul(found.out.c_str(), nullptr, 10);
        if (run_command("xdotool windowactivate --sync " + found.out + " 2>/dev/null").ok) return id;
    }
    return 0;
}

unsigned long active_window() {
    auto r = run_command("xdotool getactivewindow 2>/dev/null");
    // A failed xdotool call also gives 0, the same as no window in front.
    return r.ok ? std::strtoul(r.out.c_str(), nullptr, 10) : 0;
}

}  // namespace quorl::hotkeys::testing_desktop
