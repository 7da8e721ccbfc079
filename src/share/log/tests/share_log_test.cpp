/*
 * Tests the share log through its public functions. They cover the stamp format at fixed times,
 * writing and the debug echo, rotation at the 1 MiB boundary, reopening without rotation, whole
 * lines under concurrent writers, and silence before the first open. Each test uses a fresh
 * folder. Because the file slot is process-wide, each open_share_log_in call sends all later lines
 * to that test's folder.
 */
#include "share/log/share_log.h"

#include "platform/paths/paths.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorl::share {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A new folder for one test, removed when the test process ends.
fs::path fresh_dir() { return test_support::fresh_dir("quorl-share-log"); }

void write_bytes(const fs::path& p, std::size_t n, char fill) { test_support::write_text(p, std::string(n, fill)); }

// The stored form of a line written now: "HH:MM:SS.mmm UTC  text".
bool looks_stamped(const std::string& line, const std::string& text) {
    // The value 18 is the stamp's length, "HH:MM:SS.mmm" (12) plus " UTC  " (6).
    if (line.size() != 18 + text.size()) return false;
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        if (line[i] < '0' || line[i] > '9') return false;
    return line[2] == ':' && line[5] == ':' && line[8] == '.' && line.substr(12, 6) == " UTC  " &&
           line.substr(18) == text;
}

TEST(ShareLog, LineFormatAtAFixedTime) {
    // 2024-03-01 09:05:03.042999 UTC: milliseconds are truncated, not rounded.
    const sys_days day = year{2024} / March / 1;
    const auto at = day + hours{9} + minutes{5} + seconds{3} + microseconds{42999};
    // 42999 microseconds truncate to 042 rather than rounding to 043.
    EXPECT_EQ(share_log_line(at, "abc"), "09:05:03.042 UTC  abc");
    EXPECT_EQ(share_log_line(day + hours{23} + minutes{59} + seconds{59} + milliseconds{999}, "обновление"),
              "23:59:59.999 UTC  обновление");
    // Before 1970 the stamp is all zeros.
    EXPECT_EQ(share_log_line(system_clock::time_point{} - hours{5}, "x"), "00:00:00.000 UTC  x");
    // The label's size is counted in bytes, not characters.
    EXPECT_EQ(cpu_encoder_label.size(), 44u);
}

TEST(ShareLog, WritesLinesToTheOpenedFileAndEchoesThemInDebugMode) {
    const fs::path dir = fresh_dir() / "logs" / "deeper";  // created with its parents
    // The log is opened before any write, so both lines reach this folder.
    open_share_log_in(dir);
    ::unsetenv("QUORL_DESKTOP_DEBUG");
    testing::internal::CaptureStderr();
    share_log("quiet line");
    // Without the variable, nothing goes to standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ::setenv("QUORL_DESKTOP_DEBUG", "", 1);  // the empty value counts as set
    testing::internal::CaptureStderr();
    share_log_str("обновление 0.16.0 скачано и проверено");
    const std::string echoed = testing::internal::GetCapturedStderr();
    ::unsetenv("QUORL_DESKTOP_DEBUG");

    const std::string file = test_support::read_text(dir / "share.log");
    const auto nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_TRUE(looks_stamped(file.substr(0, nl), "quiet line")) << file;
    const std::string second = file.substr(nl + 1);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), '\n');
    EXPECT_TRUE(looks_stamped(second.substr(0, second.size() - 1), "обновление 0.16.0 скачано и проверено"));
    EXPECT_EQ(echoed.substr(0, 8), "[share] ");
    // The echo is the stored line, line feed included, behind the "[share] " prefix.
    EXPECT_EQ(echoed.substr(8), second);
}

