// The relay's untouched tunnel between a plain TCP client and a plain TCP server on 127.0.0.1:
// large transfers both ways at once, an end in one direction while the other still carries, a
// reader that stops reading for a while (so the relay's writes would block), and a reset.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "platform/pin_relay/connect_request.h"
#include "platform/pin_relay/pin_relay.h"
#include "platform/tls/socket.h"

namespace quorl::pin_relay {
namespace {

using namespace std::chrono_literals;

class RefuseAll final : public tls::ServerCertVerifier {
public:
    std::string describe() const override { return "RefuseAll"; }
    Status verify_server_cert(const tls::CertCheck&) const override { return fail("refused"); }
};

// `n` bytes that differ from any shifted or other-seeded copy of themselves.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

// What one side of a connection saw: it sent `send`, then ended its writing half; it read until
// the end of the stream (after `pause`).
struct Side {
    std::vector<std::uint8_t> send;
    std::chrono::milliseconds pause{0};
    std::vector<std::uint8_t> got;
    bool ended = false;  // the read ended with the end of the stream, not an error
    bool sent = false;   // every byte was sent
};

// Sends and receives at once on `fd`, as the side describes.
void exchange(int fd, Side& side) {
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < side.send.size()) {
            const ssize_t n = ::send(fd, side.send.data() + done, std::min<std::size_t>(side.send.size() - done, 256 << 10),
                                     MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
        side.sent = ::shutdown(fd, SHUT_WR) == 0;
    });
    std::this_thread::sleep_for(side.pause);
    std::uint8_t buffer[64 << 10];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            side.ended = n == 0;
            break;
        }
        side.got.insert(side.got.end(), buffer, buffer + n);
    }
    writer.join();
}

class TunnelCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto config = tls::make_client_config(std::make_shared<RefuseAll>());
        ASSERT_TRUE(config);
        auto started = PinRelay::start({{"127.0.0.1:1"}, *config, {}});
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);

        listener = UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(::listen(listener.get(), 8), 0);
        ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &len), 0);
        port = ntohs(at.sin_port);
    }

    // A client's tunnel through the relay to the listener, and the server's end of it.
    std::pair<UniqueFd, UniqueFd> tunnel() {
        auto client = tls::tcp_connect("127.0.0.1", relay->port(), 5s);
        EXPECT_TRUE(client);
        if (!client) return {};
        const std::string where = "127.0.0.1:" + std::to_string(port);
        const std::string head = "CONNECT " + where + " HTTP/1.1\r\nHost: " + where +
                                 "\r\nProxy-Authorization: " + basic_credentials(relay->user(), relay->password()) +
                                 "\r\n\r\n";
        ::send(client->get(), head.data(), head.size(), MSG_NOSIGNAL);
        std::string answer;
        char c;
        while (answer.find("\r\n\r\n") == std::string::npos && ::recv(client->get(), &c, 1, 0) == 1) answer += c;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
        UniqueFd server(::accept(listener.get(), nullptr, nullptr));
        EXPECT_TRUE(server);
        for (int fd : {client->get(), server.get()}) {
            EXPECT_TRUE(tls::set_receive_timeout(fd, 20s));
            EXPECT_TRUE(tls::set_send_timeout(fd, 20s));
        }
        return {std::move(*client), std::move(server)};
    }

    std::unique_ptr<PinRelay> relay;
    UniqueFd listener;
    std::uint16_t port = 0;
};

TEST_F(TunnelCopyTest, BothDirectionsAreCarriedByteExactAndEachEndIsPassedOnAfterItsData) {
    constexpr std::size_t big = 32 << 20;  // more than the sockets on the way hold
    struct Case {
        const char* what;
        std::size_t client_bytes, server_bytes;
        std::chrono::milliseconds client_pause, server_pause;
    } cases[] = {
        {"a large upload to a reader that waits; the answer ends first", big, 1000, 0ms, 300ms},
        {"a large download to a reader that waits; the request ends first", 1000, big, 300ms, 0ms},
        {"the client ends at once while the server sends", 0, 8 << 20, 0ms, 0ms},
        {"both ways at once", 16 << 20, 16 << 20, 0ms, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [client_fd, server_fd] = tunnel();
        ASSERT_TRUE(client_fd && server_fd);
        Side client, server;
        client.send = pattern(c.client_bytes, 1);
        client.pause = c.client_pause;
        server.send = pattern(c.server_bytes, 2);
        server.pause = c.server_pause;
        std::thread at_server([&, fd = server_fd.get()] { exchange(fd, server); });
        exchange(client_fd.get(), client);
        at_server.join();
        EXPECT_TRUE(client.sent && server.sent);
        EXPECT_TRUE(client.ended && server.ended);
        EXPECT_EQ(server.got.size(), client.send.size());
        EXPECT_TRUE(server.got == client.send);
        EXPECT_EQ(client.got.size(), server.send.size());
        EXPECT_TRUE(client.got == server.send);
    }
}

TEST_F(TunnelCopyTest, AResetOnOneSideEndsTheOther) {
    auto [client_fd, server_fd] = tunnel();
    ASSERT_TRUE(client_fd && server_fd);
    const auto data = pattern(1 << 20, 3);
    ASSERT_EQ(::send(client_fd.get(), data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
    // The server takes a little, then resets the connection with the rest unread.
    std::uint8_t some[4096];
    ASSERT_GT(::recv(server_fd.get(), some, sizeof some, 0), 0);
    const linger reset{1, 0};
    ::setsockopt(server_fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    server_fd = UniqueFd();

    // The client keeps sending until the relay has ended its side too.
    ssize_t n = 0;
    for (int i = 0; i < 1000 && n >= 0; ++i) n = ::send(client_fd.get(), data.data(), data.size(), MSG_NOSIGNAL);
    EXPECT_LT(n, 0);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

}  // namespace
}  // namespace quorl::pin_relay
