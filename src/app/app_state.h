// Process-wide cells of the application shell: the main window's native handle and the
// application handle used by the foreground hook (written once at setup), the `quitting` flag
// and the last reported foreground state of the main window.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/app_handle/app_handle.h"

namespace quorl::app {

// The X11 id of the main window; 0 until setup stores it. Never cleared.
std::atomic<std::uint64_t>& main_window_handle_cell();

// Fills the application-handle cell; a second fill is ignored. The handle must live as long as
// the process.
void fill_app_handle_cell(AppHandle& app);
// The handle in the cell, or null while it is empty.
AppHandle* app_handle_in_cell();

// True from the moment the program has decided to end (tray "quit", update_install).
std::atomic<bool>& quitting();

// The main window's foreground state as last recorded by on_foreground_change.
std::atomic<bool>& last_window_active();

// True when the main window is the desktop's foreground window (`foreground` is the foreground
// window's handle).
bool main_window_is(std::uint64_t foreground);

// Ends the program on purpose: sets `quitting` and asks the shell to exit with code 0.
void quit_app(AppHandle& app);

// Empties the cells again (tests only).
void reset_cells_for_testing();

}  // namespace quorl::app
