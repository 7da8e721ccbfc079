// games_running on the real test desktop, with windows of real test processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "desktop_fixture.h"
#include "games/games_context.h"
#include "games/running_programs.h"
#include "platform/steam/fake_steam_registry.h"

namespace quorl::games {
namespace {

using namespace std::chrono_literals;
using desktop::testing::TestWindow;

// Our test programs' entries, in answer order.
std::vector<RunningProgram> ours(const std::vector<RunningProgram>& all) {
    // Keeps entries whose exe starts with quorl-test-, in the order games_running returned them.
    std::vector<RunningProgram> out;
    for (const auto& p : all)
        if (p.exe.rfind("quorl-test-", 0) == 0) out.push_back(p);
    return out;
}

// Titles of our windows in the desktop's enumeration order.
std::vector<std::string> enumerated_titles(const std::vector<std::string>& among) {
    std::vector<std::string> out;
    // Filters the desktop's window list to the given titles in enumeration order, so expectations
    // follow whatever order the desktop uses.
    for (const auto& w : list_desktop_windows())
        if (std::find(among.begin(), among.end(), w.title) != among.end()) out.push_back(w.title);
    return out;
}

TEST(GamesRunningDesktop, ListsProgramsOfRealWindows) {
    steam::FakeSteamRegistry registry;
    // Real processes and real windows; only Steam is faked.
    GamesContext ctx(proc::system_processes(), registry, list_desktop_windows);
    {
        GamesSettings s;
        // A custom game with this exe already exists, so its window is expected to be left out of
        // the list.
        s.custom = {{"quorl-test-custom", std::nullopt, "Already added"}};
        std::lock_guard l(ctx.cells.mu);
        ctx.cells.state.settings = s;
    }
    auto beta = TestWindow::start({"--title", "beta"}, "quorl-test-beta");
    auto alpha_upper = TestWindow::start({"--title", "Alpha"}, "quorl-test-alpha1");
    auto alpha_lower = TestWindow::start({"--title", "alpha"}, "quorl-test-alpha2");
    auto twin_one = TestWindow::start({"--title", "Twin one"}, "quorl-test-twin");
    auto twin_two = TestWindow::start({"--title", "Twin two"}, "quorl-test-twin");
    auto custom = TestWindow::start({"--title", "Custom one"}, "quorl-test-custom");
    // No title, so expected to be left out; the minimised window below is still expected in the
    // list.
    auto untitled = TestWindow::start({"--no-title"}, "quorl-test-untitled");
    auto minimised = TestWindow::start({"--title", "Zzz minimised", "--minimise"}, "quorl-test-minimised");
    ASSERT_TRUE(beta && alpha_upper && alpha_lower && twin_one && twin_two && custom && untitled && minimised);

    // A program from the system's own folders.
    pid_t tool = fork();
    // In the child: run a program from /usr/bin; if exec fails, leave at once with 127, skipping
    // the parent's cleanup.
    if (tool == 0) {
        execl("/usr/bin/xmessage", "xmessage", "-title", "System tool", "hello", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits up to 5 s for the tool's window, so the later check tests filtering, not timing.
    for (int i = 0; i < 500 && enumerated_titles({"System tool"}).empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(enumerated_titles({"System tool"}).size(), 1u);

    auto all = games_running(ctx);
    auto list = ours(all);
    std::vector<std::string> exes, titles;
    for (const auto& p : list) {
        exes.push_back(p.exe);
        titles.push_back(p.title);
        // Each path is absolute and ends with the exe name.
        EXPECT_EQ(p.path.substr(p.path.size() - p.exe.size()), p.exe);
        EXPECT_EQ(p.path.front(), '/');
    }
    // Equal lower-case titles keep the desktop's order; one entry per program, with the title of
    // its window enumerated first.
    const auto alphas = enumerated_titles({"Alpha", "alpha"});
    const auto twins = enumerated_titles({"Twin one", "Twin two"});
    ASSERT_EQ(alphas.size(), 2u);
    ASSERT_EQ(twins.size(), 2u);
    // Sorted by lower-case title: Alpha and alpha tie and keep desktop order, the twins give one
    // entry, and Custom one and the untitled window are absent.
    EXPECT_EQ(titles, (std::vector<std::string>{alphas[0], alphas[1], "beta", twins[0], "Zzz minimised"}));
    EXPECT_EQ(std::count(exes.begin(), exes.end(), "quorl-test-twin"), 1);
    // The system tool is left out of the whole answer, not just out of ours.
    for (const auto& p : all) EXPECT_NE(p.title, "System tool");

    // Kill and reap the forked tool so no zombie remains.
    kill(tool, SIGKILL);
    waitpid(tool, nullptr, 0);
}

}  // namespace
}  // namespace quorl::games
