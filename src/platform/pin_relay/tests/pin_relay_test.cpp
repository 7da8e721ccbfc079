// The relay between a TLS client standing in for the engine and openssl s_server on 127.0.0.1.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/pin_relay/connect_request.h"
#include "platform/pin_relay/pin_relay.h"
#include "platform/tls/blocking_tls.h"
#include "platform/tls/socket.h"
#include "platform/tls/testing/openssl_server.h"
#include "platform/tls/testing/test_pki.h"

namespace quorl::pin_relay {
namespace {

using namespace std::chrono_literals;
using tls::testing::KeyKind;
using tls::testing::OpensslServer;
using tls::testing::TestPki;

// The pinned verifier's stand-in: one end certificate is let in.
class OneCertificate final : public tls::ServerCertVerifier {
public:
    explicit OneCertificate(Bytes der) : der_(std::move(der)) {}
    std::string describe() const override { return "OneCertificate"; }
    Status verify_server_cert(const tls::CertCheck& c) const override {
        if (Bytes(c.end_entity.begin(), c.end_entity.end()) == der_) return {};
        return fail("not pinned");
    }

private:
    Bytes der_;
};

// The engine's side: accepts whatever certificate it is shown and keeps it.
class Shown final : public tls::ServerCertVerifier {
public:
    std::string describe() const override { return "Shown"; }
    Status verify_server_cert(const tls::CertCheck& c) const override {
        std::lock_guard l(mu_);
        der_.assign(c.end_entity.begin(), c.end_entity.end());
        return {};
    }
    std::string der() const {
        std::lock_guard l(mu_);
        return der_;
    }

private:
    mutable std::mutex mu_;
    mutable std::string der_;
};

// What one connection through the relay came to.
struct Outcome {
    std::string answer;       // the relay's answer head to the CONNECT
    std::string certificate;  // DER of the end certificate the client was shown
    std::string protocol;     // ALPN selected
    std::string reply;        // what came back for the request
};

std::string read_head(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    return head;
}

// "h2,http/1.1" in ALPN wire form.
std::string alpn_wire(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += static_cast<char>(n.size()) + n;
    return out;
}

// Connections to the relay that never send a byte, as another local user who wants the engine
// kept out would hold them: `count` are open from the construction on, and each one the relay
// closes is replaced by a new one at once.
class SilentCrowd {
public:
    SilentCrowd(std::uint16_t port, std::size_t count) : port_(port) {
        for (std::size_t i = 0; i < count; ++i) held_.push_back(connect_one());
        thread_ = std::thread([this] { renew(); });
    }
    ~SilentCrowd() {
        stop_ = true;
        thread_.join();
        for (const int fd : held_) ::close(fd);
    }

    // How many the relay has closed so far.
    std::size_t renewed() const { return renewed_.load(); }

private:
    int connect_one() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port_);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << errno;
        return fd;
    }

    void renew() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const int fd : held_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            for (std::size_t i = 0; i < held_.size(); ++i) {
                if (fds[i].revents == 0) continue;  // the relay sends a silent connection nothing but its end
                ::close(held_[i]);
                held_[i] = connect_one();
                renewed_.fetch_add(1);
            }
        }
    }

    std::uint16_t port_;
    std::vector<int> held_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> renewed_{0};
    std::thread thread_;
};

class PinRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        genuine = pki.self_signed("genuine", KeyKind::ec, tls::testing::server_spec("127.0.0.1", {"IP:127.0.0.1"}));
        other = pki.self_signed("other", KeyKind::ec, tls::testing::server_spec("127.0.0.1", {"IP:127.0.0.1"}));
    }

    std::unique_ptr<OpensslServer> serve(const tls::testing::CertFiles& cert, std::vector<std::string> extra = {}) {
        auto s = OpensslServer::start({cert.cert, cert.key, "", std::move(extra)}, pki.path("server.log"));
        EXPECT_TRUE(s) << s.error();
        return s ? std::move(*s) : nullptr;
    }

    std::unique_ptr<PinRelay> relay_for(std::vector<std::string> pinned) {
        auto config = tls::make_client_config(std::make_shared<OneCertificate>(pki.der(genuine.cert)));
        EXPECT_TRUE(config);
        RelaySettings settings{std::move(pinned), *config, {}};
        settings.deadlines.handshake = 5s;
        auto relay = PinRelay::start(std::move(settings));
        EXPECT_TRUE(relay) << relay.error();
        return relay ? std::move(*relay) : nullptr;
    }

    // Asks `relay` for a tunnel to `authority`; once it is there, runs a TLS handshake offering
    // `offer` and sends `request`.
    Outcome through(const PinRelay& relay, const std::string& authority, const std::string& credentials,
                    const std::vector<std::string>& offer = {}, const std::string& request = "GET / HTTP/1.0\r\n\r\n") {
        Outcome out;
        auto fd = tls::tcp_connect("127.0.0.1", relay.port(), 5s);
        EXPECT_TRUE(fd);
        if (!fd) return out;
        EXPECT_TRUE(tls::set_receive_timeout(fd->get(), 10s));
        std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (!credentials.empty()) head += "Proxy-Authorization: " + credentials + "\r\n";
        head += "\r\n";
        ::send(fd->get(), head.data(), head.size(), MSG_NOSIGNAL);
        out.answer = read_head(fd->get());
        if (out.answer.rfind("HTTP/1.1 200", 0) != 0) return out;

        auto shown = std::make_shared<Shown>();
        auto config = tls::make_client_config(shown);
        auto client = tls::BlockingTlsClient::start(*config, std::move(*fd), {"127.0.0.1", true});
        EXPECT_TRUE(client);
        if (!client) return out;
        const std::string wire = alpn_wire(offer);
        if (!wire.empty())
            SSL_set_alpn_protos(client->native(), reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
        const Status handshake = client->handshake();
        out.certificate = shown->der();
        if (!handshake) return out;
        const unsigned char* chosen = nullptr;
        unsigned int len = 0;
        SSL_get0_alpn_selected(client->native(), &chosen, &len);
        if (chosen) out.protocol.assign(reinterpret_cast<const char*>(chosen), len);
        if (!client->write_all(as_bytes(request))) return out;
        std::uint8_t buf[4096];
        while (true) {
            auto n = client->read_some(buf);
            if (!n || *n == 0) break;
            out.reply.append(reinterpret_cast<const char*>(buf), *n);
        }
        return out;
    }

    std::string credentials_of(const PinRelay& relay) { return basic_credentials(relay.user(), relay.password()); }

    static std::string authority(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

    static std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

    TestPki pki;
    tls::testing::CertFiles genuine, other;
};

// The s_server status page that -www answers a GET with.
constexpr std::string_view served = "HTTP/1.0 200 ok";

TEST_F(PinRelayTest, WithoutItsCredentialsNothingIsCarried) {
    // A plain listener as the target: the relay never connects to it.
    int target = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(::bind(target, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(target, 8), 0);
    ASSERT_EQ(::getsockname(target, reinterpret_cast<sockaddr*>(&at), &len), 0);
    const std::string where = authority(ntohs(at.sin_port));

    auto relay = relay_for({where});
    ASSERT_TRUE(relay);
    for (const std::string& credentials : {std::string(), basic_credentials(relay->user(), "guess"),
                                           basic_credentials("someone", relay->password())}) {
        const Outcome out = through(*relay, where, credentials);
        EXPECT_EQ(out.answer.rfind("HTTP/1.1 407 ", 0), 0u) << out.answer;
        EXPECT_NE(out.answer.find("\r\nProxy-Authenticate: Basic realm=\"Quorl\"\r\n"), std::string::npos) << out.answer;
    }
    EXPECT_LT(::accept(target, nullptr, nullptr), 0);
    ::close(target);
}

TEST_F(PinRelayTest, OtherHostsAreTunnelledUntouched) {
    auto server = serve(other);
    ASSERT_TRUE(server);
    auto relay = relay_for({"127.0.0.1:1"});
    ASSERT_TRUE(relay);
    const Outcome out = through(*relay, authority(server->port()), credentials_of(*relay), {"h2", "http/1.1"});
    EXPECT_EQ(out.answer.rfind("HTTP/1.1 200 ", 0), 0u) << out.answer;
    EXPECT_EQ(out.certificate, text(pki.der(other.cert)));  // the server's own, unpinned as it is
    EXPECT_EQ(out.reply.rfind(served, 0), 0u) << out.reply;
}

TEST_F(PinRelayTest, APinnedServerIsReachedBehindTheRelaysCertificateWithTheServersProtocol) {
    struct Case {
        std::vector<std::string> server_alpn;
        std::vector<std::string> offer;
        std::string chosen;
    } cases[] = {
        {{"-alpn", "h2,http/1.1"}, {"h2", "http/1.1"}, "h2"},
        {{"-alpn", "http/1.1"}, {"h2", "http/1.1"}, "http/1.1"},
        {{"-alpn", "h2,http/1.1"}, {"http/1.1"}, "http/1.1"},  // a WebSocket's offer
        {{}, {"h2", "http/1.1"}, ""},
        {{"-alpn", "h2"}, {}, ""},
    };
    for (const auto& c : cases) {
        auto server = serve(genuine, c.server_alpn);
        ASSERT_TRUE(server);
        const std::string where = authority(server->port());
        auto relay = relay_for({"127.0.0.1:1", where});
        ASSERT_TRUE(relay);
        const Outcome out = through(*relay, where, credentials_of(*relay), c.offer);
        EXPECT_EQ(out.certificate, relay->certificate_der()) << c.chosen;
        EXPECT_NE(out.certificate, text(pki.der(genuine.cert)));
        EXPECT_EQ(out.protocol, c.chosen);
        EXPECT_EQ(out.reply.rfind(served, 0), 0u) << out.reply;
    }
}

TEST_F(PinRelayTest, AnUnpinnedKeyAtAPinnedEndpointGetsTheRefusalCertificateAndNothingIsCarried) {
    auto server = serve(other);
    ASSERT_TRUE(server);
    const std::string where = authority(server->port());
    auto relay = relay_for({where});
    ASSERT_TRUE(relay);
    // Even a client that takes the refusal certificate gets nothing through.
    const Outcome out = through(*relay, where, credentials_of(*relay), {"h2", "http/1.1"});
    EXPECT_EQ(out.answer.rfind("HTTP/1.1 200 ", 0), 0u) << out.answer;
    EXPECT_EQ(out.certificate, relay->refusal_der());
    EXPECT_NE(relay->refusal_der(), relay->certificate_der());
    EXPECT_EQ(out.reply, "");
}

TEST_F(PinRelayTest, APinnedEndpointThatCannotBeReachedIsABadGateway) {
    const auto closed = tls::tcp_connect("127.0.0.1", 1, 1s);  // nothing listens on port 1
    ASSERT_FALSE(closed);
    auto relay = relay_for({"127.0.0.1:1"});
    ASSERT_TRUE(relay);
    EXPECT_EQ(through(*relay, "127.0.0.1:1", credentials_of(*relay)).answer.rfind("HTTP/1.1 502 ", 0), 0u);
}

TEST_F(PinRelayTest, SilentConnectionsHeldAndRenewedLeaveTheEngineCarried) {
    auto server = serve(genuine);
    ASSERT_TRUE(server);
    const std::string where = authority(server->port());
    auto relay = relay_for({where});
    ASSERT_TRUE(relay);

    // More silent connections than the relay has places, all accepted before the engine's.
    constexpr std::size_t silent = 300;
    SilentCrowd crowd(relay->port(), silent);
    // The engine's first request, without the credentials, is answered; its next one is carried.
    const Outcome first = through(*relay, where, "");
    EXPECT_EQ(first.answer.rfind("HTTP/1.1 407 ", 0), 0u) << first.answer;
    const Outcome next = through(*relay, where, credentials_of(*relay));
    EXPECT_EQ(next.reply.rfind(served, 0), 0u) << next.answer << next.reply;

    // The relay ends the silent ones and the crowd comes back; the engine is carried all the same.
    for (int i = 0; i < 1500 && crowd.renewed() < 2 * silent; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(crowd.renewed(), 2 * silent);
    const Outcome later = through(*relay, where, credentials_of(*relay));
    EXPECT_EQ(later.reply.rfind(served, 0), 0u) << later.answer << later.reply;
}

TEST_F(PinRelayTest, CloseEndsOpenTunnelsAndRefusesNewConnections) {
    auto server = serve(genuine);
    ASSERT_TRUE(server);
    const std::string where = authority(server->port());
    auto relay = relay_for({where});
    ASSERT_TRUE(relay);
    auto fd = tls::tcp_connect("127.0.0.1", relay->port(), 5s);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(tls::set_receive_timeout(fd->get(), 10s));
    const std::string head = "CONNECT " + where + " HTTP/1.1\r\nProxy-Authorization: " + credentials_of(*relay) + "\r\n\r\n";
    ::send(fd->get(), head.data(), head.size(), MSG_NOSIGNAL);
    ASSERT_EQ(read_head(fd->get()).rfind("HTTP/1.1 200 ", 0), 0u);

    relay->close();
    char c;
    const ssize_t n = ::recv(fd->get(), &c, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;  // ended, not timed out
    auto again = tls::tcp_connect("127.0.0.1", relay->port(), 5s);
    if (again) EXPECT_LE(::recv(again->get(), &c, 1, 0), 0);
}

}  // namespace
}  // namespace quorl::pin_relay
