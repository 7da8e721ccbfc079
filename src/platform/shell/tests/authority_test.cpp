/*
 * Checks which commands a page may call in a window: the compiled-in local grants apply to the
 * local start page, and a parsed remote capability applies to pages matching its URL patterns in
 * its listed windows. The tests also cover deny rules, refusal of a capability with an unknown
 * permission, parsing of capability documents, and the matchers underneath: the full URL pattern,
 * origin-only matching and the glob used for names.
 */
#include "platform/shell/authority.h"

#include <gtest/gtest.h>

#include "shell/description/generated_context.h"

namespace quorl::shell {
namespace {

// The local start page, of kind local, is the only origin the local grants reach.
PageOrigin local() { return {PageOrigin::Kind::local, "quorl://localhost/index.html"}; }
PageOrigin remote(std::string url) { return {PageOrigin::Kind::remote, std::move(url)}; }

// The authority as the program sets it up: the compiled-in local grants plus a remote grant.
std::unique_ptr<Authority> program_authority(const std::string& remote_grant) {
    Description d = generated_context();
    auto a = std::make_unique<Authority>(d.manifests);
    // The local grants go in first and the remote capability second; EXPECT rather than ASSERT
    // lets a failed grant fail the test while the authority is still returned.
    EXPECT_TRUE(a->add_capability(d.local_grants).ok());
    auto cap = parse_capability(remote_grant);
    EXPECT_TRUE(cap.ok()) << cap.error();
    EXPECT_TRUE(a->add_capability(*cap).ok());
    return a;
}

// Window "main" and two https endpoints, one with a port; its permissions are what matching remote
// pages get, not the local page.
const char* kServer = R"({"identifier":"server","windows":["main"],
  "remote":{"urls":["https://chat.example.org/*","https://127.0.0.1:8443/*"]},
  "permissions":["core:event:default","allow-app-info","core:window:allow-is-maximized","allow-window-active"]})";

TEST(Authority, LocalPageGetsItsGrantsOnly) {
    auto holder = program_authority(kServer);
    auto& a = *holder;
    // Expected results follow the local grants, not kServer: app_info is in kServer yet refused
    // here. Names must match exactly, so a capital letter or a trailing space is refused, as are
    // commands no grant names.
    struct Case { const char* command; bool allowed; } cases[] = {
        {"connect", true}, {"window_active", true}, {"snap_layout", true},
        {"core:window|minimize", true}, {"core:window|toggle_maximize", true}, {"core:window|close", true},
        {"core:window|start_dragging", true}, {"core:window|internal_toggle_maximize", true},
        {"core:window|is_maximized", true}, {"core:window|is_decorated", true}, {"core:event|listen", true},
        {"core:app|version", true},
        {"app_info", false}, {"session_get", false}, {"save_server", false}, {"no_such_command", false},
        {"Connect", false}, {"connect ", false}, {"autostart|enable", false}, {"notification|notify", false},
    };
    for (const auto& c : cases) EXPECT_EQ(a.allows("main", local(), c.command), c.allowed) << c.command;
}

TEST(Authority, RemoteGrantAppliesOnlyToMatchingPagesAndWindows) {
    auto holder = program_authority(kServer);
    auto& a = *holder;
    EXPECT_TRUE(a.allows("main", remote("https://chat.example.org/app?x=1#y"), "app_info"));
    // Host letters are compared in any case, and :443 counts as the https default, so this still
    // matches the pattern without a port.
    EXPECT_TRUE(a.allows("main", remote("https://CHAT.example.org:443/"), "app_info"));
    EXPECT_TRUE(a.allows("main", remote("https://127.0.0.1:8443/index.html"), "window_active"));
    // connect comes only from the local grants, so an endpoint page is refused it.
    EXPECT_FALSE(a.allows("main", remote("https://chat.example.org/app"), "connect"));
    EXPECT_FALSE(a.allows("other", remote("https://chat.example.org/app"), "app_info"));
    // A longer lookalike host, plain http, another port, user information ahead of a foreign host,
    // and an endpoint URL inside another host's path: none matches either pattern.
    for (const char* url : {"https://chat.example.org.evil.test/", "http://chat.example.org/", "https://127.0.0.1:8444/",
                            "https://chat.example.org@evil.test/", "https://evil.test/https://chat.example.org/"}) {
        EXPECT_FALSE(a.allows("main", remote(url), "app_info")) << url;
    }
    // A page of kind none gets nothing, even a command the remote grant holds.
    EXPECT_FALSE(a.allows("main", {PageOrigin::Kind::none, "about:blank"}, "window_active"));
    EXPECT_TRUE(a.is_granted_remote("main", "https://chat.example.org/"));
    EXPECT_FALSE(a.is_granted_remote("main", "https://other.test/"));
    // The endpoints' hosts, whatever the port.
    EXPECT_TRUE(a.is_granted_remote_host("main", "chat.example.org"));
    EXPECT_TRUE(a.is_granted_remote_host("main", "127.0.0.1"));
    EXPECT_FALSE(a.is_granted_remote_host("main", "chat.example.org.evil.test"));
    EXPECT_FALSE(a.is_granted_remote_host("main", "evil.test"));
    EXPECT_FALSE(a.is_granted_remote_host("other", "chat.example.org"));
}

