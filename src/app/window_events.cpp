/*
 * Routes desktop events to the program. A tray "open" item or a left-button release on the tray
 * icon shows the main window. A tray "quit" installs a pending update and then quits. A close
 * request of the main window is turned into a hide when the saved close_to_tray setting is on,
 * unless the program is already quitting. Foreground changes update a shared flag, and
 * "window-active" is emitted only when that flag flips.
 */
#include "app/window_events.h"

#include "core/json_text.h"

#include "app/app_state.h"
#include "shell/settings/settings.h"
#include "connect/update/install_update.h"

namespace quorl::app {

void show_main_window(AppHandle& app) { app.show_main_window(); }

void on_tray_menu_event(AppHandle& app, std::string_view item) {
    if (item == kTrayOpen) {
        show_main_window(app);
    } else if (item == kTrayQuit) {
        // Installed before quit_app, which ends the program.
        update::install_pending_update_quietly();
        quit_app(app);
    }
}

void on_tray_icon_event(AppHandle& app, const shell::TrayIconEvent& event) {
    if (event.kind == shell::TrayIconEvent::Kind::click && event.button == shell::TrayIconEvent::Button::left &&
        event.state == shell::TrayIconEvent::State::up) {
        show_main_window(app);
    }
}

void on_window_event(AppHandle& app, std::string_view label, shell::WindowEvent& event) {
    // While quitting, the close request goes through untouched, so a quit is never turned into a
    // hide.
    if (event.kind != shell::WindowEvent::Kind::close_requested || label != shell::kMainLabel || quitting().load())
        return;
    if (load_settings().close_to_tray) {
        event.prevent_close = true;
        app.hide_main_window();
    }
}

void on_foreground_change(std::uint64_t foreground) {
    bool active = main_window_is(foreground);
    // exchange reads the old value and stores the new one in one atomic step, so two reports with
    // the same result emit only once.
    bool old = last_window_active().exchange(active);
    if (old == active) return;
    // With no handle in the cell yet, nothing is emitted, but the flag is already updated.
    if (AppHandle* app = app_handle_in_cell()) app->emit("window-active", quorl::json(active));
}

}  // namespace quorl::app
