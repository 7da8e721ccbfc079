// https_get against real TLS servers on 127.0.0.1 (tests/fixtures/update_server.py).
#include "connect/update/https_get.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/runtime/runtime.h"
#include "platform/tls/chain_verifier.h"
#include "platform/tls/testing/test_pki.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "connect/update/testing/update_server.h"

namespace quorl::update {
namespace {

namespace fs = std::filesystem;
using test_support::fresh_dir;
using test_support::write_text;
using runtime::block_on;
using testing::UpdateServer;
using namespace std::chrono_literals;

// Folds a result into one comparable text, "ok:" plus the body or "err:" plus the failure text, so
// the tables compare both kinds alike.
std::string outcome(const Result<Bytes>& r) { return r ? "ok:" + std::string(as_text(*r)) : "err:" + r.error(); }

// The whole body in memory, with a bound no test body comes near.
boost::asio::awaitable<Result<Bytes>> get(endpoint::Endpoint endpoint, std::string path, HttpsDeadlines deadlines = {}) {
    // The cap is 1 << 30 bytes, so the too-long text appears only if a body exceeds that.
    return https_get_bytes(std::move(endpoint), std::move(path), 1 << 30, "too long", deadlines);
}

boost::asio::awaitable<Result<Bytes>> get_with(tls::ClientConfigRef config, std::string authority, std::string host,
                                               std::string path) {
    // Uses a MemorySink with the same cap, because https_get_with hands the body to a sink instead
    // of returning it.
    MemorySink sink(1 << 30, "too long");
    auto got = co_await https_get_with(std::move(config), std::move(authority), std::move(host), std::move(path), sink);
    if (!got) co_return std::move(got).take_error();
    co_return std::move(sink.body());
}

// One self-signed certificate for 127.0.0.1 shared by the servers of this file, pinned through
// QUORL_DESKTOP_TEST_PINS.
class HttpsGet : public ::testing::Test {
protected:
    // One certificate serves the whole suite. It is created before the first test and deleted
    // after the last, so every server in the file presents the same key.
    static void SetUpTestSuite() { local_ = new testing::LocalServerCert(); }
    static void TearDownTestSuite() { delete local_; }

    void SetUp() override {
        ::setenv("QUORL_DESKTOP_TEST_PINS", local_->pin.c_str(), 1);
        // Each test gets a new root folder, so files written by one test are not served in
        // another.
        root_ = fresh_dir("quorl-https-root");
    }

    // Overwrites the certificate, key and root in the options with the shared ones, so callers set
    // only the behaviour flags.
    std::unique_ptr<UpdateServer> serve(testing::ServerOptions options = {}) {
        options.cert = local_->files.cert;
        options.key = local_->files.key;
        options.root = root_;
        auto server = UpdateServer::start(options);
        EXPECT_TRUE(server.ok()) << server.error();
        return std::move(server).value();
    }

    // With the third field true the endpoint is pinned, so trust comes from the list in
    // QUORL_DESKTOP_TEST_PINS.
    static endpoint::Endpoint pinned(const UpdateServer& server) { return {"t", server.url(), true, false}; }

    static inline testing::LocalServerCert* local_ = nullptr;
    fs::path root_;
};

TEST_F(HttpsGet, ContentLengthAndChunkedBodiesWithTheExactRequest) {
    // Holds 300000 bytes of i*7 mod 251, so every byte value from 0 to 250 appears, NUL included,
    // across many TLS records.
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    write_text(root_ / "updates/setup.exe", big);
    // Each pass starts its own server, so requests() sees only that pass's one request.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked);
        testing::ServerOptions options;
        options.chunked = chunked;
        auto server = serve(options);
        const auto body = block_on(get(pinned(*server), "/updates/setup.exe"));
        ASSERT_TRUE(body.ok()) << body.error();
        EXPECT_TRUE(as_text(*body) == big);
        const auto requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        // The Host line carries no port although the URL names one.
        EXPECT_EQ(requests[0],
                  "GET /updates/setup.exe HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: QuorlDesktop/0.15.0\r\n"
                  "Accept-Encoding: identity\r\nConnection: close");
    }
}

// An endpoint whose web client lives under a path: the request goes to its host and port, for the
// caller's path, with the server named by the host alone.
TEST_F(HttpsGet, EndpointUnderAPathIsAskedAtItsHostAndPort) {
    write_text(root_ / "hello", "hello");
    auto server = serve();
    // The URL's path part "/app/v2" is not put in front of the request path: the server sees
    // "/hello".
    EXPECT_EQ(outcome(block_on(get({"t", server->url() + "/app/v2", true, false}, "/hello"))), "ok:hello");
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: QuorlDesktop/0.15.0\r\n"
              "Accept-Encoding: identity\r\nConnection: close");
}

