// Where the program keeps its per-user files: the XDG base directories joined with the
// application identifier. Each function reads the environment afresh and only computes the
// path; none of them creates a folder. None is returned when neither the XDG variable nor HOME
// gives an absolute path (relative XDG values are ignored, as the XDG rules require).
#pragma once

#include <filesystem>
#include <optional>

namespace quorl {

// $XDG_CONFIG_HOME (or ~/.config) / identifier.
std::optional<std::filesystem::path> app_config_dir();

// $XDG_DATA_HOME (or ~/.local/share) / identifier.
std::optional<std::filesystem::path> app_local_data_dir();

// The local data folder / "logs".
std::optional<std::filesystem::path> app_log_dir();

// A per-user folder for temporary files, never the shared /tmp: $XDG_RUNTIME_DIR when it is set
// to an existing directory, else $XDG_CACHE_HOME (or ~/.cache); joined with the identifier.
std::optional<std::filesystem::path> user_temp_dir();

}  // namespace quorl
