#include "app/window_events.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "platform/app_handle/fake_app_handle.h"
#include "shell/settings/settings.h"
#include "settings_home.h"

namespace quorl::app {
namespace {

class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override { reset_cells_for_testing(); }
    void TearDown() override { reset_cells_for_testing(); }
    testing::SettingsHome home_;
    FakeAppHandle app_;
};

shell::WindowEvent close_request() { return shell::WindowEvent{shell::WindowEvent::Kind::close_requested}; }

TEST_F(WindowEvents, CloseHidesToTrayByDefault) {
    auto ev = close_request();
    on_window_event(app_, "main", ev);
    EXPECT_TRUE(ev.prevent_close);
    EXPECT_FALSE(app_.visible);
}

TEST_F(WindowEvents, CloseProceedsWithoutCloseToTrayWhileQuittingOrForOtherWindows) {
    auto other = close_request();
    on_window_event(app_, "second", other);
    EXPECT_FALSE(other.prevent_close);

    quitting() = true;
    auto while_quitting = close_request();
    on_window_event(app_, "main", while_quitting);
    EXPECT_FALSE(while_quitting.prevent_close);
    quitting() = false;

    Settings s;
    s.close_to_tray = false;
    ASSERT_TRUE(save_settings(s).ok());
    auto ev = close_request();
    on_window_event(app_, "main", ev);
    EXPECT_FALSE(ev.prevent_close);
    EXPECT_TRUE(app_.visible);

    shell::WindowEvent focus{shell::WindowEvent::Kind::focus_changed, true};
    on_window_event(app_, "main", focus);
    EXPECT_FALSE(focus.prevent_close);
}

TEST_F(WindowEvents, TrayMenuAndClicks) {
    app_.visible = false;
    on_tray_icon_event(app_, {shell::TrayIconEvent::Kind::click, shell::TrayIconEvent::Button::left,
                              shell::TrayIconEvent::State::down, "quorl"});
    on_tray_icon_event(app_, {shell::TrayIconEvent::Kind::click, shell::TrayIconEvent::Button::right,
                              shell::TrayIconEvent::State::up, "quorl"});
    on_tray_icon_event(app_, {shell::TrayIconEvent::Kind::double_click, shell::TrayIconEvent::Button::left,
                              shell::TrayIconEvent::State::down, "quorl"});
    EXPECT_EQ(app_.shows, 0);
    on_tray_icon_event(app_, {shell::TrayIconEvent::Kind::click, shell::TrayIconEvent::Button::left,
                              shell::TrayIconEvent::State::up, "quorl"});
    EXPECT_EQ(app_.shows, 1);

    on_tray_menu_event(app_, "Open");
    on_tray_menu_event(app_, "");
    EXPECT_EQ(app_.shows, 1);
    on_tray_menu_event(app_, "open");
    EXPECT_EQ(app_.shows, 2);
    EXPECT_FALSE(app_.exit_code.has_value());

    on_tray_menu_event(app_, "quit");
    EXPECT_TRUE(quitting().load());
    EXPECT_EQ(app_.exit_code, 0);
}

// The main window's handle goes in first, so that on_foreground_change can compare the foreground
// handle against it.
TEST_F(WindowEvents, ForegroundChangesEmitOnlyOnChangeAndOnlyOnceTheCellIsFilled) {
    main_window_handle_cell() = 0x500001;
    on_foreground_change(0x500001);  // the cell is empty: recorded, not sent
    EXPECT_TRUE(app_.events.empty());
    EXPECT_TRUE(last_window_active().load());

    // Once the app handle cell is filled, an event is sent only when the active state changes. The
    // last state is true, so 0x700001 sends false, 0x700002 keeps it false, the first 0x500001
    // sends true, the repeat sends nothing and 0 sends false: three events.
    fill_app_handle_cell(app_);
    on_foreground_change(0x700001);
    on_foreground_change(0x700002);  // between two other windows: nothing
    on_foreground_change(0x500001);
    on_foreground_change(0x500001);
    on_foreground_change(0);
    auto events = app_.events_named("window-active");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload, json(false));
    EXPECT_EQ(events[1].payload, json(true));
    EXPECT_EQ(events[2].payload, json(false));

    // Without a stored handle the main window is never the active one.
    reset_cells_for_testing();
    fill_app_handle_cell(app_);
    on_foreground_change(0);
    EXPECT_EQ(app_.events_named("window-active").size(), 3u);
}

}  // namespace
}  // namespace quorl::app
