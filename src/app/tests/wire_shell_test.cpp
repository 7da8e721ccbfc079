// The shell commands as pages reach them: through the dispatcher, with their argument decoding.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/wiring.h"
#include "platform/app_handle/fake_app_handle.h"
#include "settings/settings.h"
#include "settings_home.h"

namespace quorl::app {

void wire_shell(CommandTable& table);

namespace {

class WireShell : public ::testing::Test {
protected:
    void SetUp() override {
        reset_cells_for_testing();
        wire_shell(table_);
    }
    void TearDown() override { reset_cells_for_testing(); }

    Answer call(const std::string& name, json args) {
        std::optional<Answer> got;
        bool accepted = dispatch_command(table_, CommandCall(name, std::move(args), app_), [&](Answer a) { got = std::move(a); });
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(got.has_value());
        return got ? std::move(*got) : Answer(fail("no answer"));
    }

    testing::SettingsHome home_;
    FakeAppHandle app_;
    CommandTable table_;
};

TEST_F(WireShell, SetUnreadTooltips) {
    Answer first = call("set_unread", {{"mentions", 3}, {"unread", true}});
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value(), json(nullptr));
    EXPECT_EQ(app_.tooltip, "Quorl — упоминаний: 3");
    EXPECT_TRUE(call("set_unread", {{"mentions", 0}, {"unread", true}}).ok());
    EXPECT_EQ(app_.tooltip, "Quorl — есть непрочитанное");
    EXPECT_TRUE(call("set_unread", {{"mentions", 0}, {"unread", false}}).ok());
    EXPECT_EQ(app_.tooltip, "Quorl");
    app_.tooltip = "unchanged";
    EXPECT_FALSE(call("set_unread", {{"mentions", 4294967296}, {"unread", true}}).ok());
    EXPECT_EQ(app_.tooltip, "unchanged");
}

TEST_F(WireShell, ThemeIsSavedAndAppliedOnlyOnChange) {
    app_.window_handle = 7;
    EXPECT_EQ(call("set_theme", {{"dark", nullptr}}).error(),
              "invalid args `dark` for command `set_theme`: invalid type: null, expected a boolean");
    app_.light = true;  // a marker: set_theme must not touch the window when nothing changes
    EXPECT_TRUE(call("set_theme", {{"dark", true}}).ok());
    EXPECT_TRUE(app_.light);
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    EXPECT_TRUE(call("set_theme", {{"dark", false}}).ok());
    EXPECT_TRUE(load_settings().light);
    app_.light = false;
    EXPECT_TRUE(call("set_theme", {{"dark", false}}).ok());
    EXPECT_FALSE(app_.light);
    EXPECT_TRUE(call("set_theme", {{"dark", true}}).ok());
    EXPECT_FALSE(load_settings().light);
}

TEST_F(WireShell, TraySettingRoundTrip) {
    EXPECT_EQ(call("tray_get", json::object()).value(), json(true));
    EXPECT_TRUE(call("tray_set", {{"enabled", false}}).ok());
    EXPECT_EQ(call("tray_get", json::object()).value(), json(false));
    EXPECT_FALSE(load_settings().close_to_tray);
}

TEST_F(WireShell, AutostartAnswersTheStateAfterTheChange) {
    EXPECT_EQ(call("autostart_get", json::object()).value(), json(false));
    EXPECT_EQ(call("autostart_set", {{"enabled", true}}).value(), json(true));
    EXPECT_EQ(call("autostart_get", json::object()).value(), json(true));
    EXPECT_EQ(call("autostart_set", {{"enabled", false}}).value(), json(false));
}

TEST_F(WireShell, WindowActiveFollowsTheForegroundWindow) {
    EXPECT_EQ(call("window_active", json::object()).value(), json(false));  // no handle stored yet
    app_.window_handle = 42;
    app_.foreground = 42;
    EXPECT_EQ(call("window_active", json::object()).value(), json(true));
    app_.foreground = 43;
    EXPECT_EQ(call("window_active", json::object()).value(), json(false));
}

TEST_F(WireShell, NotifyAttentionSnapLayoutAndSession) {
    EXPECT_TRUE(call("notify", {{"title", "T"}, {"body", "B"}}).ok());
    ASSERT_EQ(app_.notifications.size(), 1u);
    EXPECT_EQ(app_.notifications[0], std::make_pair(std::string("T"), std::string("B")));
    app_.window_handle = 5;
    app_.foreground = 6;
    EXPECT_TRUE(call("attention", json::object()).ok());
    EXPECT_EQ(app_.attention, 1);
    EXPECT_EQ(call("notify", {{"title", "T"}}).error(),
              "invalid args `body` for command `notify`: command notify missing required key body");
    EXPECT_EQ(call("snap_layout", json::object()).value(), json(false));
    EXPECT_EQ(call("session_put", {{"token", 5}}).error(),
              "invalid args `token` for command `session_put`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(call("session_get", json::object()).value(), json::parse(R"({"token":null,"resume":null})"));
    auto info = call("app_info", json::object());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value()["version"], json("0.15.0"));
    EXPECT_EQ(info.value()["desktop"], json(true));
}

}  // namespace
}  // namespace quorl::app
