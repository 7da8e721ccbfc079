/*
 * Checks that is_absolute_url accepts http(s) URLs with named, IPv4 and bracketed IPv6 hosts, and
 * rejects empty hosts, relative paths and embedded NULs.
 */
#include <gtest/gtest.h>

#include "platform/url/url.h"

namespace quorl::url {
namespace {

TEST(Url, AbsoluteUrls) {
    EXPECT_TRUE(is_absolute_url("https://example.test"));
    EXPECT_TRUE(is_absolute_url("https://127.0.0.1:8443/app?x=1"));
    EXPECT_TRUE(is_absolute_url("https://[::1]:8443"));
    EXPECT_FALSE(is_absolute_url("https:"));
    EXPECT_FALSE(is_absolute_url("https://"));
    EXPECT_FALSE(is_absolute_url("/relative/path"));
    EXPECT_FALSE(is_absolute_url(std::string_view("https://h\0x", 11)));
}

}  // namespace
}  // namespace quorl::url
