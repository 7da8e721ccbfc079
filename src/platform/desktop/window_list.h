// The running programs' windows as a process listing needs them: every visible top-level window
// that has a title, with the process that owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace quorl::desktop {

struct TitledWindow {
    Handle window = 0;
    std::uint32_t pid = 0;  // never 0 in a listing
    std::string title;      // UTF-8 as the window set it, never empty
};

// Visible (shown or minimised) top-level windows with a non-empty title and a known owning
// process, the top of the stacking order first. Tool windows are included.
std::vector<TitledWindow> visible_titled_windows(Desktop& desktop);

// The same on a connection of its own; empty when the display cannot be opened.
std::vector<TitledWindow> visible_titled_windows();

}  // namespace quorl::desktop
