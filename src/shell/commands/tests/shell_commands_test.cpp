/*
 * Tests the shell commands against a FakeAppHandle that records the calls, and a TestHome that
 * gives each test its own settings folder. The tests check the tooltip texts, the pin fingerprint
 * and app_info through endpoint switches, and whether tray and theme settings are saved. They also
 * cover foreground-based attention, the one-time delivery of the resume value, and autostart
 * read-back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "connect/endpoint/endpoint_slots.h"
#include "connect/endpoint/endpoint_switch.h"
#include "platform/app_handle/fake_app_handle.h"
#include "shell/settings/settings.h"
#include "shell/commands/shell_commands.h"
#include "test_support/file_text.h"
#include "test_support/test_home.h"

namespace quorl::shellcmd {
namespace {

namespace fs = std::filesystem;

class ShellCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // No secret service here: the stored login reads as none.
        home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorl-no-bus");
    }

    test_support::TestHome home;  // the settings file is the test's own
    FakeAppHandle app;
};

TEST_F(ShellCommands, UnreadTooltip) {
    EXPECT_EQ(unread_tooltip(3, true), "Quorl — упоминаний: 3");
    // The largest uint32_t is printed in full, with no wrap or truncation.
    EXPECT_EQ(unread_tooltip(4294967295u, false), "Quorl — упоминаний: 4294967295");
    EXPECT_EQ(unread_tooltip(0, true), "Quorl — есть непрочитанное");
    EXPECT_EQ(unread_tooltip(0, false), "Quorl");
    set_unread(app, 0, true);
    EXPECT_EQ(app.tooltip, "Quorl — есть непрочитанное");
}

TEST_F(ShellCommands, AppInfoFollowsTheCurrentPin) {
    const std::string pin = "N+2WLvQBgTicQj3ueBgb2tVlIUd84U77MdKTsSFhO1Y=";
    EXPECT_EQ(fingerprint_of_pin(pin),
              "37:ED:96:2E:F4:01:81:38:9C:42:3D:EE:78:18:1B:DA:D5:65:21:47:7C:E1:4E:FB:31:D2:93:B1:21:61:3B:56");
    // The pin decodes to 32 bytes: 64 hex digits plus 31 colons.
    EXPECT_EQ(fingerprint_of_pin(pin).size(), 95u);
    EXPECT_EQ(fingerprint_of_pin(""), "");
    EXPECT_EQ(fingerprint_of_pin("not base64!"), "");
    // A one-byte pin has no separator.
    EXPECT_EQ(fingerprint_of_pin("AQ=="), "01");

    endpoint::apply_endpoint(app, {"p", "https://127.0.0.1:1", true, false}, pin);
    EXPECT_EQ(app_info().dump(), R"({"version":"0.15.0","fingerprint":")" + fingerprint_of_pin(pin) +
                                     R"(","pinned":true,"desktop":true,"endpoint":"p"})");
    endpoint::apply_endpoint(app, {"n", "https://127.0.0.1:2", false, false}, pin);
    // After the second switch the current pin reads as empty, so the fingerprint is empty and
    // pinned is false.
    EXPECT_EQ(app_info().dump(), R"({"version":"0.15.0","fingerprint":"","pinned":false,"desktop":true,"endpoint":"n"})");
    // An undecodable pin still counts as pinned; only the fingerprint goes empty.
    endpoint::apply_endpoint(app, {"odd", "https://127.0.0.1:3", true, false}, "%%%");
    EXPECT_EQ(app_info()["fingerprint"], "");
    EXPECT_EQ(app_info()["pinned"], true);
}

TEST_F(ShellCommands, TraySettingIsSaved) {
    EXPECT_TRUE(tray_get());
    ASSERT_TRUE(tray_set(false));
    EXPECT_FALSE(tray_get());
    EXPECT_FALSE(load_settings().close_to_tray);
    // The settings folder cannot be made: the save's text comes back.
    fs::remove_all(home.config_dir());
    test_support::write_text(home.config_dir(), "a file where the folder should be");
    auto failed = tray_set(true);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
}

TEST_F(ShellCommands, ThemeChangesOnlyWhenItDiffers) {
    app.window_handle = 42;
    // The stored theme starts out dark here, so nothing is saved and the settings file never
    // appears.
    ASSERT_TRUE(set_theme(app, true));  // already dark
    EXPECT_FALSE(fs::exists(settings_path())) << "no save when the theme is already the stored one";
    ASSERT_TRUE(set_theme(app, false));
    EXPECT_TRUE(load_settings().light);
    EXPECT_TRUE(app.light);

    // A handle with window handle 0 stands for no main window.
    FakeAppHandle no_window;
    no_window.light = true;
    ASSERT_TRUE(set_theme(no_window, true));
    EXPECT_FALSE(load_settings().light);
    EXPECT_TRUE(no_window.light) << "no window: the setting changes, no colours";
}

TEST_F(ShellCommands, ForegroundDecidesAttentionAndActiveState) {
    attention(app);
    EXPECT_EQ(app.attention, 0) << "no window yet";
    EXPECT_FALSE(window_active(app));
    app.window_handle = 7;
    // The main window and the foreground window are the same handle, so no attention is asked for.
    app.foreground = 7;
    attention(app);
    EXPECT_EQ(app.attention, 0) << "already in front";
    EXPECT_TRUE(window_active(app));
    app.foreground = 9;
    attention(app);
    EXPECT_EQ(app.attention, 1);
    EXPECT_FALSE(window_active(app));
    app.foreground = 7;
    EXPECT_FALSE(snap_layout(app)) << "no snap-layout chord on this desktop";
}

TEST_F(ShellCommands, ResumeIsDeliveredOnce) {
    // The first read takes the value out of the slot; the second finds null.
    endpoint::put_resume(quorl::json{{"room", "r1"}});
    EXPECT_EQ(session_get().dump(), R"({"token":null,"resume":{"room":"r1"}})");
    EXPECT_EQ(session_get().dump(), R"({"token":null,"resume":null})");
}

TEST_F(ShellCommands, AutostartAnswersTheStateAfterTheChange) {
    EXPECT_FALSE(autostart_get(app));
    auto on = autostart_set(app, true);
    ASSERT_TRUE(on);
    EXPECT_TRUE(*on);
    EXPECT_TRUE(autostart_get(app));
    auto off = autostart_set(app, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(*off);
    // The fake records each notification as a title and body pair.
    ASSERT_TRUE(notify(app, "t", "b"));
    EXPECT_EQ(app.notifications.back(), (std::pair<std::string, std::string>{"t", "b"}));
}

}  // namespace
}  // namespace quorl::shellcmd
