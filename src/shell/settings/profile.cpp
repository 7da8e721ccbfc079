/*
 * Finds the profile name in the environment and picks the settings file from it, stopping the
 * program when the needed base folder cannot be resolved. A profile counts only when it is
 * non-empty and every byte is an ASCII letter, digit or '-'; any other value means no profile.
 */
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "platform/paths/paths.h"
#include "shell/settings/settings.h"

namespace quorl {
namespace {

// The check runs byte by byte, so any non-ASCII byte, such as part of a Cyrillic name or a stray
// 0xff, rejects the whole name.
bool is_profile_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A folder the program cannot live without is missing: nothing sensible can go on.
[[noreturn]] void fatal_stop(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace

std::optional<std::string> profile_name() {
    auto value = env_text("QUORL_DESKTOP_PROFILE");
    if (!value || value->empty()) return std::nullopt;
    for (char c : *value)
        if (!is_profile_char(c)) return std::nullopt;
    return value;
}

std::filesystem::path settings_path() {
    if (auto profile = profile_name()) {
        auto dir = app_local_data_dir();
        if (!dir) fatal_stop("local data dir");
        // Profile files live under the local data folder, not the config folder, so each profile
        // keeps its settings apart from the default file.
        return *dir / "profiles" / (*profile + ".settings.json");
    }
    auto dir = app_config_dir();
    if (!dir) fatal_stop("config dir");
    return *dir / "settings.json";
}

}  // namespace quorl
