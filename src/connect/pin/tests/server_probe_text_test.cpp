/*
 * Table-driven checks of the pure probe helpers. They cover splitting an https URL into authority,
 * host and port, the exact request text, the API test applied to a reply, and converting a
 * duration to whole milliseconds.
 */
#include <gtest/gtest.h>

#include "connect/pin/server_probe.h"

namespace quorl::pin {
namespace {

TEST(ProbeTarget, UrlsAuthoritiesAndPorts) {
    struct Case {
        const char* url;
        const char* error;  // null: parses
        const char* authority;
        const char* host;
        int port;
    };
    // The authority is kept as written, including a plus sign or leading zeros. The host loses its
    // brackets, the port defaults to 443, and an empty authority still parses.
    const Case cases[] = {
        {"https://h", nullptr, "h", "h", 443},
        {"https://h/x/y?z", nullptr, "h", "h", 443},
        {"https://h:8443", nullptr, "h:8443", "h", 8443},
        {"https://[::1]:8443/x", nullptr, "[::1]:8443", "::1", 8443},
        {"https://h:+443", nullptr, "h:+443", "h", 443},
        {"https://h:0000443", nullptr, "h:0000443", "h", 443},
        {"https://h:65535", nullptr, "h:65535", "h", 65535},
        {"https://h:0", nullptr, "h:0", "h", 0},
        // "h]" before the colon with no opening bracket: not split, the default port.
        {"https://h]:443", nullptr, "h]:443", "h]:443", 443},
        {"https://[[h]]:7", nullptr, "[[h]]:7", "h", 7},
        {"https://", nullptr, "", "", 443},
        {"https:", "Адрес должен начинаться с https://", nullptr, nullptr, 0},
        {"http://h", "Адрес должен начинаться с https://", nullptr, nullptr, 0},
        {"HTTPS://h", "Адрес должен начинаться с https://", nullptr, nullptr, 0},
        {"https://h:", "Неверный порт", nullptr, nullptr, 0},
        {"https://h:+", "Неверный порт", nullptr, nullptr, 0},
        {"https://h:-", "Неверный порт", nullptr, nullptr, 0},
        {"https://h:-1", "Неверный порт", nullptr, nullptr, 0},
        {"https://h:65536", "Неверный порт", nullptr, nullptr, 0},
        {"https://h:99999999999999999999", "Неверный порт", nullptr, nullptr, 0},
        {"https://h:44a", "Неверный порт", nullptr, nullptr, 0},
        {"https://h: 443", "Неверный порт", nullptr, nullptr, 0},
        {"https://[::1]", "Неверный порт", nullptr, nullptr, 0},  // split at "[:" and "1]"
    };
    for (const auto& c : cases) {
        auto t = probe_target(c.url);
        if (c.error) {
            ASSERT_FALSE(t) << c.url;
            EXPECT_EQ(t.error(), c.error) << c.url;
        } else {
            ASSERT_TRUE(t) << c.url << ": " << t.error();
            EXPECT_EQ(t->authority, c.authority) << c.url;
            EXPECT_EQ(t->host, c.host) << c.url;
            EXPECT_EQ(t->port, c.port) << c.url;
        }
    }
}

TEST(ProbeRequest, ExactBytes) {
    EXPECT_EQ(probe_request("[::1]:8443"),
              "GET /api/me HTTP/1.1\r\nHost: [::1]:8443\r\nConnection: close\r\nUser-Agent: QuorlDesktop\r\n\r\n");
}

TEST(ProbeReply, ApiCheck) {
    struct Case {
        std::string reply;
        bool api;
    };
    // A reply counts as the API only when it starts with the exact, case-sensitive HTTP/1.1 401
    // status and a quoted "error" appears after it, in headers or body alike. An unquoted error,
    // another status or another version fails.
    const Case cases[] = {
        {"HTTP/1.1 401 Unauthorized\r\n\r\n{\"error\":\"x\"}", true},
        {"HTTP/1.1 401 Unauthorized\r\nX-Note: \"error\"\r\n\r\n", true},
        {"HTTP/1.1 401\"error\"", true},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n{}", false},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n{error:1}", false},
        {"HTTP/1.1 200 OK\r\n\r\n{\"error\":\"x\"}", false},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n{\"error\":\"x\"}", false},
        {"http/1.1 401 Unauthorized\r\n\r\n{\"error\":\"x\"}", false},
        {"HTTP/1.1 401", false},
        {"HTTP/1.1 40", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_is_api(c.reply), c.api) << c.reply;
}

TEST(ProbeLatency, WholeMillisecondsSaturated) {
    using namespace std::chrono;
    // Durations are truncated to whole milliseconds, so 5 s plus 3999999 ns gives 5003. Anything
    // above 4294967295 ms, the 32-bit maximum, is clamped to it.
    EXPECT_EQ(latency_ms_of(nanoseconds(0)), 0u);
    EXPECT_EQ(latency_ms_of(nanoseconds(1999999)), 1u);
    EXPECT_EQ(latency_ms_of(seconds(5) + nanoseconds(3999999)), 5003u);
    EXPECT_EQ(latency_ms_of(milliseconds(4294967295LL)), 4294967295u);
    EXPECT_EQ(latency_ms_of(milliseconds(4294967296LL)), 4294967295u);
    EXPECT_EQ(latency_ms_of(hours(24 * 365)), 4294967295u);
}

}  // namespace
}  // namespace quorl::pin
