// The polling capture back ends of a share, behind the common capture back-end interface: a
// monitor read at the frame interval ("Desktop Duplication") and a window taken on a timer
// ("PrintWindow"). Each records on a thread of its own with a display connection of its own.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "share/legacy/duplication_thread.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/legacy_capture.h"

namespace quorl::legacy {

// The words the share's start line shows for the two back ends.
inline constexpr std::string_view duplication_method = "Desktop Duplication";
inline constexpr std::string_view print_window_method = "PrintWindow";

// What the back ends are built on: the display and the share log, replaced in tests (what is left
// unset is the default).
struct LegacyEnv {
    std::function<Result<std::unique_ptr<desktop::ScreenPoller>>()> open_screen_poller;
    std::function<Result<std::unique_ptr<desktop::WindowPrinter>>()> open_window_printer;
    LogLine log;
};

// The display ($DISPLAY) and the share log.
LegacyEnv default_legacy_env();

// The back ends; their open() answers the source size (even sides of at least 2). The monitor's
// open() fails with "экран: {}": "экран: 0x00000000" when no monitor has the id, else with the
// display's error. The window's open() fails with "Источник не найден (окно закрыто?)" when the
// window does not exist.
std::unique_ptr<desktop::CaptureBackend> make_monitor_backend(LegacyEnv env);
std::unique_ptr<desktop::CaptureBackend> make_window_backend(LegacyEnv env);

// Makers for desktop::CaptureBackends::legacy_monitor and ::legacy_window.
desktop::CaptureBackendMaker legacy_monitor_maker(LegacyEnv env = default_legacy_env());
desktop::CaptureBackendMaker legacy_window_maker(LegacyEnv env = default_legacy_env());

// `backends` with the polling back ends filled in.
desktop::CaptureBackends with_legacy_backends(desktop::CaptureBackends backends);

}  // namespace quorl::legacy
