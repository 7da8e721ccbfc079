/*
 * Tests media_access, which allows or denies a document's media devices from its URL, a test-mode
 * flag and an endpoint predicate. Access is allowed only when the URL's exact origin matches an
 * endpoint pattern. The scheme, port, user info and host must all agree. The program's start page
 * is allowed only in test mode, where mock devices are used. Documents without an origin of their
 * own are denied in both modes, and so is every case when the predicate is null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/authority.h"
#include "platform/shell/media_policy.h"

namespace quorl::shell {
namespace {

TEST(MediaPolicy, FollowsTheAskingDocumentsOrigin) {
    const std::vector<std::string> endpoints = {"https://chat.example/*", "https://127.0.0.1:8443/*"};
    auto is_endpoint = [&](std::string_view url) {
        for (const auto& p : endpoints)
            if (url_pattern_matches(p, url)) return true;
        return false;
    };
    constexpr auto allow = MediaAccess::allow;
    constexpr auto deny = MediaAccess::deny;
    struct Case {
        const char* url;
        MediaAccess plain;      // outside the media test mode
        MediaAccess test_mode;  // with mock devices
    } cases[] = {
        {"https://chat.example/app", allow, allow},
        {"https://chat.example:443/call?room=1", allow, allow},
        {"https://127.0.0.1:8443/", allow, allow},
        // Other origins, however close to an endpoint.
        {"https://127.0.0.1:8444/frame.html", deny, deny},
        {"http://chat.example/app", deny, deny},
        {"https://chat.example.evil.test/", deny, deny},
        {"https://evil.test/?https://chat.example/", deny, deny},
        {"https://user@chat.example/", deny, deny},
        // The program's own start page: mock devices only.
        {"quorl://localhost/index.html", deny, allow},
        {"quorl://localhost.evil.test/", deny, deny},
        // Documents without an origin of their own.
        {"about:blank", deny, deny},
        {"about:srcdoc", deny, deny},
        {"data:text/html,<script>", deny, deny},
        {"blob:https://chat.example/5f0c", deny, deny},
        {"file:///home/user/page.html", deny, deny},
        {"", deny, deny},
    };
    // Each URL is judged twice, once without test mode and once with it. This shows that test mode
    // widens access only for the start page.
    for (const auto& c : cases) {
        EXPECT_EQ(media_access(c.url, false, is_endpoint), c.plain) << c.url;
        EXPECT_EQ(media_access(c.url, true, is_endpoint), c.test_mode) << c.url << " (media test mode)";
    }
    // An empty predicate denies even the service's own URL, and even in test mode.
    EXPECT_EQ(media_access("https://chat.example/app", true, nullptr), deny);
}

}  // namespace
}  // namespace quorl::shell
