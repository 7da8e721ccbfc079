// The update commands as the dispatcher runs them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/window_events.h"
#include "platform/app_handle/fake_app_handle.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "connect/update/pending_update.h"
#include "connect/update/update_files.h"
#include "connect/update/testing/update_server.h"

namespace quorl::app {
// Registers the update commands into a command table; the fixture fills its own table with it
// before each test.
void wire_update(CommandTable& table);
}

namespace quorl::update {
namespace {

namespace fs = std::filesystem;

class WireUpdate : public ::testing::Test {
protected:
    // Each test gets a fresh runtime folder, which is where update_dir points. Dry-run mode is
    // switched off, any pending update left by an earlier test is taken away, and the app cells
    // are reset.
    void SetUp() override {
        app::wire_update(table_);
        ::setenv("XDG_RUNTIME_DIR", test_support::fresh_dir("quorl-wire-update").c_str(), 1);
        ::unsetenv("QUORL_UPDATE_DRYRUN");
        (void)take_pending_update();
        app::reset_cells_for_testing();
    }

    // Dispatches the named command with empty arguments and blocks until it answers. The answer
    // may come from another thread, so it travels through a promise.
    app::Answer call(const std::string& name) {
        std::promise<app::Answer> answered;
        auto answer = answered.get_future();
        const bool routed = app::dispatch_command(table_, app::CommandCall(name, json::object(), app_),
                                                  [&answered](app::Answer a) { answered.set_value(std::move(a)); });
        EXPECT_TRUE(routed);
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return answer.get();
    }

    app::CommandTable table_;
    FakeAppHandle app_;
};

// With nothing pending the answer is null; otherwise only the version and the notes come back,
// never the installer path.
TEST_F(WireUpdate, StatusAnswersThePendingUpdate) {
    const auto none = call("update_status");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->is_null());
    put_pending_update({"0.16.0", "заметки", "/nowhere/setup.exe"});
    const auto some = call("update_status");
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(*some, (json{{"version", "0.16.0"}, {"notes", "заметки"}}));
}

// The endpoint points at a port where nothing listens, so the check fails and the client's error
// text becomes the answer's error.
TEST_F(WireUpdate, CheckAnswersTheClientsFailure) {
    ::setenv("QUORL_DESKTOP_TEST_ENDPOINTS", "t=https://127.0.0.1:1#pin", 1);  // nothing listens on port 1
    const auto answer = call("update_check");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "нет связи с сервером");
}

// Runs four cases in turn: nothing downloaded, dry run, an installer that exits without
// signalling, and one that writes "ready" to the descriptor named in QUORL_INSTALLER_READY_FD.
// Only the last case sets quitting and exit code 0.
TEST_F(WireUpdate, InstallQuitsOnlyWhenTheInstallerStarted) {
    const auto nothing = call("update_install");
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error(), "обновление не скачано");
    EXPECT_FALSE(app::quitting().load());
    EXPECT_FALSE(app_.exit_code);

    const fs::path dir = *update_dir();
    fs::create_directories(dir);
    ::setenv("QUORL_UPDATE_DRYRUN", "1", 1);
    // No setup.exe exists at this point, yet the dry run still answers null and does not quit.
    put_pending_update({"0.16.0", "", dir / "setup.exe"});
    const auto dry = call("update_install");
    ASSERT_TRUE(dry.ok());
    EXPECT_TRUE(dry->is_null());
    EXPECT_FALSE(app::quitting().load());
    EXPECT_FALSE(app_.exit_code);
    ::unsetenv("QUORL_UPDATE_DRYRUN");

    // An installer that ends without saying it runs: the program must not quit on it.
    test_support::write_text(dir / "setup.exe", "#!/bin/sh\nexit 0\n");
    put_pending_update({"0.16.0", "", dir / "setup.exe"});
    const auto silent = call("update_install");
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "не удалось запустить установщик: установщик завершился, не начав установку");
    EXPECT_FALSE(app::quitting().load());
    EXPECT_FALSE(app_.exit_code);

    test_support::write_text(dir / "setup.exe", "#!/bin/sh\neval \"echo ready >&$QUORL_INSTALLER_READY_FD\"\n");
    put_pending_update({"0.16.0", "", dir / "setup.exe"});
    const auto real = call("update_install");
    ASSERT_TRUE(real.ok()) << real.error();
    EXPECT_TRUE(real->is_null());
    EXPECT_TRUE(app::quitting().load());
    EXPECT_EQ(app_.exit_code, 0);
}

// The tray's "quit" with a downloaded update: the installer starts in quiet mode, then the
// program ends.
TEST_F(WireUpdate, TrayQuitInstallsQuietly) {
    const fs::path dir = *update_dir();
    fs::create_directories(dir);
    // The fake installer writes its arguments, one per line, to a .part file and then renames it,
    // so the polling below never reads a half-written list.
    test_support::write_text(dir / "setup.exe",
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"\n");
    put_pending_update({"0.16.0", "", dir / "setup.exe"});
    app::on_tray_menu_event(app_, "quit");
    EXPECT_TRUE(app::quitting().load());
    EXPECT_EQ(app_.exit_code, 0);
    // The tray quit takes the pending update away.
    EXPECT_FALSE(pending_update());
    // Polls for up to 1500 × 10 ms = 15 s, because the arguments file appears only some time after
    // on_tray_menu_event has returned.
    for (int i = 0; i < 1500 && !fs::exists(dir / "setup.exe.args"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test_support::read_text(dir / "setup.exe.args"), "/S\n/UPDATE\n");
}

}  // namespace
}  // namespace quorl::update