TEST(ShareLog, RotatesOnlyAboveOneMebibyte) {
    struct Case {
        std::size_t size;
        bool rotated;
    };
    // 1048576 equals share_log_rotate_above, so that file is kept; one byte more triggers
    // rotation.
    for (const Case c : {Case{1048576, false}, Case{1048577, true}}) {
        SCOPED_TRACE(c.size);
        const fs::path dir = fresh_dir();
        write_bytes(dir / "share.log", c.size, 'a');
        write_bytes(dir / "share.old.log", 10, 'o');  // an older generation is replaced
        open_share_log_in(dir);
        share_log("next");
        if (c.rotated) {
            EXPECT_EQ(fs::file_size(dir / "share.old.log"), c.size);
            const std::string fresh = test_support::read_text(dir / "share.log");
            // The 23 bytes are the 18-byte stamp, "next" and the line feed.
            ASSERT_EQ(fresh.size(), 23u);  // a new file with the one line
            EXPECT_TRUE(looks_stamped(fresh.substr(0, 22), "next"));
        } else {
            EXPECT_EQ(test_support::read_text(dir / "share.old.log"), std::string(10, 'o'));
            const std::string kept = test_support::read_text(dir / "share.log");
            EXPECT_EQ(kept.size(), c.size + 23);  // appended, never truncated
            EXPECT_EQ(kept.substr(0, c.size), std::string(c.size, 'a'));
        }
    }
}

TEST(ShareLog, SecondStartDoesNotRotateASmallNewLog) {
    const fs::path dir = fresh_dir();
    write_bytes(dir / "share.log", 2 * 1048576, 'a');
    open_share_log_in(dir);
    share_log("after first start");
    // After the first start, share.log holds one short line, far under the limit.
    open_share_log_in(dir);  // the new share.log is small: it stays and is appended to
    share_log("after second start");
    // The old log is still the original 2 MiB file; the second open did not overwrite it.
    EXPECT_EQ(fs::file_size(dir / "share.old.log"), 2u * 1048576);
    const std::string log = test_support::read_text(dir / "share.log");
    EXPECT_NE(log.find("after first start\n"), std::string::npos);
    EXPECT_NE(log.find("after second start\n"), std::string::npos);
}

TEST(ShareLog, LinesFromManyThreadsNeverInterleave) {
    const fs::path dir = fresh_dir();
    open_share_log_in(dir);
    // 8 threads times 400 lines means 3200 distinct lines are expected.
    constexpr int threads = 8, per_thread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            // Long lines make a torn write visible.
            for (int i = 0; i < per_thread; ++i)
                share_log("t" + std::to_string(t) + " n" + std::to_string(i) + " " + std::string(300, char('a' + t)));
        });
    }
    for (auto& w : writers) w.join();

    std::istringstream in(test_support::read_text(dir / "share.log"));
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_GE(line.size(), 18u);
        const std::string text = line.substr(18);
        const auto sp1 = text.find(' ');
        const auto sp2 = text.find(' ', sp1 + 1);
        ASSERT_NE(sp2, std::string::npos) << line;
        // The thread number sits between the leading "t" and the first space, as in "t3 n17".
        const int t = std::stoi(text.substr(1, sp1 - 1));
        // The tail must be exactly 300 copies of that thread's letter, so a line torn by another
        // thread's write fails here.
        ASSERT_TRUE(looks_stamped(line, text.substr(0, sp2 + 1) + std::string(300, char('a' + t)))) << line;
        // Each "tN nI" key may appear once; together with the count check, this shows no line was
        // lost or duplicated.
        EXPECT_TRUE(seen.insert(text.substr(0, sp2)).second) << "twice: " << line;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * per_thread));
}

// The slot is process-wide, so this runs in a freshly started child process where no share start
// has opened the log yet.
TEST(ShareLogDeathTest, NothingIsWrittenBeforeTheFirstShareStart) {
    // The threadsafe style re-runs the test binary for the child, so its process-wide slot starts
    // empty.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child points XDG_DATA_HOME at a fresh folder before asking for app_log_dir. It expects
    // exactly 18 + 15 + 1 bytes: the stamp, "after the start" and one line feed.
    EXPECT_EXIT(
        {
            const fs::path data = fresh_dir();
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            const fs::path log = *app_log_dir() / "share.log";
            share_log("before the first start");
            const bool nothing_before = !fs::exists(log) && !fs::exists(log.parent_path());
            open_share_log();
            share_log("after the start");
            const std::string file = test_support::read_text(log);
            const bool only_after = file.size() == 18 + 15 + 1 && looks_stamped(file.substr(0, 33), "after the start");
            std::exit(nothing_before && only_after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorl::share
