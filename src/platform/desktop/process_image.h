// The executable image of a running process, read from /proc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorl::desktop {

// The file name (no folder) of the process's executable; nothing when the process is gone or its
// image cannot be read (another user's process). An image replaced on disk keeps its old name.
std::optional<std::string> process_image_name(std::uint32_t pid);

}  // namespace quorl::desktop
