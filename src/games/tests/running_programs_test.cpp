/*
 * Tests the list of running programs offered as possible games. Entries come from visible windows
 * that have a title and a readable process image, one entry per program file. System folders,
 * known non-games such as Steam, custom games and this program are left out. Paths and exe names
 * come out lower-cased, the list is sorted by lower-cased title, and running_json writes each
 * entry with exe, path and title keys.
 */
#include <gtest/gtest.h>

#include "games/running_programs.h"
#include "games_fixture.h"

namespace quorl::games {
namespace {

using testing::FakeGames;

// Collects one string member from each entry through a pointer to member, in list order.
std::vector<std::string> field(const std::vector<RunningProgram>& list, std::string RunningProgram::*m) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.*m);
    return out;
}

TEST(GamesRunning, OneEntryPerProgramWithoutSystemOrKnownPrograms) {
    FakeGames g;
    GamesSettings s;
    s.custom = {{"mine.exe", std::nullopt, "Mine"}};
    g.set_settings(s);
    g.procs.add(10, "x", proc::ProcessImage{"/home/u/Games/Thing/Thing.x86_64", 1});
    g.procs.add(11, "x", proc::ProcessImage{"Z:\\Games\\Mine.EXE", 1});
    g.procs.add(12, "x", proc::ProcessImage{"C:\\Windows\\System32\\notepad.exe", 1});
    g.procs.add(13, "x", proc::ProcessImage{"D:\\Windows\\Game\\Old.exe", 1});
    g.procs.add(14, "x", proc::ProcessImage{"/usr/bin/xterm", 1});
    g.procs.add(15, "x", proc::ProcessImage{"C:\\Program Files\\Steam\\steam.exe", 1});
    g.procs.add(16, "x");  // cannot be looked at
    g.procs.add(17, "x", proc::ProcessImage{"/home/u/Games/Thing/Thing.x86_64", 1});
    g.procs.add(18, "x", proc::ProcessImage{"/opt/dir/", 1});  // no file name
    // Pid 10 has two windows and pid 17 runs the same file, so only that file's first window,
    // "Thing — main", is kept. Windows without a title, without an owner, of a vanished process,
    // or not visible give nothing.
    g.windows = {
        {10, "Thing — main", true},   {10, "Thing — second", true}, {11, "Mine, other title", true},
        {12, "Notepad", true},        {13, "Old Game", true},       {14, "Terminal", true},
        {15, "Steam", true},          {16, "Hidden owner", true},   {17, "Thing again", true},
        {18, "Folder", true},         {19, "Gone process", true},   {13, "", true},
        {0, "No owner", true},        {13, "Invisible", false},
    };
    auto list = games_running(*g.ctx);
    // Mine.EXE matches the custom mine.exe regardless of case and is left out. D:\Windows is not a
    // system folder; only c:\windows is.
    EXPECT_EQ(field(list, &RunningProgram::exe), (std::vector<std::string>{"old.exe", "thing.x86_64"}));
    EXPECT_EQ(field(list, &RunningProgram::title), (std::vector<std::string>{"Old Game", "Thing — main"}));
    EXPECT_EQ(list[0].path, "d:\\windows\\game\\old.exe");
    EXPECT_EQ(running_json(list).dump(),
              R"([{"exe":"old.exe","path":"d:\\windows\\game\\old.exe","title":"Old Game"},)"
              R"({"exe":"thing.x86_64","path":"/home/u/games/thing/thing.x86_64","title":"Thing — main"}])");
}

TEST(GamesRunning, LeavesOutThisProgramWhereverItRuns) {
    FakeGames g;
    // own holds this process's pid and path. The path is compared regardless of case, so pid 31's
    // lower-cased copy also matches.
    g.ctx->own = {30, "/home/u/Dev/Build/quorl-dev"};
    g.procs.add(30, "x", proc::ProcessImage{"/tmp/quorl-dev (moved away)", 1});    // our process
    g.procs.add(31, "x", proc::ProcessImage{"/home/u/dev/build/quorl-dev", 1});    // our program file
    g.procs.add(32, "x", proc::ProcessImage{"/usr/local/lib/quorl/quorl", 1});     // another installation
    g.procs.add(33, "x", proc::ProcessImage{"/home/u/.local/lib/quorl/quorl", 1});
    g.procs.add(34, "x", proc::ProcessImage{"/home/u/src/quorl/build/quorl", 1});  // a build tree
    g.procs.add(35, "x", proc::ProcessImage{"/home/u/Games/quorl-quest", 1});
    g.procs.add(36, "x", proc::ProcessImage{"/home/u/Games/steam", 1});           // native non-game
    g.procs.add(37, "x", proc::ProcessImage{"/home/u/Games/mine", 1});            // native custom game
    GamesSettings s;
    s.custom = {{"mine.exe", std::nullopt, "Mine"}};
    g.set_settings(s);
    for (std::uint32_t pid = 30; pid <= 37; ++pid) g.windows.push_back({pid, "Window " + std::to_string(pid), true});
    // Only quorl-quest remains. Left out are the own pid and file, the other files named quorl,
    // the native steam, and the native mine, which counts as the custom game mine.exe.
    EXPECT_EQ(field(games_running(*g.ctx), &RunningProgram::exe), (std::vector<std::string>{"quorl-quest"}));
}

TEST(GamesRunning, SortsByLowerCaseTitleKeepingEnumerationOrderOnTies) {
    FakeGames g;
    for (std::uint32_t pid : {1u, 2u, 3u, 4u}) g.procs.add(pid, "x", proc::ProcessImage{"/g/p" + std::to_string(pid), 1});
    // Equal lower-cased titles keep window order: pid 2's "Alpha" comes before pid 3's "alpha"
    // here and after it below. "Ärger" sorts after "beta".
    g.windows = {{1, "beta", true}, {2, "Alpha", true}, {3, "alpha", true}, {4, "Ärger", true}};
    EXPECT_EQ(field(games_running(*g.ctx), &RunningProgram::title),
              (std::vector<std::string>{"Alpha", "alpha", "beta", "Ärger"}));
    g.windows = {{1, "beta", true}, {3, "alpha", true}, {2, "Alpha", true}};
    EXPECT_EQ(field(games_running(*g.ctx), &RunningProgram::title), (std::vector<std::string>{"alpha", "Alpha", "beta"}));
    g.windows.clear();
    // No windows give an empty JSON array.
    EXPECT_EQ(running_json(games_running(*g.ctx)).dump(), "[]");
}

TEST(SystemProgramPath, CoversTheSystemFoldersOnly) {
    // A prefix match must end at a folder separator, so "/usr/binx" is not "/usr/bin". The bare
    // folder c:\windows does not count, and games folders under /usr stay outside.
    for (const char* p : {"c:\\windows\\x.exe", "/usr/bin/xterm", "/bin/sh", "/sbin/x", "/usr/sbin/x", "/usr/libexec/x",
                          "/usr/lib/firefox-esr/firefox-esr", "/usr/lib64/x", "/usr/lib32/x", "/lib/x", "/lib64/x"})
        EXPECT_TRUE(is_system_program_path(p)) << p;
    for (const char* p : {"c:\\windows", "d:\\windows\\x.exe", "c:\\windowsx\\y.exe", "/usr/games/sgt-net",
                          "/usr/lib/games/nethack/nethack", "/usr/local/games/x", "/opt/game/x", "/home/u/.local/share/steam/x",
                          "/usr/binx/y", "/snap/x/1/y"})
        EXPECT_FALSE(is_system_program_path(p)) << p;
}

}  // namespace
}  // namespace quorl::games
