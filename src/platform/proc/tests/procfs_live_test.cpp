// The real /proc of this machine, with real child processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "platform/proc/process_source.h"

using namespace quorl::proc;

namespace {

// Runs /bin/sleep with a chosen first argument (as Wine shows a Windows path there).
class Child {
public:
    explicit Child(const char* argv0) {
        pid_ = fork();
        // In the child, exec replaces the forked test image, and argv0 becomes the first argument
        // of the command line, which the source reads for Windows names.
        if (pid_ == 0) {
            execl("/bin/sleep", argv0, "30", static_cast<char*>(nullptr));
            // Reached only when exec fails; _exit skips the atexit handlers and stdio buffers the
            // child inherited from the test process.
            _exit(127);
        }
    }
    ~Child() {
        // pid_ stays -1 when fork failed; after SIGKILL, waitpid reaps the child so no zombie
        // outlives the test.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Takes a full snapshot and scans it, so it checks what snapshot() itself reports for the pid.
std::optional<ProcessEntry> find(ProcessSource& src, std::uint32_t pid) {
    auto snap = src.snapshot();
    if (!snap) return std::nullopt;
    for (const auto& e : *snap)
        if (e.pid == pid) return e;
    return std::nullopt;
}

// Polls until the child has replaced its image (exec is not instant after fork).
std::optional<ProcessEntry> wait_for_name(ProcessSource& src, std::uint32_t pid, const std::string& name) {
    // Up to 200 polls 10 ms apart, about two seconds in all.
    for (int i = 0; i < 200; ++i) {
        auto e = find(src, pid);
        if (e && e->exe_name == name) return e;
        usleep(10000);
    }
    // A last look, so the caller's assertion shows the name that was seen, or no entry.
    return find(src, pid);
}

}  // namespace

TEST(ProcLive, OwnProcessHasItsExecutableAndAPlausibleStartTime) {
    auto& src = system_processes();
    auto me = find(src, static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(me);
    // The test binary's argv0 has no ".exe", so its name comes from the last component of the exe
    // link.
    EXPECT_EQ(me->exe_name, "proc_live_tests");
    EXPECT_EQ(image_file_name(static_cast<std::uint32_t>(getpid())), "proc_live_tests");
    EXPECT_FALSE(image_file_name(0));
    auto img = src.image(static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(img);
    // A native program's image path is the exe link target.
    EXPECT_EQ(img->path, std::filesystem::read_symlink("/proc/self/exe").string());
    ASSERT_TRUE(img->start_ms);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // The start time is built from boot-relative ticks and a boot instant on the wall clock, so it
    // is compared with slack: 50 ms ahead of now, and at most an hour back.
    EXPECT_LE(*img->start_ms, now + 50);
    EXPECT_GT(*img->start_ms, now - 3600 * 1000);
}

TEST(ProcLive, ChildrenAreInTheirParentsTree) {
    Child child("sleep");
    ASSERT_GT(child.pid(), 0);
    const auto me = static_cast<std::uint32_t>(getpid()), kid = static_cast<std::uint32_t>(child.pid());
    EXPECT_EQ(system_processes().parent(kid), me);
    // The parent lookup also works for this process, whose parent the test did not create.
    EXPECT_EQ(system_processes().parent(me), static_cast<std::uint32_t>(getppid()));
    EXPECT_TRUE(in_process_tree(system_processes(), me, kid));
    // The tree relation goes only downward: a parent is not in its child's tree.
    EXPECT_FALSE(in_process_tree(system_processes(), kid, me));
}

TEST(ProcLive, WindowsProgramIsNamedByItsExe) {
    // A Windows-style argv0 makes both the snapshot name and the image path come from the command
    // line, keeping the ".EXE" case as written.
    Child wine_like("C:\\Games\\Fake Game\\FakeGame.EXE");
    ASSERT_GT(wine_like.pid(), 0);
    auto e = wait_for_name(system_processes(), static_cast<std::uint32_t>(wine_like.pid()), "FakeGame.EXE");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->exe_name, "FakeGame.EXE");
    auto img = system_processes().image(static_cast<std::uint32_t>(wine_like.pid()));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->path, "C:\\Games\\Fake Game\\FakeGame.EXE");
    // image_file_name reads only the exe link, never the command line.
    EXPECT_EQ(image_file_name(static_cast<std::uint32_t>(wine_like.pid())), "sleep");  // the program that runs

    Child native("sleep-as-native");
    // An argv0 without ".exe" falls back to the exe link, so the name is "sleep" and not the argv0
    // text.
    auto n = wait_for_name(system_processes(), static_cast<std::uint32_t>(native.pid()), "sleep");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->exe_name, "sleep");
}