TEST_F(HttpsGet, HandCraftedResponses) {
    struct Case {
        std::string raw;
        std::string expected;
    };
    // Each case is written as rN.raw and asked for as /rN. The expectations rely on the server
    // sending the file's bytes as the whole response, status line included.
    const Case cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1/elsewhere\r\nContent-Length: 0\r\n\r\n", "err:сервер ответил 302"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "err:сервер ответил 404"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "err:обрыв загрузки"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhello", "ok:hel"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhel", "err:обрыв загрузки"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\n\r\n", "ok:hello"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "err:битый ответ сервера"},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", "err:неполный ответ сервера"},
        {"HTTP/1.1 200 OK\r\n\r\nno length, read to the end", "ok:no length, read to the end"},
        {"", "err:неполный ответ сервера"},  // closed cleanly without a byte
    };
    // The counter numbers the files and is then reset, so the requests walk them in the same order
    // as the cases.
    int n = 0;
    for (const auto& c : cases) write_text(root_ / ("r" + std::to_string(n++) + ".raw"), c.raw);
    auto server = serve();
    n = 0;
    for (const auto& c : cases)
        EXPECT_EQ(outcome(block_on(get(pinned(*server), "/r" + std::to_string(n++)))), c.expected) << c.raw;
}

TEST_F(HttpsGet, ServerThatClosesWithoutCloseNotifyStillDeliversItsResponse) {
    write_text(root_ / "len.raw", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    write_text(root_ / "open.raw", "HTTP/1.1 200 OK\r\n\r\nuntil the end");
    write_text(root_ / "short.raw", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello");
    write_text(root_ / "nothing.raw", "");
    testing::ServerOptions options;
    options.no_close_notify = true;
    auto server = serve(options);
    // Without close_notify, a response with a known length, or one that runs to the connection's
    // end, still counts as complete; only a body shorter than its Content-Length fails.
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/len"))), "ok:hello");
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/open"))), "ok:until the end");
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/short"))), "err:обрыв загрузки");
    // Nothing at all before the connection drops: the TLS layer's own text.
    const auto nothing = block_on(get(pinned(*server), "/nothing"));
    // Unlike the clean close in HandCraftedResponses, which gives the incomplete-response text,
    // the bare drop surfaces the TLS layer's truncation text.
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error(), "stream truncated");
}

TEST_F(HttpsGet, StalledServersRunIntoTheirDeadlines) {
    HttpsDeadlines short_limits;
    // Only the handshake and response limits are shortened; connect keeps its default, since
    // connecting to the local server succeeds at once.
    short_limits.handshake = 300ms;
    short_limits.response = 300ms;
    {
        auto server = serve();  // reads the request for /stall and never answers
        // The request gets written, then nothing comes back within the response limit, which
        // counts from that point.
        EXPECT_EQ(outcome(block_on(get(pinned(*server), "/stall", short_limits))), "err:сервер не ответил вовремя");
    }
    {
        testing::ServerOptions options;
        options.stall_tls = true;  // accepts the TCP connection, never answers the handshake
        auto server = serve(options);
        // A stalled handshake runs out of the handshake limit but is reported with the same
        // late-server text as a silent response.
        EXPECT_EQ(outcome(block_on(get(pinned(*server), "/x", short_limits))), "err:сервер не ответил вовремя");
    }
}

TEST_F(HttpsGet, ConnectionFailuresAndServerNames) {
    auto server = serve();
    const std::string closed_port_url = server->url();
    server.reset();  // nothing listens there any more
    EXPECT_EQ(outcome(block_on(get({"t", closed_port_url, true, false}, "/x"))), "err:нет связи с сервером");
    // A bracketed IP literal and a name with a space both fail before any connection, with the
    // invalid-name text.
    EXPECT_EQ(outcome(block_on(get({"t", "https://[::1]:8443", true, false}, "/x"))), "err:invalid dns name");
    EXPECT_EQ(outcome(block_on(get({"t", "https://bad host", true, false}, "/x"))), "err:invalid dns name");
}

// A listener whose accept queue is full drops further connection attempts, so connecting hangs.
TEST_F(HttpsGet, ConnectRunsIntoItsDeadline) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 keeps the queue as short as the system allows, so a few unaccepted
    // connections fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {  // never accepted: they fill the queue
        // Non-blocking, so connect returns at once even once the queue is full and the attempt
        // stays pending.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    HttpsDeadlines short_limits;
    short_limits.connect = 300ms;
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // The client's connect hangs until the 300 ms limit. It then reports the same no-connection
    // text as a refused port.
    EXPECT_EQ(outcome(block_on(get({"t", url, true, false}, "/x", short_limits))), "err:нет связи с сервером");
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(HttpsGet, PinnedAndUnpinnedTrust) {
    write_text(root_ / "hello", "hello");
    auto server = serve();
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/hello"))), "ok:hello");

    ::setenv("QUORL_DESKTOP_TEST_PINS", ("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=, " + local_->pin).c_str(), 1);
    // Two pins separated by a comma and a space: the handshake passes when the server's pin
    // matches any entry.
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/hello"))), "ok:hello");  // any pin of the list
    ::setenv("QUORL_DESKTOP_TEST_PINS", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", 1);
    // With only a pin other than the local one in the list, the handshake is refused with the
    // key-mismatch text.
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/hello"))), "err:ключ сервера не совпадает");
    ::setenv("QUORL_DESKTOP_TEST_PINS", "", 1);
    // An empty list holds no pin, so a pinned endpoint trusts no server at all.
    EXPECT_EQ(outcome(block_on(get(pinned(*server), "/hello"))), "err:ключ сервера не совпадает");

    // Without the pin flag the built-in roots decide, and no public authority issued this key.
    ::setenv("QUORL_DESKTOP_TEST_PINS", local_->pin.c_str(), 1);
    // The local pin is back in the list, yet the unpinned endpoint ignores it and checks the
    // built-in roots instead.
    EXPECT_EQ(outcome(block_on(get({"t", server->url(), false, false}, "/hello"))), "err:ключ сервера не совпадает");
    // The two requests come from the two successful pinned calls; the three refused handshakes
    // never wrote one.
    EXPECT_TRUE(server->requests().size() == 2u);  // refused handshakes send no request
}

// The chain path with an authority of our own: the certificate must lead to an anchor and name
// the host that was asked for.
TEST_F(HttpsGet, ChainVerifiedServer) {
    // A separate PKI with a CA and a leaf issued for localhost only, so trust runs through chain
    // verification rather than a pin.
    tls::testing::TestPki pki;
    const auto ca = pki.self_signed("ca", tls::testing::KeyKind::ec, tls::testing::ca_spec("Test Root"));
    const auto leaf = pki.issued("leaf", tls::testing::KeyKind::ec,
                                 tls::testing::server_spec("localhost", {"DNS:localhost"}), ca);
    write_text(root_ / "hello", "hello");
    testing::ServerOptions options;
    options.cert = leaf.cert;
    options.key = leaf.key;
    options.root = root_;
    // Started directly rather than through serve, which would replace this leaf with the suite's
    // pinned certificate.
    auto server = UpdateServer::start(options);
    ASSERT_TRUE(server.ok()) << server.error();
    const Bytes anchor = pki.der(ca.cert);
    const ByteView anchors[] = {ByteView(anchor)};
    auto verifier = tls::make_chain_verifier(anchors);
    ASSERT_TRUE(verifier.ok());
    auto config = tls::make_client_config(*verifier);
    ASSERT_TRUE(config.ok());
    const std::string port = std::to_string((*server)->port());
    // Authority and server name both say localhost, matching the leaf's DNS name, and the chain
    // leads to the only anchor, the CA.
    EXPECT_EQ(outcome(block_on(get_with(*config, "localhost:" + port, "localhost", "/hello"))), "ok:hello");
    // The certificate names localhost, not the address.
    EXPECT_EQ(outcome(block_on(get_with(*config, "127.0.0.1:" + port, "127.0.0.1", "/hello"))),
              "err:ключ сервера не совпадает");
}

}  // namespace
}  // namespace quorl::update
