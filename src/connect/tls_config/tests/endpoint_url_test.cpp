/*
 * Checks url_authority and url_host against tables of inputs: repeated schemes, ports at and past
 * their bounds, trailing slashes, text without the https scheme, paths after the authority, and
 * bracketed IPv6 hosts.
 */
#include "connect/tls_config/endpoint_url.h"

#include <gtest/gtest.h>

namespace quorl::tls_config {
namespace {

TEST(EndpointUrl, Authority) {
    struct Case {
        const char* url;
        const char* authority;
    };
    for (const Case c : {Case{"https://h", "h:443"}, Case{"https://h/", "h:443"}, Case{"https://https://h", "h:443"},
                         Case{"https://h:8443", "h:8443"}, Case{"https://h:+8443", "h:+8443"},
                         Case{"https://h:65535", "h:65535"}, Case{"https://h:0", "h:0"},
                         Case{"https://h:70000", "h:70000:443"}, Case{"https://h:65536", "h:65536:443"},
                         Case{"https://h:", "h::443"}, Case{"https://h:-1", "h:-1:443"}, Case{"https://h: 1", "h: 1:443"},
                         Case{"https://h:8443//", "h:8443"}, Case{"http://h", "http://h:443"},
                         Case{"https://1.2.3.4:9", "1.2.3.4:9"}})
        EXPECT_EQ(url_authority(c.url), c.authority) << c.url;
}

// An endpoint whose web client lives under a path is reached at its host and port; a ':' in the
// path is no port.
TEST(EndpointUrl, AuthorityEndsBeforeThePath) {
    struct Case {
        const char* url;
        const char* authority;
        const char* host;
    };
    // A ':' after the first '/' never counts as a port, because the text is cut at that '/' before
    // the port is looked for.
    for (const Case c : {Case{"https://h/path", "h:443", "h"}, Case{"https://h:8443/app", "h:8443", "h"},
                         Case{"https://h:8443/app/", "h:8443", "h"}, Case{"https://h/a:9", "h:443", "h"},
                         Case{"https://h:8443/app:9/x", "h:8443", "h"}, Case{"https://https://h/app", "h:443", "h"},
                         Case{"https://[::1]:8443/x/y", "[::1]:8443", "[::1]"}}) {
        EXPECT_EQ(url_authority(c.url), c.authority) << c.url;
        EXPECT_EQ(url_host(c.url), c.host) << c.url;
    }
}

TEST(EndpointUrl, Host) {
    EXPECT_EQ(url_host("https://h:8443"), "h");
    EXPECT_EQ(url_host("https://h"), "h");
    // The last ':' of "[::1]" is followed by "1]", which is no port, so the authority becomes
    // "[::1]:443" and only the added ":443" is removed.
    EXPECT_EQ(url_host("https://[::1]"), "[::1]");
    EXPECT_EQ(url_host("https://[::1]:8443"), "[::1]");
    // The authority is "h:70000:443", and its last ':' is the one added with ":443", so the host
    // keeps ":70000".
    EXPECT_EQ(url_host("https://h:70000"), "h:70000");
}

}  // namespace
}  // namespace quorl::tls_config
