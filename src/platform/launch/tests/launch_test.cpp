#include "platform/launch/launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/launch/own_environment.h"
#include "test_support/env_guard.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

namespace quorl::launch {
namespace {

namespace fs = std::filesystem;

// A new folder for one test, removed when the test process ends.
fs::path fresh_dir() { return test_support::fresh_dir("quorl-launch"); }

void write_file(const fs::path& p, const std::string& text, mode_t mode) {
    test_support::write_text(p, text);
    ::chmod(p.c_str(), mode);
}

// Waits (bounded) for the started program to finish writing its report.
std::string wait_for_report(const fs::path& p) {
    for (int i = 0; i < 1000; ++i) {
        std::string report = test_support::read_text(p);
        if (report.find("end\n") != std::string::npos) return report;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "no report";
}

TEST(Launch, StartsTheProgramDetachedWithItsArguments) {
    const fs::path dir = fresh_dir();
    const fs::path script = dir / "setup.exe";
    write_file(script,
               "#!/bin/sh\n"
               "{ for a in \"$@\"; do echo \"arg:$a\"; done; echo \"ppid:$PPID\"; echo \"sid:$(ps -o sid= -p $$ | tr -d ' ')\"; "
               "echo end; } > \"$0.report\"\n",
               0700);
    ASSERT_TRUE(start_detached(script, {"/P", "/UPDATE", "two words"}).ok());
    const std::string report = wait_for_report(dir / "setup.exe.report");
    EXPECT_NE(report.find("arg:/P\narg:/UPDATE\narg:two words\n"), std::string::npos) << report;
    // Not our child, and in a session of its own.
    EXPECT_EQ(report.find("ppid:" + std::to_string(::getpid()) + "\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("sid:" + std::to_string(::getsid(0)) + "\n"), std::string::npos) << report;
    // No zombie of ours is left: the intermediate child has been reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Launch, StartedProgramsGetTheMaskTheProcessHadBeforeItsFilesWentPrivate) {
    const mode_t before = ::umask(022);
    keep_created_files_private();
    EXPECT_EQ(::umask(077), 077u) << "this process now creates files for the user alone";

    const fs::path dir = fresh_dir();
    const fs::path script = dir / "setup.exe";
    write_file(script, "#!/bin/sh\n{ echo \"umask:$(umask)\"; echo end; } > \"$0.report\"\n", 0700);
    ASSERT_TRUE(start_detached(script, {}).ok());
    const std::string report = wait_for_report(dir / "setup.exe.report");
    EXPECT_NE(report.find("umask:0022\n"), std::string::npos) << report;
    ::umask(before);
}

TEST(Launch, ReportsWhyAProgramCannotStart) {
    const fs::path dir = fresh_dir();
    write_file(dir / "plain.exe", "#!/bin/sh\n", 0600);
    write_file(dir / "garbage.exe", "MZ\x01\x02 not a program", 0700);
    struct Case {
        fs::path program;
        std::string text;
    };
    for (const Case& c : {Case{dir / "missing.exe", "No such file or directory"},
                          Case{dir / "plain.exe", "Permission denied"},
                          Case{dir / "garbage.exe", "Exec format error"}}) {
        const auto started = start_detached(c.program, {"/S"});
        ASSERT_FALSE(started.ok()) << c.program;
        EXPECT_EQ(started.error(), c.text);
    }
}

TEST(Launch, EnvironmentOverridesReplaceTheirNamesakes) {
    ::setenv("QUORL_LAUNCH_KEPT", "kept", 1);
    ::setenv("QUORL_LAUNCH_REPLACED", "old", 1);
    const fs::path dir = fresh_dir();
    const fs::path script = dir / "setup.exe";
    write_file(script, "#!/bin/sh\n{ env | grep '^QUORL_LAUNCH_' | sort; echo end; } > \"$0.report\"\n", 0700);
    ASSERT_TRUE(start_detached(script, {}, {{"QUORL_LAUNCH_REPLACED", "new"}, {"QUORL_LAUNCH_ADDED", ""}}).ok());
    EXPECT_EQ(wait_for_report(dir / "setup.exe.report"),
              "QUORL_LAUNCH_ADDED=\nQUORL_LAUNCH_KEPT=kept\nQUORL_LAUNCH_REPLACED=new\nend\n");
    ::unsetenv("QUORL_LAUNCH_KEPT");
    ::unsetenv("QUORL_LAUNCH_REPLACED");
}

// What this process sets for itself (the engine's switches) is not the started program's: it gets
// each such variable as this process was given it, or none, unless the caller overrides it.
TEST(Launch, StartedProgramsGetTheEnvironmentThisProcessWasGiven) {
    test_support::EnvGuard env;
    env.set("QUORL_OWN_CHANGED", "given");
    env.unset("QUORL_OWN_ADDED");
    env.set("QUORL_OWN_UNTOUCHED", "kept");
    set_own_variable("QUORL_OWN_CHANGED", "ours");
    set_own_variable("QUORL_OWN_ADDED", "ours");
    set_own_variable("QUORL_OWN_CHANGED", "ours again");
    EXPECT_STREQ(std::getenv("QUORL_OWN_CHANGED"), "ours again");
    EXPECT_STREQ(std::getenv("QUORL_OWN_ADDED"), "ours");
    // What it was given stays known, to build on again.
    EXPECT_EQ(given_value("QUORL_OWN_CHANGED"), "given");
    EXPECT_EQ(given_value("QUORL_OWN_ADDED"), std::nullopt);
    EXPECT_EQ(given_value("QUORL_OWN_UNTOUCHED"), "kept");

    const fs::path dir = fresh_dir();
    const fs::path script = dir / "setup.exe";
    write_file(script, "#!/bin/sh\n{ env | grep '^QUORL_OWN_' | sort; echo end; } > \"$0.report\"\n", 0700);
    struct Case {
        EnvOverrides overrides;
        std::string seen;
    };
    for (const Case& c : {Case{{}, "QUORL_OWN_CHANGED=given\nQUORL_OWN_UNTOUCHED=kept\nend\n"},
                          Case{{{"QUORL_OWN_ADDED", "for the program"}, {"QUORL_OWN_CHANGED", "also"}},
                               "QUORL_OWN_ADDED=for the program\nQUORL_OWN_CHANGED=also\nQUORL_OWN_UNTOUCHED=kept\nend\n"}}) {
        std::filesystem::remove(dir / "setup.exe.report");
        ASSERT_TRUE(start_detached(script, {}, c.overrides).ok());
        EXPECT_EQ(wait_for_report(dir / "setup.exe.report"), c.seen);
    }
}

TEST(Launch, ReadyLineTellsWhetherTheProgramSaidItRuns) {
    const fs::path dir = fresh_dir();
    struct Case {
        std::string body;
        std::chrono::milliseconds timeout;
        ReadyOutcome outcome;
    };
    // The program names its descriptor as it was told; "3" is what it must be told.
    const std::string say = "[ \"$READY\" = 3 ] && printf 'ready\\n' >&3\n";
    for (const Case& c : {Case{say + "sleep 2\n", std::chrono::seconds(60), ReadyOutcome::ready},
                          Case{"exit 0\n", std::chrono::seconds(60), ReadyOutcome::exited},
                          Case{"printf 'half a line' >&3\n", std::chrono::seconds(60), ReadyOutcome::exited},
                          Case{"sleep 2\n", std::chrono::milliseconds(200), ReadyOutcome::timed_out}}) {
        const fs::path script = dir / "setup.exe";
        write_file(script, "#!/bin/sh\n" + c.body, 0700);
        auto line = start_detached_with_ready_line(script, {"/P"}, {}, "READY");
        ASSERT_TRUE(line.ok()) << line.error();
        EXPECT_EQ(line->wait(c.timeout), c.outcome) << c.body;
    }
    auto missing = start_detached_with_ready_line(dir / "missing.exe", {}, {}, "READY");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// A program that says it runs after we stopped listening gets an error, not our attention.
TEST(Launch, ALateReadyLineFindsNobody) {
    const fs::path dir = fresh_dir();
    const fs::path script = dir / "setup.exe";
    write_file(script,
               "#!/bin/sh\n"
               "while [ ! -e \"$0.go\" ]; do sleep 0.05; done\n"
               "if (trap '' PIPE; printf 'ready\\n' >&3) 2>/dev/null; then r=heard; else r=nobody; fi\n"
               "echo \"$r\" > \"$0.report.part\"; echo end >> \"$0.report.part\"; mv \"$0.report.part\" \"$0.report\"\n",
               0700);
    {
        auto line = start_detached_with_ready_line(script, {}, {}, "READY");
        ASSERT_TRUE(line.ok()) << line.error();
        EXPECT_EQ(line->wait(std::chrono::milliseconds(100)), ReadyOutcome::timed_out);
    }
    test_support::write_text(dir / "setup.exe.go", "");
    EXPECT_EQ(wait_for_report(dir / "setup.exe.report"), "nobody\nend\n");
}

}  // namespace
}  // namespace quorl::launch
