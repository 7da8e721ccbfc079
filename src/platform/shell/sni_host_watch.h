// The StatusNotifierItem tray as a tray host (internal to the shell, main thread): a
// StatusNotifierWatcher owns org.kde.StatusNotifierWatcher on the session bus and says that a
// host (the part that shows the items) has registered with it.
#pragma once

#include <functional>
#include <memory>

#include "platform/shell/tray_fallback.h"

namespace quorl::shell {

// Asks the watcher once now (a bounded wait), then follows its name's owner and its host
// signals; calls `on_change` on the main loop when a host has come or gone. Without a session
// bus there is never a host. Nothing is started on the bus by asking.
std::unique_ptr<TrayHostSource> watch_status_notifier_host(std::function<void()> on_change);

}  // namespace quorl::shell
