/*
 * Checks parse_server_name against a table of hosts. Each case says whether the host is accepted
 * and, if so, whether it counts as an IP address. Accepted names must keep their text unchanged,
 * including a trailing dot.
 */
#include <gtest/gtest.h>

#include "platform/tls/server_name.h"

namespace quorl::tls {
namespace {

TEST(ServerName, DnsNamesAndIpAddressesOnly) {
    struct Case {
        std::string host;
        bool valid;
        bool is_ip;
    };
    const Case cases[] = {
        {"localhost", true, false},
        {"chat.quorl.example", true, false},
        {"xn--bcher-kva.example.", true, false},
        {"under_score.example", true, false},
        {"a1.b-2.c3", true, false},
        {"127.0.0.1", true, true},
        {"::1", true, true},
        {"2001:db8::10", true, true},
        {"", false, false},
        {"[::1]", false, false},
        {"1.2.3", false, false},      // all-digit last label, yet no address
        {"01.2.3.4", false, false},   // leading zero: neither an address nor a name
        {"a..b", false, false},
        {".a", false, false},
        {"-a.example", false, false},
        {"a-.example", false, false},
        {"host name", false, false},
        {"h:443", false, false},
        {std::string(64, 'a') + ".example", false, false},
        {std::string(63, 'a') + ".example", true, false},
        {std::string("a\0b", 3), false, false},
    };
    for (const auto& c : cases) {
        auto name = parse_server_name(c.host);
        EXPECT_EQ(name.has_value(), c.valid) << c.host;
        if (name) {
            // The parser keeps the text exactly as given, so "xn--bcher-kva.example." keeps its
            // trailing dot.
            EXPECT_EQ(name->text, c.host);
            EXPECT_EQ(name->is_ip, c.is_ip) << c.host;
        }
    }
}

}  // namespace
}  // namespace quorl::tls
