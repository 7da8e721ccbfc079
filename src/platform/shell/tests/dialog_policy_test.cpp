#include <gtest/gtest.h>

#include <string>

#include "platform/shell/authority.h"
#include "platform/shell/dialog_policy.h"

namespace quorl::shell {
namespace {

TEST(DialogPolicy, OnlyTheWindowsOwnDocumentsOpenThem) {
    auto is_service = [](std::string_view url) { return url_pattern_matches("https://chat.example/*", url); };
    struct Case {
        const char* origin;  // as the engine reports the asking document's origin
        bool shown;
    } cases[] = {
        {"https://chat.example/", true},
        {"quorl://localhost/", true},
        // Other origins, however close to the service's.
        {"https://127.0.0.2:8443/", false},
        {"https://chat.example:8443/", false},
        {"http://chat.example/", false},
        {"https://chat.example.evil.test/", false},
        {"quorl://localhost.evil.test/", false},
        // Documents without an origin of their own (a sandboxed frame's is opaque).
        {"null/", false},
        {"data:text/html,x/", false},
        {"/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_open_dialogs(c.origin, is_service), c.shown) << c.origin;
    EXPECT_FALSE(may_open_dialogs("https://chat.example/", nullptr));
    EXPECT_EQ(page_dialog_title("Quorl"), "Quorl — сообщение страницы");
}

}  // namespace
}  // namespace quorl::shell
