/*
 * Holds the shell's shared cells as atomics in function-local statics or a file-local variable, so
 * every caller reads and writes one value.
 */
#include "app/app_state.h"

namespace quorl::app {
namespace {
std::atomic<AppHandle*> g_app_handle{nullptr};
}

std::atomic<std::uint64_t>& main_window_handle_cell() {
    static std::atomic<std::uint64_t> cell{0};
    return cell;
}

void fill_app_handle_cell(AppHandle& app) {
    AppHandle* empty = nullptr;
    // The exchange succeeds only while the cell is null, so the first handle stays.
    g_app_handle.compare_exchange_strong(empty, &app);
}

AppHandle* app_handle_in_cell() { return g_app_handle.load(); }

std::atomic<bool>& quitting() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& last_window_active() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool main_window_is(std::uint64_t foreground) {
    std::uint64_t handle = main_window_handle_cell().load();
    // 0 means the handle is not stored yet, so a foreground handle of 0 never matches.
    return handle != 0 && handle == foreground;
}

void quit_app(AppHandle& app) {
    // The flag is set before exit is asked for.
    quitting().exchange(true);
    app.exit(0);
}

void reset_cells_for_testing() {
    main_window_handle_cell() = 0;
    g_app_handle = nullptr;
    quitting() = false;
    last_window_active() = false;
}

}  // namespace quorl::app
