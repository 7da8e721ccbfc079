// The shell commands as pages reach them: through the dispatcher, with their argument decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/wiring.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/secret/data_protection.h"
#include "platform/secret/fake_secret_store.h"
#include "shell/settings/settings.h"
#include "settings_home.h"

namespace quorl::app {

// wiring.h declares only wire_all, so this test declares wire_shell itself and wires just the
// shell's commands into its own table.
void wire_shell(CommandTable& table);

namespace {

// Each test gets a fresh command table holding only the shell commands, plus a fake app handle
// whose fields record what the commands did.
class WireShell : public ::testing::Test {
protected:
    void SetUp() override {
        // Cells are cleared before wiring and again in TearDown, so state left by one test cannot
        // reach the next.
        reset_cells_for_testing();
        wire_shell(table_);
    }
    void TearDown() override { reset_cells_for_testing(); }

    // Sends one call; the future gives its answer (some commands answer from the blocking pool).
    std::future<Answer> send(const std::string& name, json args) {
        // The promise is held in a shared_ptr because the answer callback may run on another
        // thread after send has returned; the lambda's copy keeps the promise alive.
        auto answer = std::make_shared<std::promise<Answer>>();
        auto got = answer->get_future();
        bool accepted = dispatch_command(table_, CommandCall(name, std::move(args), app_),
                                         [answer](Answer a) { answer->set_value(std::move(a)); });
        // A refused dispatch is reported with the command name, and the future is still returned
        // to the caller.
        EXPECT_TRUE(accepted) << name;
        return got;
    }

    Answer call(const std::string& name, json args) {
        auto got = send(name, std::move(args));
        // Bounded at 20 s, so a missing answer fails the test instead of hanging it. Returning
        // fail() lets later checks on the answer fail normally.
        if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << name;
            return fail("no answer");
        }
        return got.get();
    }

    testing::SettingsHome home_;
    FakeAppHandle app_;
    CommandTable table_;
};

// The tooltip text depends on both arguments: with mentions above zero it carries the count; with
// zero mentions and unread set it carries the unread text; with neither it is just the name.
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
    // 4294967296 is 2^32, one more than std::uint32_t holds, so decoding "mentions" fails and
    // set_unread never reaches the tooltip.
    EXPECT_FALSE(call("set_unread", {{"mentions", 4294967296}, {"unread", true}}).ok());
    EXPECT_EQ(app_.tooltip, "unchanged");
}

TEST_F(WireShell, ThemeIsSavedAndAppliedOnlyOnChange) {
    app_.window_handle = 7;
    // A null where a boolean is expected fails decoding, with the argument name and command name
    // in the message.
    EXPECT_EQ(call("set_theme", {{"dark", nullptr}}).error(),
              "invalid args `dark` for command `set_theme`: invalid type: null, expected a boolean");
    app_.light = true;  // a marker: set_theme must not touch the window when nothing changes
    // Dark is what is already in effect here, so the call neither touches the window nor writes
    // the settings file.
    EXPECT_TRUE(call("set_theme", {{"dark", true}}).ok());
    EXPECT_TRUE(app_.light);
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    // Switching to light is both saved (light=true in the settings) and applied.
    EXPECT_TRUE(call("set_theme", {{"dark", false}}).ok());
    EXPECT_TRUE(load_settings().light);
    app_.light = false;
    // The saved theme is already light, so repeating the call leaves the marker false: nothing is
    // applied again.
    EXPECT_TRUE(call("set_theme", {{"dark", false}}).ok());
    EXPECT_FALSE(app_.light);
    EXPECT_TRUE(call("set_theme", {{"dark", true}}).ok());
    EXPECT_FALSE(load_settings().light);
}

