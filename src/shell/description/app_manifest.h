// The program's own permission manifest: for every program command an "allow-" and a "deny-"
// permission, named after the command with '-' for '_'.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/description/permissions.h"

namespace quorl {

// The permission names of the program's commands. probe-server, reset-server and save-server
// have permissions but no command behind them: the dispatcher has no handler for them and no
// grant allows them.
inline constexpr std::array<std::string_view, 37> kAppPermissionNames{
    "app-info",        "attention",      "autostart-get",     "autostart-set",   "connect",
    "endpoint-failover", "endpoint-prefer", "endpoints",       "games-add-custom", "games-dota-gsi",
    "games-get",       "games-remove-custom", "games-running", "games-set",       "games-set-catalog",
    "hotkeys-set",     "notify",         "probe-server",      "ptt-set-key",     "reset-server",
    "save-server",     "screen-audio",   "screen-sources",    "screen-start",    "screen-stop",
    "screen-update",   "session-get",    "session-put",       "set-theme",       "set-unread",
    "snap-layout",     "tray-get",       "tray-set",          "update-check",    "update-install",
    "update-status",   "window-active",
};

// The manifest under kAppManifestKey, built from kAppPermissionNames.
Manifest app_manifest();

// What one permission of the program's manifest does.
struct CommandRule {
    std::string command;  // "window_active"
    bool allow;           // false: the permission denies the command
};

// Resolves a permission id of the program's manifest ("allow-window-active"); none when the
// manifest has no such permission.
std::optional<CommandRule> resolve_app_permission(std::string_view id);

}  // namespace quorl
