// The program's reactions to the desktop around it: the tray menu and clicks, the main window's
// close request (close to tray), and the "window-active" report to the pages.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/app_handle/app_handle.h"
#include "platform/shell/shell.h"

namespace quorl::app {

inline constexpr const char* kTrayId = "quorl";
inline constexpr const char* kTrayOpen = "open";
inline constexpr const char* kTrayQuit = "quit";

// Un-minimise, show and focus the main window (nothing when there is none).
void show_main_window(AppHandle& app);

// "open" shows the main window; "quit" installs a downloaded update quietly (its failure does
// not matter), sets `quitting` and ends the program with code 0; other ids do nothing.
void on_tray_menu_event(AppHandle& app, std::string_view item);

// A release of the left button on the icon shows the main window; everything else is ignored.
void on_tray_icon_event(AppHandle& app, const shell::TrayIconEvent& event);

// A close request of the window "main" while not quitting: with `close_to_tray` set the close is
// prevented and the window goes to the tray (minimised where the desktop has no tray); otherwise
// it closes (and with it the program).
void on_window_event(AppHandle& app, std::string_view label, shell::WindowEvent& event);

// The foreground window changed (or setup asks once): records whether the main window is the
// foreground window `foreground` and, on a change, emits "window-active" with the new value
// through the handle in the cell.
void on_foreground_change(std::uint64_t foreground);

}  // namespace quorl::app
