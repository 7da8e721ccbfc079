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
                         Case{"https://h/path", "h/path:443"}, Case{"https://h:8443//", "h:8443"},
                         Case{"http://h", "http://h:443"}, Case{"https://1.2.3.4:9", "1.2.3.4:9"}})
        EXPECT_EQ(url_authority(c.url), c.authority) << c.url;
}

TEST(EndpointUrl, Host) {
    EXPECT_EQ(url_host("https://h:8443"), "h");
    EXPECT_EQ(url_host("https://h"), "h");
    EXPECT_EQ(url_host("https://[::1]"), "[::1]");
    EXPECT_EQ(url_host("https://[::1]:8443"), "[::1]");
    EXPECT_EQ(url_host("https://h:70000"), "h:70000");
}

}  // namespace
}  // namespace quorl::tls_config
