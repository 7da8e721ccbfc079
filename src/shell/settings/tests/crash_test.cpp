// A save killed at any moment must leave the file holding one complete record, never a torn or
// empty one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "crash_records.h"
#include "settings_env.h"

namespace quorl {
namespace {

using SaveCrash = settings_test::SettingsEnv;

// Starts the save loop with stdout on a pipe and waits for its "ready" line.
pid_t start_save_loop() {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    // In the child, stdout goes to the pipe's write end before exec. _exit(127) runs only when
    // exec fails, skipping the parent's atexit handlers and buffers.
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(SAVE_LOOP_BIN, SAVE_LOOP_BIN, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Six bytes hold exactly "ready\n". The parent has closed its write end, so if the child exits
    // without writing, read returns 0 and the loop stops.
    char buf[6] = {};
    std::size_t got = 0;
    // The pid > 0 guard skips reading when fork failed and returned -1.
    while (pid > 0 && got < sizeof buf) {
        ssize_t n = ::read(fds[0], buf + got, sizeof buf - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    // On anything but "ready\n" the child is killed and reaped so no process is left behind, and
    // -1 reports the failure.
    if (got != sizeof buf || std::string(buf, got) != "ready\n") {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    return pid;
}

TEST_F(SaveCrash, KilledSavesNeverTearTheFile) {
    const Settings large = settings_test::large_record();
    const Settings small = settings_test::small_record();
    // The seed is random for each run and is shown through SCOPED_TRACE on failure, so the killing
    // delays can be replayed.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The kill comes 0 to 40 ms after "ready", inside the run of saves that follows.
    std::uniform_int_distribution<int> delay_us(0, 40000);

    int seen_large = 0, seen_small = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t pid = start_save_loop();
        ASSERT_GT(pid, 0) << "save loop did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // If the loop ended on its own, for example with status 2 after a failed save, the round
        // proves nothing about killing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "save loop ended by itself, status " << status;

        // Read strictly: load_settings would hide a torn file behind the defaults.
        std::string text = test_support::read_text(settings_path());
        auto value = parse_json_strict(text);
        ASSERT_TRUE(value.ok()) << "torn file (" << text.size() << " bytes): " << value.error();
        auto record = decode<Settings>(*value);
        ASSERT_TRUE(record.ok()) << record.error();
        // The counts of each record seen are only recorded as properties; the test does not
        // require both to appear.
        if (*record == large) ++seen_large;
        else if (*record == small) ++seen_small;
        else FAIL() << "file holds neither record";
    }
    RecordProperty("large", seen_large);
    RecordProperty("small", seen_small);
}

}  // namespace
}  // namespace quorl
