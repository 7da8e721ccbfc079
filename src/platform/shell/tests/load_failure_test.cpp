#include "platform/shell/load_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace quorl::shell {
namespace {

TEST(LoadFailure, OnlyRealFailuresOfWebPagesLeaveForTheStartPage) {
    struct Case {
        const char* uri;
        GQuark domain;
        int code;
        LoadFailure expected;
    } cases[] = {
        {"https://chat.example/", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::offline},
        {"https://127.0.0.1:8443/app", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadFailure::offline},
        {"HTTP://chat.example/", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::offline},
        {"https://chat.example/", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::untrusted},
        // A newer navigation or a redirect cancels the load; the new load goes on.
        {"https://chat.example/", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailure::stopped},
        {"https://chat.example/", G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadFailure::stopped},
        {"mailto:someone@example.org", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailure::stopped},
        // Downloads and responses turned away keep the page where it is, and were judged already.
        {"https://chat.example/f.zip", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
         LoadFailure::stopped},
        {"https://other.example/", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
         LoadFailure::stopped},
        {"https://chat.example/f", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, LoadFailure::none},
        {"https://chat.example/f", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, LoadFailure::none},
        // The start page itself, and anything that is not a web page, never loops back to it.
        {"quorl://localhost/index.html", G_IO_ERROR, G_IO_ERROR_NOT_FOUND, LoadFailure::none},
        {"about:blank", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadFailure::none},
        {"", G_IO_ERROR, G_IO_ERROR_FAILED, LoadFailure::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_load_failure(c.uri, c.domain, c.code), c.expected)
            << c.uri << " " << g_quark_to_string(c.domain) << " " << c.code;
}

TEST(LoadFailure, TheStartPageIsToldWhy) {
    EXPECT_EQ(failure_page_url("index.html", LoadFailure::offline), "quorl://localhost/index.html?status=offline");
    EXPECT_EQ(failure_page_url("index.html", LoadFailure::untrusted), "quorl://localhost/index.html?status=untrusted");
}

}  // namespace
}  // namespace quorl::shell
