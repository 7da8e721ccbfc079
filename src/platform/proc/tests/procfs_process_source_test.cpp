/*
 * Tests ProcfsProcessSource and in_process_tree against folder trees, built by hand, that mimic
 * /proc, and tests windows_exe_of_argv0 directly. For each process the fixture writes cmdline,
 * comm, an optional stat file and an optional exe symlink under a temporary root, and each test
 * points a source at that root. Each expected name, path, start time and parent follows from the
 * rules the source applies to those files.
 */
#include <gtest/gtest.h>

#include "platform/proc/fake_process_source.h"
#include "platform/proc/process_source.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace quorl::proc;

namespace {

// A /proc-like folder tree built by hand.
class FakeProcRoot : public ::testing::Test {
protected:

    // One process folder; an empty exe means no readable link (kernel thread, other user).
    void add(int pid, const std::string& cmdline, const std::string& exe, const std::string& comm,
             const std::string& stat = "") {
        auto d = root_ / std::to_string(pid);
        fs::create_directories(d);
        quorl::test_support::write_text(d / "cmdline", cmdline);
        // The kernel ends comm with a newline, which snapshot() strips.
        quorl::test_support::write_text(d / "comm", comm + "\n");
        if (!stat.empty()) quorl::test_support::write_text(d / "stat", stat);
        // create_symlink does not need the target to exist, so any path string can stand as the
        // exe link.
        if (!exe.empty()) fs::create_symlink(exe, d / "exe");
    }

    quorl::test_support::TempDir temp_{"quorl-proc"};
    const fs::path root_ = temp_.path();
};

std::string stat_line(const std::string& comm, unsigned long long starttime) {
    // pid (comm) state, then fields 4..21, then 22 = starttime, then a few more.
    std::string s = "42 (" + comm + ") S";
    // Filler fields carry their own numbers, so a shift in the parsing would show up as a wrong
    // value.
    for (int f = 4; f <= 21; ++f) s += " " + std::to_string(f);
    s += " " + std::to_string(starttime) + " 23 24 25";
    return s;
}

}  // namespace

TEST_F(FakeProcRoot, NamesComeFromTheExecutableOrTheWindowsCommandLine) {
    using namespace std::string_literals;
    // The "s" literal keeps the embedded NULs; argv0 is the text before the first NUL.
    add(300, "/opt/Game/Game.x86_64\0--fullscreen\0"s, "/opt/Game/Game.x86_64", "Game.x86_64");
    // ".EXE" matches ".exe" in any case, so the command line names the process even though the exe
    // link points at the Wine preloader.
    add(12, "C:\\Program Files (x86)\\Steam\\steamapps\\common\\dota 2 beta\\game\\bin\\win64\\Dota2.EXE\0"s,
        "/usr/lib/wine/wine64-preloader", "Dota2.EXE");
    // With no cmdline and no exe link, the name falls back to comm.
    add(2, "", "", "kthreadd");                                 // kernel thread: the kernel's name
    // This argv0 has no ".exe", so the name is the last component of the exe link once "
    // (deleted)" is stripped, even though the folder name has a blank.
    add(77, "/usr/bin/app\0"s, "/home/u/old build/app (deleted)", "app");
    // A forward slash also splits a Windows path.
    add(5, "Z:/games/Thing.exe\0"s, "/usr/bin/wine", "Thing.exe");
    // Malformed bytes in the link's last component come out as U+FFFD followed by "bad".
    add(9, "\xff\xfe-bad\0"s, "/tmp/\xff" "bad", "bad");
    // Folders whose names are not all digits are skipped.
    fs::create_directories(root_ / "self");
    fs::create_directories(root_ / "net");

    ProcfsProcessSource src(root_);
    auto snap = src.snapshot();
    ASSERT_TRUE(snap);
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& e : *snap) got.emplace_back(e.pid, e.exe_name);
    std::vector<std::pair<std::uint32_t, std::string>> want = {
        {2, "kthreadd"}, {5, "Thing.exe"}, {9, "\xEF\xBF\xBD" "bad"}, {12, "Dota2.EXE"}, {77, "app"}, {300, "Game.x86_64"}};
    // Entries come back in ascending pid order, whatever order readdir gives.
    EXPECT_EQ(got, want);
}

