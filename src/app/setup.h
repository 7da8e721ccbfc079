// The setup step: run once on the main thread when the event loop has started. It creates the
// main window on the start page, grants the service's pages their commands, starts following
// the foreground window, builds the tray and starts the background work of the other parts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorl::app {

inline constexpr shell::Rgba kDarkBackground{22, 22, 26, 255};
inline constexpr shell::Rgba kLightBackground{238, 239, 243, 255};

// True when one of the arguments (the program's own path included) is exactly "--minimized".
bool started_minimized(const std::vector<std::string>& command_line);

// The document-start script that gives the page its theme before the page's own scripts run.
std::string theme_script(bool light);

// The webview data folder: "EBWebView" in the local data folder, or with a profile P the
// folder P in the local data folder's "profiles".
std::filesystem::path webview_data_dir(const std::filesystem::path& local_data,
                                       const std::optional<std::string>& profile);

// The main window's settings for the theme, data folder and start mode.
shell::WindowSpec main_window_spec(bool light, bool visible, std::filesystem::path data_dir, std::string browser_args);

Status setup_app(shell::Application& app, const std::vector<std::string>& command_line);

}  // namespace quorl::app
