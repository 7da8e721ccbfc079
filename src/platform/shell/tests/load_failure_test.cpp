#include "platform/shell/load_failure.h"

#include <gtest/gtest.h>

namespace quorl::shell {
namespace {

TEST(LoadFailure, OnlyRealFailuresOfWebPagesLeaveForTheStartPage) {
    using E = LoadError;
    struct Case {
        const char* uri;
        LoadError error;
        LoadFailure expected;
    } cases[] = {
        {"https://chat.example/", E::network, LoadFailure::offline},
        {"HTTP://chat.example/", E::network, LoadFailure::offline},
        {"https://chat.example/", E::certificate, LoadFailure::untrusted},
        // A newer navigation, a navigation turned away, a download: the page stays.
        {"https://chat.example/", E::aborted, LoadFailure::stopped},
        {"mailto:someone@example.org", E::aborted, LoadFailure::stopped},
        // The server's own error page shows.
        {"https://chat.example/missing", E::http_status, LoadFailure::none},
        // The start page itself, and anything that is not a web page, never loops back to it.
        {"quorl://localhost/index.html", E::network, LoadFailure::none},
        {"about:blank", E::certificate, LoadFailure::none},
        {"", E::network, LoadFailure::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_load_failure(c.uri, c.error), c.expected) << c.uri << " " << int(c.error);
}

TEST(LoadFailure, TheStartPageIsToldWhy) {
    EXPECT_EQ(failure_page_url("index.html", LoadFailure::offline), "quorl://localhost/index.html?status=offline");
    EXPECT_EQ(failure_page_url("index.html", LoadFailure::untrusted), "quorl://localhost/index.html?status=untrusted");
}

}  // namespace
}  // namespace quorl::shell
