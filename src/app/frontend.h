// The compiled-in files of the program: the start page with its logo (served on the local
// origin) and the application icons. Both tables are generated at build time from setup/ and
// icons/.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/shell/assets.h"

namespace quorl::app {

shell::AssetTable frontend_assets();
shell::AssetTable icon_assets();

// Every icon image (PNG), for the window's icon list.
std::vector<std::string> window_icon_images();
// The icon at the desktop's standard icon size (32 pixels); none when it cannot be read.
std::optional<std::string> default_window_icon();

}  // namespace quorl::app
