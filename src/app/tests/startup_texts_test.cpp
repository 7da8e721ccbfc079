#include "app/startup_texts.h"

#include <gtest/gtest.h>

#include "shell/description/generated_context.h"
#include "platform/shell/authority.h"

namespace quorl::app {
namespace {

TEST(BrowserArgs, ExactText) {
    EXPECT_EQ(browser_args({"AAA=", "BBB="}, std::nullopt, false),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required --ignore-certificate-errors-spki-list=AAA=,BBB=");
    EXPECT_EQ(browser_args({}, 9222, true),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required --ignore-certificate-errors-spki-list= "
              "--remote-debugging-port=9222 --use-fake-ui-for-media-stream --use-fake-device-for-media-stream");
}

TEST(PinnedAuthorities, OnlyPinnedEndpointsWithTheirPortsWritten) {
    const auto endpoints = endpoint::parse_endpoint_list(
        "a=https://Chat.Example.NET#pin,b=https://192.0.2.7:8443#pin#fallback,c=https://open.example.net,"
        "d=https://[2001:DB8::1]#pin,e=https://192.0.2.8:8443/app#pin,f=https://Chat.Example.NET/app/v2#pin");
    // The relay hears of an endpoint under a path by its host and port, as the engine names them.
    EXPECT_EQ(pinned_authorities(endpoints),
              (std::vector<std::string>{"chat.example.net:443", "192.0.2.7:8443", "[2001:db8::1]:443",
                                        "192.0.2.8:8443", "chat.example.net:443"}));
}

TEST(BrowserArgs, PortText) {
    struct Case { const char* text; std::optional<std::uint16_t> port; } cases[] = {
        {"9222", 9222}, {"+09222", 9222}, {"0", 0}, {"65535", 65535}, {"000000000065535", 65535},
        {"65536", std::nullopt}, {"-1", std::nullopt}, {"9222a", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"++1", std::nullopt}, {" 1", std::nullopt}, {"１", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

TEST(ServerCapability, ListsThePatternsInOrderAndParses) {
    auto text = server_capability_text({"https://a.example", "https://127.0.0.1:8443"});
    ASSERT_TRUE(text);
    auto cap = shell::parse_capability(*text);
    ASSERT_TRUE(cap.ok()) << cap.error();
    EXPECT_EQ(cap->id, "server");
    EXPECT_EQ(cap->windows, std::vector<std::string>{"main"});
    EXPECT_EQ(cap->remote_urls, (std::vector<std::string>{"https://a.example/*", "https://127.0.0.1:8443/*"}));
    EXPECT_EQ(cap->permissions.size(), 41u);
    EXPECT_EQ(cap->permissions, server_permissions());
    EXPECT_FALSE(cap->local);

    // Every permission resolves, and the grant covers all program commands but `connect`.
    Description d = generated_context();
    shell::Authority authority(d.manifests);
    ASSERT_TRUE(authority.add_capability(*cap).ok());
    shell::PageOrigin page{shell::PageOrigin::Kind::remote, "https://a.example/app"};
    EXPECT_TRUE(authority.allows("main", page, "app_info"));
    EXPECT_TRUE(authority.allows("main", page, "games_dota_gsi"));
    EXPECT_TRUE(authority.allows("main", page, "core:window|is_decorated"));
    EXPECT_FALSE(authority.allows("main", page, "connect"));
    EXPECT_FALSE(authority.allows("main", page, "save_server"));
    EXPECT_FALSE(authority.allows("main", {shell::PageOrigin::Kind::local, "quorl://localhost/index.html"}, "app_info"));
}

TEST(ServerCapability, AQuoteInAnEndpointUrlCannotAddPermissions) {
    // Inserted as it stands, this URL would close the pattern list and grant `connect`.
    std::string evil = R"(https://e.test/"],"x":[""]},"permissions":["allow-connect"],"y":{"urls":["https://e.test)";
    auto text = server_capability_text({evil});
    ASSERT_TRUE(text);
    auto cap = shell::parse_capability(*text);
    ASSERT_TRUE(cap.ok()) << cap.error();
    ASSERT_EQ(cap->remote_urls.size(), 1u);
    EXPECT_EQ(cap->remote_urls[0], evil + "/*");
    EXPECT_EQ(cap->permissions, server_permissions());
}

TEST(ServerCapability, EndpointsThatCannotBePatternsGrantNothing) {
    // Each of these passes the endpoint list's parser; none can name the pages of a server.
    const std::vector<std::string> odd = {"https:", "https://h:65536", "https://h:-1", "https://h:+443",
                                          "https://u@h", "https://[::1", "https:///x", "https://h:44x3"};
    for (const auto& url : odd) EXPECT_TRUE(server_url_patterns({url}).empty()) << url;

    std::vector<std::string> mixed = odd;
    mixed.insert(mixed.begin() + 2, "https://127.0.0.1:8443");
    mixed.push_back("https://a.example/app");
    EXPECT_EQ(server_url_patterns(mixed),
              (std::vector<std::string>{"https://127.0.0.1:8443/*", "https://a.example/app/*"}));
    auto text = server_capability_text(mixed);
    ASSERT_TRUE(text);
    auto cap = shell::parse_capability(*text);
    ASSERT_TRUE(cap.ok()) << cap.error();
    Description d = generated_context();
    shell::Authority authority(d.manifests);
    ASSERT_TRUE(authority.add_capability(*cap).ok());
    EXPECT_TRUE(authority.allows("main", {shell::PageOrigin::Kind::remote, "https://127.0.0.1:8443/"}, "app_info"));
    EXPECT_FALSE(authority.allows("main", {shell::PageOrigin::Kind::remote, "https://h/"}, "app_info"));

    // Nothing to grant: no capability at all, so the start page cannot gain the service's commands.
    EXPECT_FALSE(server_capability_text(odd));
    EXPECT_FALSE(server_capability_text({}));
}

}  // namespace
}  // namespace quorl::app
