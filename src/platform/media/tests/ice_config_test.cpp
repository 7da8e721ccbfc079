/*
 * Checks, case by case, how ICE servers are turned into webrtcbin's single STUN URL and its list
 * of TURN URLs.
 */
#include <gtest/gtest.h>

#include "platform/media/ice_config.h"

namespace quorl::media {
namespace {

TEST(IceConfig, ServersConvertToWebrtcbinForms) {
    struct Case {
        const char* name;
        std::vector<IceServer> servers;
        std::optional<std::string> stun;
        std::vector<std::string> turn;
    } cases[] = {
        {"one STUN URL", {{{"stun:h:3478"}, "", ""}}, "stun://h:3478", {}},
        {"two STUN URLs: webrtcbin holds the first", {{{"stun:a:3478", "stun:b:19302"}, "", ""}}, "stun://a:3478", {}},
        {"TURN over UDP with a REST user name",
         {{{"turn:h:3478?transport=udp"}, "1700000000:u", "p@ss/+"}},
         std::nullopt,
         {"turn://1700000000%3Au:p%40ss%2F%2B@h:3478?transport=udp"}},
        {"TURN over TLS", {{{"turns:h:443?transport=tcp"}, "u", "p"}}, std::nullopt, {"turns://u:p@h:443?transport=tcp"}},
        {"mixed, other schemes skipped",
         {{{"stun:s:1", "http://x", "turn:t:2"}, "a b", ""}},
         "stun://s:1",
         {"turn://a%20b:@t:2"}},
        {"none", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = webrtcbin_ice(c.servers);
        EXPECT_EQ(got.stun_server, c.stun);
        EXPECT_EQ(got.turn_servers, c.turn);
    }
}

}  // namespace
}  // namespace quorl::media
