// What a share opens towards the network beside its media: nothing a browser would not. A share
// runs against the test media server inside the test's own network namespace, where a stand-in
// home router listens for UPnP discovery and port-mapping requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/media/gst_media_client.h"
#include "platform/runtime/runtime.h"
#include "room_fixture.h"

namespace quorl::media {
namespace {

using namespace std::chrono_literals;
using testing::CountingListener;

// The addresses of the private network namespace the tests run in (scripts/with-netns).
const std::string router_address = "10.213.0.2";
const std::string host_address = "10.213.0.1";

// The inodes of this process's sockets.
std::set<std::string> own_socket_inodes() {
    std::set<std::string> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        char target[256];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(n));
        if (text.starts_with("socket:[")) out.insert(text.substr(8, text.size() - 9));
    }
    ::closedir(dir);
    return out;
}

// The local address of a /proc/net/tcp{,6} entry ("0100007F:1F90"), as text with its port, and
// whether it is a loopback address.
std::pair<std::string, bool> proc_address(const std::string& field) {
    const auto colon = field.find(':');
    const std::string hex = field.substr(0, colon);
    const unsigned port = std::stoul(field.substr(colon + 1), nullptr, 16);
    char text[INET6_ADDRSTRLEN] = {};
    bool loopback = false;
    if (hex.size() == 8) {
        in_addr a{};
        a.s_addr = static_cast<in_addr_t>(std::stoul(hex, nullptr, 16));
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        loopback = (ntohl(a.s_addr) >> 24) == 127;
    } else {
        in6_addr a{};
        for (int i = 0; i < 4; ++i) a.s6_addr32[i] = static_cast<std::uint32_t>(std::stoul(hex.substr(i * 8, 8), nullptr, 16));
        ::inet_ntop(AF_INET6, &a, text, sizeof text);
        loopback = IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return {std::string(text) + " port " + std::to_string(port), loopback};
}

// This process's listening TCP sockets on addresses other than loopback.
std::vector<std::string> listening_beyond_loopback() {
    const auto inodes = own_socket_inodes();
    std::vector<std::string> out;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A" || !inodes.count(inode)) continue;  // 0A: listening
            auto [address, loopback] = proc_address(local);
            if (!loopback) out.push_back(address);
        }
    }
    return out;
}

// A share: a room with a published video track and frames flowing, as long as it lives.
class RunningShare : public testing::MediaServerTest {
protected:
    void start_share(RoomOptions options = {}) {
        auto r = runtime::block_on(client->connect_room(server->url(), "test-token", std::move(options)));
        ASSERT_TRUE(r) << r.error();
        room = std::move(*r);
        source = client->new_native_video_source(320, 240, true, false);
        auto p = runtime::block_on(room->publish_video({"screen", source}, {1000000, 30, DegradationPreference::balanced}));
        ASSERT_TRUE(p) << p.error();
        publication = std::move(*p);
        feeding = std::thread([this] {
            std::vector<std::uint8_t> y(320 * 240), uv(160 * 120, 128);
            for (int i = 0; !stop_feeding; ++i) {
                std::fill(y.begin(), y.end(), static_cast<std::uint8_t>(16 + i % 200));
                (void)source->capture_video_frame({320, 240, y.data(), uv.data(), uv.data(), 320, 160, 160}, (i + 1) * 33333);
                std::this_thread::sleep_for(33ms);
            }
        });
    }

    void stop_share() {
        stop_feeding = true;
        if (feeding.joinable()) feeding.join();
        if (room) runtime::block_on(room->close());
        room.reset();
    }

    void TearDown() override { stop_share(); }

    std::shared_ptr<Room> room;
    std::shared_ptr<VideoSource> source;
    std::shared_ptr<Publication> publication;
    std::thread feeding;
    std::atomic<bool> stop_feeding{false};
};

TEST_F(RunningShare, AsksTheRouterForNothing) {
    server->call("upnp_router", {{"address", router_address}, {"interfaces", {router_address, host_address}}});
    start_share();
    wait_frames(60);
    EXPECT_GE(frames(), 60);
    stop_share();
    EXPECT_EQ(server->entries("ssdp").size(), 0u) << server->entries("ssdp").front().dump();
    std::string requests;
    for (const auto& e : server->entries("upnp_http"))
        requests += " " + e["method"].get<std::string>() + " " + e["path"].get<std::string>() +
                    (e["action"].is_string() ? " " + e["action"].get<std::string>() : "");
    EXPECT_EQ(requests, "") << "the router was asked";
}

TEST_F(RunningShare, ListensOnNoNetworkAddressYetReachesItsRelayOverTcp) {
    // A relay server that never answers.
    CountingListener relay(router_address, CountingListener::Accepted::kept);
    RoomOptions options;
    options.ice_servers = {{{"turn:" + router_address + ":" + std::to_string(relay.port()) + "?transport=tcp"}, "user", "secret"}};
    start_share(options);
    wait_frames(30);
    EXPECT_GE(frames(), 30);
    auto listening = listening_beyond_loopback();
    std::erase(listening, router_address + " port " + std::to_string(relay.port()));  // the test's own relay
    EXPECT_TRUE(listening.empty()) << listening.size() << " listening sockets, the first on " << listening.front();
    // TCP fallback is the relay's: its connection is still made.
    EXPECT_GT(relay.accepted, 0);
}

}  // namespace
}  // namespace quorl::media
