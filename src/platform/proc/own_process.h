// This process as the process table shows it: its id and the program file it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorl::proc {

std::uint32_t own_pid();

// The absolute path of the program file this process runs (an image replaced on disk keeps its
// old path); nothing when it cannot be read.
std::optional<std::string> own_image_path();

}  // namespace quorl::proc