// An endpoint under a path: its documents, of the endpoint's origin, get the grant whatever their
// path; the addresses the window keeps are still those under the path.
TEST(Authority, PagesOfAnEndpointUnderAPathAreJudgedByTheirOrigin) {
    // One pattern under /app/; calls are judged by origin, so the root and /other pass, while
    // is_granted_remote below needs the whole pattern.
    auto holder = program_authority(R"({"identifier":"server","windows":["main"],
      "remote":{"urls":["https://127.0.0.1:8443/app/*"]},"permissions":["allow-app-info"]})");
    auto& a = *holder;
    for (const char* page : {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/app", "https://127.0.0.1:8443/other"}) {
        EXPECT_TRUE(a.allows("main", remote(page), "app_info")) << page;
        EXPECT_TRUE(a.is_granted_remote_origin("main", page)) << page;
    }
    EXPECT_FALSE(a.allows("other", remote("https://127.0.0.1:8443/"), "app_info"));
    EXPECT_FALSE(a.is_granted_remote_origin("other", "https://127.0.0.1:8443/"));
    for (const char* page : {"https://127.0.0.1:8444/", "http://127.0.0.1:8443/", "https://127.0.0.2:8443/app/"}) {
        EXPECT_FALSE(a.allows("main", remote(page), "app_info")) << page;
        EXPECT_FALSE(a.is_granted_remote_origin("main", page)) << page;
    }
    EXPECT_TRUE(a.is_granted_remote("main", "https://127.0.0.1:8443/app/"));
    EXPECT_FALSE(a.is_granted_remote("main", "https://127.0.0.1:8443/"));
    EXPECT_FALSE(a.is_granted_remote("main", "https://127.0.0.1:8443/other"));
}

TEST(Authority, DenyWinsOverAllow) {
    Description d = generated_context();
    Authority a(d.manifests);
    ASSERT_TRUE(a.add_capability(d.local_grants).ok());
    // The window list {"*"} matches every window and the capability applies to the local page, so
    // deny-connect overrides the local grant for connect while other local commands stay allowed.
    Capability deny{"deny", {"*"}, true, {}, {"deny-connect"}};
    ASSERT_TRUE(a.add_capability(deny).ok());
    EXPECT_FALSE(a.allows("main", local(), "connect"));
    EXPECT_TRUE(a.allows("main", local(), "window_active"));
}

TEST(Authority, UnknownPermissionIsRefusedWhole) {
    Description d = generated_context();
    Authority a(d.manifests);
    // No local grants are added in this test, so window_active could come only from this
    // capability; the unknown permission makes add_capability fail with its name in the error, and
    // the known one beside it is not added either.
    Capability bad{"bad", {"main"}, true, {}, {"allow-window-active", "allow-no-such-thing"}};
    Status s = a.add_capability(bad);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("allow-no-such-thing"), std::string::npos);
    EXPECT_FALSE(a.allows("main", local(), "window_active"));
}

TEST(Capability, ParsesTheDocument) {
    auto cap = parse_capability(kServer);
    ASSERT_TRUE(cap.ok()) << cap.error();
    EXPECT_EQ(cap->id, "server");
    EXPECT_FALSE(cap->local);  // a grant for remote URLs does not reach the local page
    EXPECT_EQ(cap->remote_urls.size(), 2u);
    EXPECT_EQ(cap->permissions.size(), 4u);

    // A permission may also be an object carrying an identifier; with no remote section the
    // capability is local.
    auto local_cap = parse_capability(R"({"identifier":"l","windows":["main"],"permissions":[{"identifier":"allow-connect"}]})");
    ASSERT_TRUE(local_cap.ok());
    EXPECT_TRUE(local_cap->local);
    EXPECT_EQ(local_cap->permissions, std::vector<std::string>{"allow-connect"});
}

