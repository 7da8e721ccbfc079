// Real handshakes against openssl s_server on 127.0.0.1.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <utility>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>

#include "platform/tls/asio_tls.h"
#include "platform/tls/blocking_tls.h"
#include "platform/tls/testing/openssl_server.h"
#include "platform/tls/testing/test_pki.h"

namespace quorl::tls {
namespace {

using namespace std::chrono_literals;
using testing::KeyKind;
using testing::OpensslServer;
using testing::TestPki;

// Records what the handshake handed over and answers a fixed verdict.
class RecordingVerifier final : public ServerCertVerifier {
public:
    // With no refusal the verifier accepts; otherwise each call fails with that exact text.
    explicit RecordingVerifier(std::optional<std::string> refusal) : refusal_(std::move(refusal)) {}

    std::string describe() const override { return "RecordingVerifier"; }
    Status verify_server_cert(const CertCheck& c) const override {
        // The record fields are mutable so this const override can fill them; the lock keeps one
        // call's record together if calls overlap.
        std::lock_guard l(mu_);
        ++calls;
        // The certificate bytes are copied, so the test can still compare them after the handshake
        // has ended.
        end_entity.assign(c.end_entity.begin(), c.end_entity.end());
        // Clearing first means the record holds only the latest call's intermediates.
        intermediates.clear();
        for (auto i : c.intermediates) intermediates.emplace_back(i.begin(), i.end());
        server_name = c.server_name;
        if (refusal_) return fail(*refusal_);
        return {};
    }

    mutable std::mutex mu_;
    mutable int calls = 0;
    mutable Bytes end_entity;
    mutable std::vector<Bytes> intermediates;
    mutable ServerName server_name;

private:
    std::optional<std::string> refusal_;
};

class TlsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = pki.self_signed("root", KeyKind::ec, testing::ca_spec("Root"));
        inter = pki.issued("inter", KeyKind::ec, testing::ca_spec("Inter"), root);
        // The leaf key is RSA under EC authorities, so the chain mixes key types.
        leaf = pki.issued("leaf", KeyKind::rsa, testing::server_spec("localhost", {"DNS:localhost"}), inter);
    }

    std::unique_ptr<OpensslServer> serve(std::vector<std::string> extra = {}) {
        // The server sends the leaf followed by the intermediate; the root is never sent.
        auto s = OpensslServer::start({leaf.cert, leaf.key, inter.cert, std::move(extra)}, pki.path("server.log"));
        EXPECT_TRUE(s) << s.error();
        // EXPECT instead of ASSERT, because the helper returns a value. A null result lets the
        // calling test stop with its own ASSERT.
        return s ? std::move(*s) : nullptr;
    }

    Result<BlockingTlsClient> connect(const std::shared_ptr<RecordingVerifier>& verifier, std::uint16_t port,
                                      const std::string& name = "localhost") {
        auto config = make_client_config(verifier);
        if (!config) return std::move(config).take_error();
        auto fd = tcp_connect("127.0.0.1", port, 5s);
        if (!fd) return std::move(fd).take_error();
        // A receive time-out keeps a server that stops answering from hanging the test.
        if (auto st = set_receive_timeout(fd->get(), 5s); !st) return std::move(st).take_error();
        return BlockingTlsClient::start(*config, std::move(*fd), *parse_server_name(name));
    }

    TestPki pki;
    testing::CertFiles root, inter, leaf;
};

std::string read_all(BlockingTlsClient& c) {
    std::string got;
    std::uint8_t buf[4096];
    for (;;) {
        // Reading stops at an error or at zero bytes, the end of the stream; after an HTTP/1.0
        // request the -www server closes the connection.
        auto n = c.read_some(buf);
        if (!n || *n == 0) break;
        got.append(reinterpret_cast<const char*>(buf), *n);
    }
    return got;
}

TEST_F(TlsClientTest, VerifierSeesThePresentedChainOnBothProtocolVersions) {
    // Each protocol version gets its own server, so the chain must reach the verifier the same way
    // under TLS 1.2 and TLS 1.3.
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        auto server = serve({version});
        ASSERT_TRUE(server);
        auto verifier = std::make_shared<RecordingVerifier>(std::nullopt);
        auto client = connect(verifier, server->port());
        ASSERT_TRUE(client) << client.error();
        // No explicit handshake precedes this, so write_all has to complete the handshake before
        // sending.
        ASSERT_TRUE(client->write_all(as_bytes("GET / HTTP/1.0\r\n\r\n"))) ;
        EXPECT_TRUE(read_all(*client).starts_with("HTTP/1.0 200 ok"));
        // One handshake must call the verifier exactly once.
        EXPECT_EQ(verifier->calls, 1);
        EXPECT_EQ(verifier->end_entity, pki.der(leaf.cert));
        // Exactly one intermediate, because the server's chain file holds only the intermediate.
        ASSERT_EQ(verifier->intermediates.size(), 1u);
        EXPECT_EQ(verifier->intermediates[0], pki.der(inter.cert));
        EXPECT_EQ(verifier->server_name, (ServerName{"localhost", false}));
        EXPECT_FALSE(client->refusal());
    }
}