TEST_F(WireShell, TraySettingRoundTrip) {
    // With no settings saved, tray_get answers true.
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

// window_active compares the stored main window handle with the current foreground handle.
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
    // The main window (5) is not the foreground window (6), and one call bumps the attention count
    // by exactly 1.
    EXPECT_TRUE(call("attention", json::object()).ok());
    EXPECT_EQ(app_.attention, 1);
    // Arguments are decoded in order: "title" passes, and the missing "body" produces the error.
    EXPECT_EQ(call("notify", {{"title", "T"}}).error(),
              "invalid args `body` for command `notify`: command notify missing required key body");
    EXPECT_EQ(call("snap_layout", json::object()).value(), json(false));
    EXPECT_EQ(call("session_put", {{"token", 5}}).error(),
              "invalid args `token` for command `session_put`: invalid type: integer `5`, expected a string");
    // With nothing stored, both fields of the session answer are null.
    EXPECT_EQ(call("session_get", json::object()).value(), json::parse(R"({"token":null,"resume":null})"));
    auto info = call("app_info", json::object());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value()["version"], json("0.15.0"));
    EXPECT_EQ(info.value()["desktop"], json(true));
}

// A keyring that takes its time: every lookup waits until the test lets it go on.
class SlowKeyring : public secret::FakeSecretStore {
public:
    Result<std::optional<std::string>> lookup(std::string_view name) override {
        released.wait_for(std::chrono::seconds(20));  // bounded: a stuck test fails, never hangs
        return FakeSecretStore::lookup(name);
    }
    // set_value on release lets every lookup that is waiting on the shared future go on.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(WireShell, TheStoredLoginWaitsForTheKeyringOffTheCallingThread) {
    SlowKeyring keyring;
    secret::FakeSecretStore seed;
    // Seeding runs through a plain FakeSecretStore, so it neither waits nor counts toward
    // keyring.lookups.
    ASSERT_TRUE(secret::DataProtector(seed, "uid=1000").protect(std::vector<std::uint8_t>{1}, "x"));
    keyring.secrets = seed.secrets;  // the keyring already holds the key
    secret::DataProtector protector(keyring, "uid=1000");
    // The system protector now points at this frame's protector and is cleared again at the end of
    // the test.
    secret::set_system_data_protector_for_testing(&protector);

    // Both calls return to the caller while the keyring is still thinking.
    auto put = send("session_put", {{"token", "tok-1"}});
    auto get = send("session_get", json::object());
    // A zero wait only checks readiness, without blocking the test thread.
    EXPECT_EQ(put.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(get.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The calling thread is free meanwhile: a command that runs at once answers.
    EXPECT_EQ(call("tray_get", json::object()).value(), json(true));

    keyring.release.set_value();
    // Waiting on get alone is enough: both commands share one lane, and put runs first.
    ASSERT_EQ(get.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(put.get().value(), json(nullptr));
    // In call order: the get sees the token that the put stored.
    EXPECT_EQ(get.get().value(), json::parse(R"({"token":"tok-1","resume":null})"));
    EXPECT_EQ(call("session_put", {{"token", "tok-2"}}).value(), json(nullptr));
    EXPECT_EQ(call("session_get", json::object()).value(), json::parse(R"({"token":"tok-2","resume":null})"));
    // The key was asked for once.
    EXPECT_EQ(keyring.lookups, 1);
    secret::set_system_data_protector_for_testing(nullptr);
}

// A local handle subclass makes notify block until released and records the thread it ran on.
TEST_F(WireShell, NotifyWaitsForTheServiceOffTheCallingThread) {
    struct SlowNotifications : FakeAppHandle {
        Status notify(const std::string& title, const std::string& body) override {
            released.wait_for(std::chrono::seconds(20));
            thread = std::this_thread::get_id();
            return FakeAppHandle::notify(title, body);
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::thread::id thread;
    } app;
    auto shown = std::make_shared<std::promise<Answer>>();
    // Dispatched directly rather than through send, because send always passes the fixture's app_
    // handle.
    ASSERT_TRUE(dispatch_command(table_, CommandCall("notify", json{{"title", "T"}, {"body", "B"}}, app),
                                 [shown](Answer a) { shown->set_value(std::move(a)); }));
    auto answer = shown->get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    app.release.set_value();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get().value(), json(nullptr));
    // The notification ran on a thread other than the test's.
    EXPECT_NE(app.thread, std::this_thread::get_id());
    EXPECT_EQ(app.notifications.size(), 1u);
}

}  // namespace
}  // namespace quorl::app