TEST(Capability, RefusesBrokenDocuments) {
    // Refused: empty text, an array, no identifier, a non-string permission, urls not an array, a
    // key given twice, and text after the object.
    for (const char* text : {"", "[]", R"({"windows":["main"],"permissions":[]})",
                             R"({"identifier":"x","permissions":[1]})",
                             R"({"identifier":"x","permissions":[],"remote":{"urls":"https://a/*"}})",
                             R"({"identifier":"x","identifier":"y","permissions":[]})",
                             R"({"identifier":"x","permissions":[]} trailing)"}) {
        EXPECT_FALSE(parse_capability(text).ok()) << text;
    }
}

TEST(UrlPattern, Matching) {
    // The pattern's port counts only as given or as the scheme default; the path must match the
    // pattern's path; bracketed IPv6 hosts work; user information, a port over 65535 or an
    // unreadable URL never match.
    struct Case { const char* pattern; const char* url; bool match; } cases[] = {
        {"https://a.test/*", "https://a.test/", true},
        {"https://a.test/*", "https://a.test", true},
        {"https://a.test/*", "https://a.test:443/x", true},
        {"https://a.test:8443/*", "https://a.test:8443/x", true},
        {"https://a.test:8443/*", "https://a.test/x", false},
        {"https://a.test/app/*", "https://a.test/other", false},
        {"https://a.test/*", "https://b.test/", false},
        {"https://[::1]:9/*", "https://[::1]:9/x", true},
        {"https://a.test/*", "https://u:p@a.test/", false},
        {"https://a.test/*", "https://a.test:99999/", false},
        {"https://a.test/*", "not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_pattern_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

TEST(UrlPattern, OriginMatching) {
    struct Case { const char* pattern; const char* url; bool match; } cases[] = {
        // The path of either plays no part.
        {"https://a.test/app/*", "https://a.test/", true},
        {"https://a.test/app/*", "https://a.test", true},
        {"https://a.test/app/*", "https://a.test/other?x=1#y", true},
        {"https://a.test/*", "https://a.test/app/deep/", true},
        // Ports, the scheme's default one counting as given.
        {"https://a.test:8443/app/*", "https://a.test:8443/", true},
        {"https://a.test/app/*", "https://a.test:443/", true},
        {"https://a.test:443/app/*", "https://a.test/", true},
        {"https://a.test:8443/app/*", "https://a.test/", false},
        {"https://a.test/app/*", "https://a.test:8443/", false},
        {"https://[::1]:9/app/*", "https://[::1]:9/", true},
        {"https://[::1]:9/app/*", "https://[::2]:9/", false},
        // Scheme and host letters in any case.
        {"https://A.Test/app/*", "HTTPS://a.TEST/", true},
        // Another host, port or scheme never.
        {"https://a.test/app/*", "https://b.test/app/", false},
        {"https://a.test/app/*", "https://a.test.evil.test/", false},
        {"https://a.test/app/*", "https://evil.test/https://a.test/app/", false},
        {"https://a.test/app/*", "http://a.test/app/", false},
        {"https://a.test/app/*", "wss://a.test/app/", false},
        {"https://a.test:8443/app/*", "https://a.test:8444/app/", false},
        // User information never, in the address or in the pattern.
        {"https://a.test/app/*", "https://u:p@a.test/", false},
        {"https://a.test/app/*", "https://a.test@evil.test/", false},
        {"https://u@a.test/app/*", "https://a.test/", false},
        // What cannot be read never.
        {"https://a.test/app/*", "https://a.test:99999/", false},
        {"https://a.test/app/*", "a.test/app/", false},
        {"not a pattern", "https://a.test/", false},
    };
    // Only scheme, host and port are compared; the path of either side plays no part.
    for (const auto& c : cases)
        EXPECT_EQ(pattern_origin_matches(c.pattern, c.url), c.match) << c.pattern << " " << c.url;
}

TEST(Glob, Matching) {
    // A star also matches nothing, and a pattern must cover the whole text: trailing characters or
    // a longer name fail.
    EXPECT_TRUE(glob_matches("*", ""));
    EXPECT_TRUE(glob_matches("ma*n", "main"));
    EXPECT_TRUE(glob_matches("/*a*b", "/xxaxxb"));
    EXPECT_FALSE(glob_matches("/*a*b", "/xxaxxbc"));
    EXPECT_FALSE(glob_matches("main", "mains"));
}

}  // namespace
}  // namespace quorl::shell