TEST_F(TlsClientTest, RefusalAbortsTheHandshakeWithTheVerifiersText) {
    auto server = serve();
    ASSERT_TRUE(server);
    auto verifier = std::make_shared<RecordingVerifier>("ключ не тот");
    // Connecting with an IP address as the name shows that the verifier receives it with is_ip
    // set.
    auto client = connect(verifier, server->port(), "127.0.0.1");
    ASSERT_TRUE(client) << client.error();
    auto st = client->write_all(as_bytes("GET / HTTP/1.0\r\n\r\n"));
    ASSERT_FALSE(st);
    // The verifier's text reaches the caller unchanged, non-ASCII characters included.
    EXPECT_EQ(st.error(), "ключ не тот");
    EXPECT_EQ(client->refusal(), "ключ не тот");
    EXPECT_EQ(verifier->server_name, (ServerName{"127.0.0.1", true}));
    // The server learns of the refusal through an alert and serves the next client normally.
    auto accepting = std::make_shared<RecordingVerifier>(std::nullopt);
    // A second client on the same server shows that the refused handshake left the server able to
    // serve.
    auto next = connect(accepting, server->port());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->handshake());
}

TEST_F(TlsClientTest, AsioStreamsUseTheSameConfiguration) {
    auto server = serve();
    ASSERT_TRUE(server);
    // Both an accepting and a refusing verifier must behave the same way through asio as through
    // the blocking client.
    for (bool refuse : {false, true}) {
        auto verifier = std::make_shared<RecordingVerifier>(refuse ? std::optional<std::string>("нет") : std::nullopt);
        auto config = make_client_config(verifier);
        ASSERT_TRUE(config);
        boost::asio::io_context io;
        auto context = asio_context(**config);
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, context);
        boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), server->port());
        stream.lowest_layer().connect(at);
        // prepare_client_ssl runs on the native handle before the handshake so the server name is
        // set for this connection.
        ASSERT_TRUE(prepare_client_ssl(stream.native_handle(), *parse_server_name("localhost")));
        boost::system::error_code ec;
        stream.handshake(boost::asio::ssl::stream_base::client, ec);
        // The handshake error is set exactly when the verifier refused.
        EXPECT_EQ(bool(ec), refuse) << ec.message();
        EXPECT_EQ(verifier->calls, 1);
        // verifier_refusal reads back the verifier's text from the native handle, and nothing
        // after an accepted handshake.
        EXPECT_EQ(verifier_refusal(stream.native_handle()), refuse ? std::optional<std::string>("нет") : std::nullopt);
    }
}

TEST_F(TlsClientTest, SocketFailuresAreReported) {
    // A port nobody listens on: bind one, then close it.
    int port = 0;
    {
        boost::asio::io_context io;
        // The acceptor binds a free port and releases it at the end of the scope, so nothing
        // listens on it afterwards.
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = a.local_endpoint().port();
    }
    auto refused = tcp_connect("127.0.0.1", static_cast<std::uint16_t>(port), 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Connection refused");

    // A listener that never answers: the handshake's first receive runs into the time-out.
    boost::asio::io_context io;
    // This acceptor listens but never accepts, so the connection succeeds while nothing ever sends
    // a byte.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto fd = tcp_connect("127.0.0.1", silent.local_endpoint().port(), 5s);
    ASSERT_TRUE(fd) << fd.error();
    // With a 200 ms receive time-out, the handshake's first receive fails quickly instead of
    // waiting.
    ASSERT_TRUE(set_receive_timeout(fd->get(), 200ms));
    auto config = make_client_config(std::make_shared<RecordingVerifier>(std::nullopt));
    ASSERT_TRUE(config);
    auto client = BlockingTlsClient::start(*config, std::move(*fd), *parse_server_name("localhost"));
    ASSERT_TRUE(client);
    auto st = client->handshake();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "operation timed out");
}

}  // namespace
}  // namespace quorl::tls
