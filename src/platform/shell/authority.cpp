#include "platform/shell/authority.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/json_text.h"

namespace quorl::shell {
namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values,
// which it does not accept.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, brackets kept for IPv6
    int port = -1;       // effective port; -1 when neither given nor known for the scheme
    std::string rest;    // path, query and fragment; "/" when empty
};

// Scheme, host (the pattern's may hold '*') and effective port.
bool same_origin(const UrlParts& pattern, const UrlParts& url) {
    return pattern.scheme == url.scheme && glob_matches(pattern.host, url.host) && pattern.port == url.port;
}

// Any other scheme gets -1, so two such URLs without a port compare equal on port.
int default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    return -1;
}

// Splits "scheme://host[:port]rest". None for text without "://", with user information, or
// with a port that is not a decimal number up to 65535.
std::optional<UrlParts> split_url(std::string_view url) {
    auto sep = url.find("://");
    // A leading "://" would leave the scheme empty, so it is refused like text without a
    // separator.
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlParts p;
    p.scheme = lower(url.substr(0, sep));
    std::string_view after = url.substr(sep + 3);
    auto end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, end);
    p.rest = end == std::string_view::npos ? "/" : std::string(after.substr(end));
    if (p.rest.empty() || p.rest.front() != '/') p.rest.insert(p.rest.begin(), '/');
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority, port;
    // For "[::1]:8080" the host is "[::1]" with its brackets and the port is "8080"; anything
    // after ']' other than ":port" is refused.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') return std::nullopt;
            port = tail.substr(1);
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    p.host = lower(host);
    if (port.empty()) {
        p.port = default_port(p.scheme);
    } else {
        // At most five digits keeps v far from int overflow; "00080" passes and reads as 80.
        if (port.size() > 5) return std::nullopt;
        int v = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        // "65536" passes the length check but is refused here.
        if (v > 65535) return std::nullopt;
        p.port = v;
    }
    return p;
}

// On failure err is set and an empty list returned; callers must test err, since an empty list is
// also a valid result. err is never cleared here.
std::vector<std::string> string_list(const json& v, const char* what, std::string& err) {
    std::vector<std::string> out;
    if (!v.is_array()) {
        err = std::string("capability: `") + what + "` must be a list of strings";
        return out;
    }
    for (const auto& e : v) {
        if (!e.is_string()) {
            err = std::string("capability: `") + what + "` must be a list of strings";
            return {};
        }
        out.push_back(e.get<std::string>());
    }
    return out;
}

// The binary search is only correct on a list sorted ascending; std::less<> compares the
// string_view with the strings without building a std::string.
bool contains(const std::vector<std::string>& sorted, std::string_view s) {
    return std::binary_search(sorted.begin(), sorted.end(), s, std::less<>());
}

}  // namespace

// Only the latest '*' is kept as a backtrack point. Pattern "a*c" on "abbc": 'a' matches, '*' sets
// mark 1, 'c' fails against both 'b's, each failure retrying from mark+1, then 'c' matches at 3
// and the pattern ends, so true. An empty pattern matches only empty text.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point: linear in practice, no recursion.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_url_pattern(std::string_view pattern) { return split_url(pattern).has_value(); }

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
    auto pat = split_url(pattern);
    auto got = split_url(url);
    if (!pat || !got) return false;
    return same_origin(*pat, *got) && glob_matches(pat->rest, got->rest);
}

bool pattern_origin_matches(std::string_view pattern, std::string_view url) {
    auto pat = split_url(pattern);
    auto got = split_url(url);
    return pat && got && same_origin(*pat, *got);
}

Result<Capability> parse_capability(std::string_view json_text) {
    // Any key for which duplicate_key_of yields a non-empty name refuses the whole document,
    // naming that member.
    auto parsed = parse_json_strict(json_text);
    if (!parsed) return fail("capability: " + parsed.error());
    const json& doc = parsed.value();
    if (!doc.is_object()) return fail("capability: expected a JSON object");
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (!duplicate_key_of(it.key()).empty())
            return fail("capability: duplicate member `" + std::string(duplicate_key_of(it.key())) + "`");

    Capability cap;
    std::string err;
    auto id = doc.find("identifier");
    if (id == doc.end() || !id->is_string()) return fail("capability: `identifier` must be a string");
    cap.id = id->get<std::string>();

    // When "windows" is absent the list stays empty, and such a grant applies to no window, since
    // for_window finds no label to match.
    if (auto w = doc.find("windows"); w != doc.end()) cap.windows = string_list(*w, "windows", err);
    if (!err.empty()) return fail(err);

    auto perms = doc.find("permissions");
    // Objects keep only their "identifier"; any other members they carry are dropped.
    if (perms == doc.end() || !perms->is_array()) return fail("capability: `permissions` must be a list");
    for (const auto& p : *perms) {
        if (p.is_string()) {
            cap.permissions.push_back(p.get<std::string>());
        } else if (p.is_object() && p.contains("identifier") && p["identifier"].is_string()) {
            cap.permissions.push_back(p["identifier"].get<std::string>());
        } else {
            return fail("capability: a permission must be a string or an object with `identifier`");
        }
    }

    // The URL patterns are not checked here; add_capability refuses unreadable ones.
    if (auto r = doc.find("remote"); r != doc.end()) {
        if (!r->is_object()) return fail("capability: `remote` must be an object");
        auto urls = r->find("urls");
        if (urls == r->end()) return fail("capability: `remote` needs `urls`");
        cap.remote_urls = string_list(*urls, "remote.urls", err);
        if (!err.empty()) return fail(err);
    }

    // With remote URLs and no "local" member, local is false; an explicit "local" overrides either
    // default.
    cap.local = cap.remote_urls.empty();
    if (auto l = doc.find("local"); l != doc.end()) {
        if (!l->is_boolean()) return fail("capability: `local` must be a boolean");
        cap.local = l->get<bool>();
    }
    return cap;
}

