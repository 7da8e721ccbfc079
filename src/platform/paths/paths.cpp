/*
 * Builds per-user directory paths from the XDG variables, or from HOME, and appends the
 * application identifier. Each function returns none when no absolute base is found.
 */
#include "platform/paths/paths.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "shell/description/app_identity.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

// An environment variable holding an absolute path; empty or relative values do not count.
std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // Only a leading slash marks a value as absolute, so an empty string fails this test too.
    if (!v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

// $var, else $HOME/<fallback>.
std::optional<fs::path> base_dir(const char* var, const char* home_relative) {
    if (auto p = absolute_env(var)) return p;
    // Example: with XDG_CONFIG_HOME unset and HOME set to /home/u, the config base is
    // /home/u/.config.
    if (auto home = absolute_env("HOME")) return *home / home_relative;
    return std::nullopt;
}

std::optional<fs::path> with_identifier(std::optional<fs::path> base) {
    if (!base) return std::nullopt;
    return *base / std::string_view(kAppIdentifier);
}

}  // namespace

std::optional<fs::path> app_config_dir() { return with_identifier(base_dir("XDG_CONFIG_HOME", ".config")); }

std::optional<fs::path> app_local_data_dir() {
    return with_identifier(base_dir("XDG_DATA_HOME", ".local/share"));
}

std::optional<fs::path> app_log_dir() {
    auto dir = app_local_data_dir();
    if (!dir) return std::nullopt;
    return *dir / "logs";
}

std::optional<fs::path> user_temp_dir() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) {
        std::error_code ec;
        // The error-code form means a missing or unreadable directory does not throw; the code
        // then falls back to the cache base.
        if (fs::is_directory(*runtime, ec)) return with_identifier(runtime);
    }
    return with_identifier(base_dir("XDG_CACHE_HOME", ".cache"));
}

}  // namespace quorl
