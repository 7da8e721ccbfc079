// The permissions of the shell's own command groups (window, webview, events, ...) and of its two
// facilities, start with the user's session ("autostart") and system notifications
// ("notification"). Each command of a group has an "allow-" and a "deny-" permission named
// after it with '-' for '_'; a group's "default" is the set that pages usually need.
#pragma once

#include <vector>

#include "shell/description/permissions.h"

namespace quorl {

// Every manifest besides the program's own: "core" (whose default stands for the nine group
// defaults), "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
// "core:tray", "core:webview", "core:window", "autostart" and "notification".
std::vector<Manifest> shell_manifests();

}  // namespace quorl
