// The XEmbed system tray as a tray host (internal to the shell, main thread): a tray host owns
// the selection _NET_SYSTEM_TRAY_S<screen> of the X screen. One that starts announces itself with
// a MANAGER client message on the root window; one that ends takes the selection's window with it.
#pragma once

#include <functional>
#include <memory>

#include "platform/shell/tray_fallback.h"

namespace quorl::shell {

// Follows the selection on a connection of its own and calls `on_change` on the main loop when
// a tray host has come or gone. Without a display there is never a host.
std::unique_ptr<TrayHostSource> watch_xembed_tray(std::function<void()> on_change);

}  // namespace quorl::shell
