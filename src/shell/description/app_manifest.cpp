/*
 * Builds the program's own manifest from kAppPermissionNames and maps its permission ids back to
 * command rules. Both directions derive the command from the name by the same '-' to '_'
 * conversion, so app_manifest and resolve_app_permission agree on every id.
 */
#include "shell/description/app_manifest.h"

#include <algorithm>

namespace quorl {
namespace {

constexpr std::string_view kAllow = "allow-";
constexpr std::string_view kDeny = "deny-";

// Only '-' changes, so "games-set-catalog" becomes "games_set_catalog"; every other character
// passes through as is.
std::string command_of(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

bool is_app_name(std::string_view name) {
    return std::find(kAppPermissionNames.begin(), kAppPermissionNames.end(), name) != kAppPermissionNames.end();
}

}  // namespace

Manifest app_manifest() {
    Manifest m;
    m.key = std::string(kAppManifestKey);
    // Each name gets two permissions, so 37 names give 74 entries.
    m.permissions.reserve(kAppPermissionNames.size() * 2);
    for (std::string_view name : kAppPermissionNames) {
        std::string command = command_of(name);
        m.permissions.push_back({std::string(kAllow) + std::string(name), {command}, {}});
        m.permissions.push_back({std::string(kDeny) + std::string(name), {}, {command}});
    }
    return m;
}

std::optional<CommandRule> resolve_app_permission(std::string_view id) {
    bool allow;
    std::string_view name;
    // substr caps the length at the view's size, so an id shorter than the prefix compares unequal
    // instead of failing.
    if (id.substr(0, kAllow.size()) == kAllow) {
        allow = true;
        name = id.substr(kAllow.size());
    } else if (id.substr(0, kDeny.size()) == kDeny) {
        allow = false;
        name = id.substr(kDeny.size());
    } else {
        return std::nullopt;
    }
    // "allow-" alone leaves an empty name, and a name that keeps '_' ("window_active") is not in
    // the list, so both give none.
    if (!is_app_name(name)) return std::nullopt;
    return CommandRule{command_of(name), allow};
}

}  // namespace quorl
