// Command permissions as data: manifests (named sets of permissions), grants of permissions to
// pages (capabilities), and their resolution into the commands a page may or may not call.
//
// The runtime permission authority of the shell is built from this data; everything here is
// pure and does no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorl {

// One permission: the commands it allows and the commands it denies, named as in its manifest's
// command group (e.g. "minimize" for the window group, "window_active" for the program).
struct Permission {
    std::string id;  // "allow-window-active"
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// A named set of permissions. `default_set` lists permission references that the manifest's
// "default" stands for; a bare id there means a permission of this same manifest.
struct Manifest {
    std::string key;  // "__app-acl__", "core:window", "autostart", ...
    std::vector<Permission> permissions;
    std::vector<std::string> default_set;
};

// A grant of permissions to pages: the windows it covers and the origins it applies to.
struct Capability {
    std::string id;
    std::vector<std::string> windows;      // window labels
    bool local = false;                    // pages of the built-in frontend
    std::vector<std::string> remote_urls;  // URL patterns of remote pages
    std::vector<std::string> permissions;  // permission references
};

// The key of the program's own manifest. A permission reference without a manifest prefix
// ("allow-connect") names a permission of this manifest.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// The name under which a command of a manifest's group is checked: the program's own commands
// keep their bare name ("connect"); any other group's commands are "<manifest key>|<command>"
// ("core:window|minimize", "autostart|enable").
std::string qualified_command(std::string_view manifest_key, std::string_view command);

// The commands that a list of permission references allows and denies, qualified as above,
// each list sorted and without repeats.
struct ResolvedCommands {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
};

// Resolves permission references against the manifests. A reference is "<manifest key>:<id>"
// (split at the last ':') or a bare id of the program's own manifest; the id "default" names the
// manifest's default set, which is resolved recursively. An unknown manifest, permission or
// default set, or a default set that refers back to itself, is an error.
Result<ResolvedCommands> resolve_permissions(const std::vector<Manifest>& manifests,
                                             const std::vector<std::string>& references);

}  // namespace quorl
