// The size in which a window's own area is captured: even sides of at least 2, as the encoders
// need them.
#pragma once

#include <optional>

#include "platform/desktop/desktop.h"

namespace quorl::share {

// The window's own area, each side rounded down to an even number and at least 2 (a side below
// 3 becomes 2); 2 x 2 when the window cannot be asked.
desktop::Size client_rect(desktop::Desktop& desktop, desktop::Handle window);

// The same rounding of a size already read (nothing: the window could not be asked).
desktop::Size client_rect(const std::optional<desktop::Size>& client);

}  // namespace quorl::share
