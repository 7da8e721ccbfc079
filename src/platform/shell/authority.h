// The command-permission authority: which page may call which command. It holds the grants
// (capabilities) resolved against the permission manifests and answers, for one call, whether
// the calling window and page origin are granted the command.
//
// A grant applies to pages of local origin (the compiled-in frontend served on the program's
// own scheme) and/or to remote pages whose origin (scheme, host, port) is that of one of its
// patterns: documents of one origin can script each other, so the pattern's path is no boundary
// between them (it still bounds the addresses the window keeps, is_granted_remote). A call is allowed
// when at least one grant that applies to the window and the page allows the command and none
// of them denies it. Everything else is refused, unknown command names included.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/description/permissions.h"

namespace quorl::shell {

// Where the calling document came from.
struct PageOrigin {
    enum class Kind { local, remote, none } kind = Kind::none;
    std::string url;  // the document's URL, or its origin written as one (remote pages are judged by its origin)
};

class Authority {
public:
    explicit Authority(std::vector<Manifest> manifests);

    // Resolves the grant's permission references and adds it. Fails, adding nothing, when a
    // reference names no permission of the manifests or a URL pattern cannot be read.
    Status add_capability(const Capability& capability);

    // True when the page `origin` in the window labelled `window` may call `command` (the
    // program's commands by bare name, the shell's as "<group>|<command>"). Thread-safe.
    bool allows(std::string_view window, const PageOrigin& origin, std::string_view command) const;

    // True when the whole address `url` matches a remote pattern of some grant for `window` (used
    // to decide which top-document addresses the window keeps).
    bool is_granted_remote(std::string_view window, std::string_view url) const;
    // True when some grant for `window` applies to a remote document whose URL or origin is `url`,
    // judged by its origin as calls are (used to decide what a document may ask of the desktop
    // beyond commands, such as the microphone, dialogs and downloads).
    bool is_granted_remote_origin(std::string_view window, std::string_view url) const;
    // True when a remote page grant of `window` names an https address on `host` (any port).
    bool is_granted_remote_host(std::string_view window, std::string_view host) const;

private:
    struct Grant {
        std::vector<std::string> windows;
        bool local = false;
        std::vector<std::string> remote_patterns;
        ResolvedCommands commands;
    };
    static bool for_window(const Grant& g, std::string_view window);
    bool applies(const Grant& g, std::string_view window, const PageOrigin& origin) const;

    mutable std::mutex mu_;
    std::vector<Manifest> manifests_;
    std::vector<Grant> grants_;
};

// Reads a capability document:
//   {"identifier": "...", "windows": ["main"], "local": bool, "remote": {"urls": [...]},
//    "permissions": ["allow-x", "core:event:default", ...]}
// "local" defaults to true only when the document names no remote URLs. Unknown members are
// ignored. The failure text tells what is wrong.
Result<Capability> parse_capability(std::string_view json_text);

// True when `pattern` can be read as a remote URL pattern: "scheme://host[:port]rest" without
// user information, with a port (when given) of decimal digits only, up to 65535. A capability
// naming any other text is refused by add_capability.
bool is_url_pattern(std::string_view pattern);

// Glob matching with '*' standing for any run of characters (no other special characters).
bool glob_matches(std::string_view pattern, std::string_view text);

// Matches a URL against a pattern such as "https://host:8443/*": scheme, host and port must
// be equal (the scheme's default port counts as given; host letters compare case-insensitively)
// and the rest of the URL (path, query, fragment) must match the pattern's rest as a glob. A
// URL carrying user information never matches.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Whether `url` is of the pattern's origin: scheme, host and port as url_pattern_matches compares
// them, the rest of either (path, query, fragment) playing no part. A URL carrying user
// information never matches.
bool pattern_origin_matches(std::string_view pattern, std::string_view url);

}  // namespace quorl::shell