Authority::Authority(std::vector<Manifest> manifests) : manifests_(std::move(manifests)) {}

// Every pattern is checked and the permissions resolved before anything is stored, so a failure
// adds nothing. The lock covers only the append; manifests_ is only read after construction.
Status Authority::add_capability(const Capability& capability) {
    for (const auto& pattern : capability.remote_urls) {
        if (!split_url(pattern)) return fail("capability " + capability.id + ": invalid URL pattern " + pattern);
    }
    auto resolved = resolve_permissions(manifests_, capability.permissions);
    if (!resolved) return fail("capability " + capability.id + ": " + resolved.error());
    Grant g;
    g.windows = capability.windows;
    g.local = capability.local;
    g.remote_patterns = capability.remote_urls;
    g.commands = std::move(resolved).value();
    std::lock_guard lock(mu_);
    grants_.push_back(std::move(g));
    return {};
}

// Window labels in a grant are globs, so "main-*" covers "main-2".
bool Authority::for_window(const Grant& g, std::string_view window) {
    return std::any_of(g.windows.begin(), g.windows.end(),
                       [&](const std::string& w) { return glob_matches(w, window); });
}

// Kind none never applies, so a document of unknown origin gets no grant.
bool Authority::applies(const Grant& g, std::string_view window, const PageOrigin& origin) const {
    if (!for_window(g, window)) return false;
    switch (origin.kind) {
    case PageOrigin::Kind::local:
        return g.local;
    case PageOrigin::Kind::remote:
        // Documents of one origin script each other, so a path would be no boundary between them:
        // a page is judged by its origin, whatever path the pattern goes on with.
        return std::any_of(g.remote_patterns.begin(), g.remote_patterns.end(),
                           [&](const std::string& p) { return pattern_origin_matches(p, origin.url); });
    case PageOrigin::Kind::none:
        return false;
    }
    // Reached only for a kind value outside the three enumerators.
    return false;
}

// Grant A allowing "x" and grant B denying it, both applying, give false in either order; a grant
// that does not apply can neither allow nor deny.
bool Authority::allows(std::string_view window, const PageOrigin& origin, std::string_view command) const {
    std::lock_guard lock(mu_);
    bool allowed = false;
    for (const auto& g : grants_) {
        if (!applies(g, window, origin)) continue;
        if (contains(g.commands.denied, command)) return false;
        allowed = allowed || contains(g.commands.allowed, command);
    }
    return allowed;
}

// The whole URL is matched, path included, unlike the origin-only test used for calls.
bool Authority::is_granted_remote(std::string_view window, std::string_view url) const {
    std::lock_guard lock(mu_);
    return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& g) {
        return for_window(g, window) &&
               std::any_of(g.remote_patterns.begin(), g.remote_patterns.end(),
                           [&](const std::string& p) { return url_pattern_matches(p, url); });
    });
}

bool Authority::is_granted_remote_origin(std::string_view window, std::string_view url) const {
    std::lock_guard lock(mu_);
    // Reusing applies gives the same origin-only rule as calls; local-only grants never count
    // here.
    PageOrigin origin{PageOrigin::Kind::remote, std::string(url)};
    return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& g) { return applies(g, window, origin); });
}

bool Authority::is_granted_remote_host(std::string_view window, std::string_view host) const {
    // The host of a pattern "https://HOST[:PORT]/...".
    auto host_of = [](std::string_view pattern) -> std::optional<std::string_view> {
        constexpr std::string_view https = "https://";
        if (pattern.substr(0, https.size()) != https) return std::nullopt;
        pattern.remove_prefix(https.size());
        pattern = pattern.substr(0, pattern.find('/'));
        // "[::1]:8443" yields "[::1]"; with no ']' the npos + 1 wraps to 0, and the empty host is
        // skipped by the caller's check.
        if (!pattern.empty() && pattern.front() == '[') return pattern.substr(0, pattern.find(']') + 1);
        // The port is cut off, so any port on the host counts; patterns of other schemes were
        // already skipped.
        return pattern.substr(0, pattern.find(':'));
    };
    std::lock_guard lock(mu_);
    for (const auto& g : grants_) {
        if (!for_window(g, window)) continue;
        for (const auto& p : g.remote_patterns)
            if (auto h = host_of(p); h && !h->empty() && glob_matches(*h, host)) return true;
    }
    return false;
}

}  // namespace quorl::shell