TEST_F(FakeProcRoot, ImageIsTheExecutablePathOrTheWindowsPath) {
    using namespace std::string_literals;
    add(10, "/opt/Game/Game.x86_64\0"s, "/opt/Game/Game.x86_64", "Game", stat_line("Game", 100));
    add(11, "C:\\Games\\Some Game\\Game.exe\0-x\0"s, "/usr/bin/wine64-preloader", "Game.exe",
        stat_line("Game.exe", 100));
    // This process has a stat file but no exe link, so image() refuses it.
    add(12, "", "", "kworker/0:1", stat_line("kworker/0:1", 100));
    // A command name with blanks and parentheses does not shift the fields.
    add(13, "/x/y\0"s, "/x/y", "a) (b", stat_line("a) (b c)", 100));
    // A stat file with no ')' still yields an image, but with no start time.
    add(14, "/x/z\0"s, "/x/z", "z", "garbage");

    ProcfsProcessSource src(root_);
    auto native = src.image(10);
    ASSERT_TRUE(native);
    EXPECT_EQ(native->path, "/opt/Game/Game.x86_64");
    auto wine = src.image(11);
    ASSERT_TRUE(wine);
    EXPECT_EQ(wine->path, "C:\\Games\\Some Game\\Game.exe");
    EXPECT_FALSE(src.image(12));   // cannot be looked at
    EXPECT_FALSE(src.image(999));  // gone

    auto odd = src.image(13);
    ASSERT_TRUE(odd && odd->start_ms && native->start_ms);
    // Equal tick counts give equal start times, because the boot instant is computed once and
    // kept.
    EXPECT_EQ(*odd->start_ms, *native->start_ms);
    // 100 ticks after boot lies one second (at the usual 100 Hz) after the boot instant.
    add(15, "/x/w\0"s, "/x/w", "w", stat_line("w", 100 + static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)) * 5));
    auto five = src.image(15);
    ASSERT_TRUE(five && five->start_ms);
    EXPECT_NEAR(*five->start_ms - *native->start_ms, 5000, 2);
    auto bad = src.image(14);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->start_ms);
}

TEST_F(FakeProcRoot, ParentsMakeProcessTrees) {
    using namespace std::string_literals;
    // This stat line stops at field 7; parent() needs fields only up to 4.
    auto stat = [](const std::string& comm, unsigned ppid) { return "7 (" + comm + ") S " + std::to_string(ppid) + " 7 7 0"; };
    add(1, "/sbin/init\0"s, "/sbin/init", "init", stat("init", 0));
    add(10, "/bin/sh\0"s, "/bin/sh", "sh", stat("sh", 1));
    add(20, "/bin/a\0"s, "/bin/a", "a", stat("a) (b", 10));  // parentheses in the name shift nothing
    add(30, "/bin/b\0"s, "/bin/b", "b", stat("b", 20));
    add(40, "/bin/c\0"s, "/bin/c", "c", stat("c", 1));
    // A stat file with no ')' has no parent, so the chain starting there breaks.
    add(50, "/bin/d\0"s, "/bin/d", "d", "garbage");
    // Parent 99 has no folder, so parent(99) is none and the tree walk ends with false.
    add(60, "/bin/e\0"s, "/bin/e", "e", stat("e", 99));  // parent gone

    ProcfsProcessSource src(root_);
    // init's parent field is 0, which parent() returns as a value and not as none.
    EXPECT_EQ(src.parent(1), 0u);
    EXPECT_EQ(src.parent(20), 10u);
    EXPECT_FALSE(src.parent(50));
    EXPECT_FALSE(src.parent(999));

    // The cases cover a process itself, direct and deeper descendants, a sibling branch, the
    // reversed relation, broken chains, a missing pid and root 0.
    struct Case {
        std::uint32_t root, pid;
        bool in;
    } cases[] = {{10, 10, true}, {10, 20, true}, {10, 30, true}, {20, 30, true}, {1, 30, true},
                 {10, 40, false}, {30, 10, false}, {10, 50, false}, {10, 60, false}, {10, 999, false},
                 {0, 30, false}, {0, 0, false}, {0, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(in_process_tree(src, c.root, c.pid), c.in) << c.root << " " << c.pid;
}

TEST_F(FakeProcRoot, MissingProcessTableFails) {
    // opendir fails on a root that does not exist, so snapshot() gives none rather than an empty
    // list.
    ProcfsProcessSource src(root_ / "absent");
    EXPECT_FALSE(src.snapshot());
}

TEST(WindowsExeOfArgv0, TakesOnlyExeFileNames) {
    EXPECT_EQ(windows_exe_of_argv0("C:\\a\\b\\Game.EXE"), "Game.EXE");
    EXPECT_EQ(windows_exe_of_argv0("Z:/a/game.exe"), "game.exe");
    // A name that is exactly ".exe" has four characters and passes.
    EXPECT_EQ(windows_exe_of_argv0(".exe"), ".exe");
    EXPECT_EQ(windows_exe_of_argv0("/usr/bin/python3"), "");
    // Only the last component counts, so an ".exe" folder earlier in the path does not qualify.
    EXPECT_EQ(windows_exe_of_argv0("C:\\dir.exe\\tool"), "");
    EXPECT_EQ(windows_exe_of_argv0(""), "");
}
