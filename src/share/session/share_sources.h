// The screens and windows that can be shared, each with a thumbnail (the answer of
// screen_sources).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/desktop/desktop.h"
#include "share/session/share_source.h"

namespace quorl::share {

// What counts as the program itself: its windows are never offered for sharing.
struct OwnProgram {
    std::uint32_t pid = 0;
    desktop::Handle main_window = 0;  // 0 before the main window exists
    // Executable names of the program and of its web engine's helper processes, compared ASCII
    // case-insensitively.
    std::vector<std::string> image_names;
};

// The running program: this process, its main window, and its executable's name together with
// the web engine's helper processes (QtWebEngineProcess).
OwnProgram own_program(desktop::Handle main_window);

// Monitors first, in the display server's order, then windows from the top of the stacking
// order; each with its thumbnail. The thumbnails are made in parallel by a few threads (at most
// four), each with a connection of its own from `open`, while the listing goes on. Fails as a
// whole when the desktop cannot be opened or a thumbnail thread cannot be started.
Result<std::vector<ShareSource>> list_share_sources(const desktop::DesktopOpener& open, const OwnProgram& own);

// Whether `id` names a source that list_share_sources would offer now, by the same rules: one of
// the display's monitors, or a listed window that is shown and not the program's own. Reads the
// desktop, without thumbnails.
bool source_offered(desktop::Desktop& d, const OwnProgram& own, std::string_view id);

// The JSON array of the sources (members in their declared order).
nlohmann::ordered_json share_sources_json(const std::vector<ShareSource>& sources);

}  // namespace quorl::share
