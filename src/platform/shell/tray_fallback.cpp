/*
 * Decides from the registered host sources whether the main window is hidden or minimised. Any
 * present source counts as a host, and with no sources at all none is present.
 */
#include "platform/shell/tray_fallback.h"

#include <algorithm>

namespace quorl::shell {

void TrayFallback::add_source(std::unique_ptr<TrayHostSource> source) {
    if (source) sources_.push_back(std::move(source));
}

bool TrayFallback::host_present() const {
    return std::any_of(sources_.begin(), sources_.end(), [](const auto& s) { return s->present(); });
}

void TrayFallback::send_to_tray(TrayWindow& window) const {
    if (host_present()) window.hide();
    else window.show_minimized();
}

void TrayFallback::settle(TrayWindow& window) const {
    if (window.is_hidden() && !host_present()) window.show_minimized();
}

}  // namespace quorl::shell
