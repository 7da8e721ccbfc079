/*
 * Rounds a window's own area, read from the desktop or given, to even sides of at least 2.
 */
#include "share/session/client_rect.h"

namespace quorl::share {

desktop::Size client_rect(desktop::Desktop& desktop, desktop::Handle window) {
    return client_rect(desktop.client_size(window));
}

desktop::Size client_rect(const std::optional<desktop::Size>& size) {
    if (!size) return {2, 2};
    // For example, 1921 × 1 gives 1920 × 2.
    auto even = [](std::uint32_t side) { return side < 3 ? 2u : side & ~1u; };
    return {even(size->width), even(size->height)};
}

}  // namespace quorl::share
