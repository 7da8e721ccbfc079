/*
 * Filters the desktop's windows, in the order it lists them, down to those that have a state, are
 * visible, have a nonzero owning process and carry a title.
 */
#include "platform/desktop/window_list.h"

namespace quorl::desktop {

std::vector<TitledWindow> visible_titled_windows(Desktop& desktop) {
    std::vector<TitledWindow> out;
    for (Handle w : desktop.windows()) {
        auto state = desktop.window_state(w);
        if (!state || !state->visible || state->pid == 0) continue;
        std::string title = desktop.window_title(w);
        if (title.empty()) continue;
        out.push_back({w, state->pid, std::move(title)});
    }
    return out;
}

std::vector<TitledWindow> visible_titled_windows() {
    auto desktop = open_desktop();
    if (!desktop) return {};
    // The first * unwraps the value open_desktop returned, and the second reaches the Desktop it
    // holds.
    return visible_titled_windows(**desktop);
}

}  // namespace quorl::desktop
