// The signalling proxy against a real TLS server on 127.0.0.1 that records what reaches it.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "pin/der.h"
#include "platform/crypto/digest.h"
#include "platform/tls/testing/test_pki.h"
#include "share_proxy/proxy.h"
#include "tls_config/tls_client_config.h"

namespace quorl::share_proxy {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using boost::system::error_code;
using tls::testing::KeyKind;

const std::string host_value = "media.example.test";

// Fills n bytes with deterministic pseudo-random data: the same seed always gives the same bytes,
// and different seeds give different streams (1 is sent up, 2 comes down). The +1 stops seed 0
// from starting the state at zero, where the shift-and-xor steps would stay zero.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Large payloads are compared by SHA-256, so a failure prints 32 bytes instead of five megabytes.
std::array<std::uint8_t, 32> digest(const std::string& s) { return crypto::sha256(std::string_view(s)); }

// These are kernel receive and send time-outs on the blocking socket. A stalled peer makes the
// blocking asio call return an error after t, so the test fails instead of hanging.
void set_timeout(int fd, std::chrono::seconds t) {
    timeval tv{static_cast<time_t>(t.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// What one connection brought to the server.
struct Arrival {
    bool handshake_ok = false;
    std::string received;
};

// A TLS server that reads each connection until the client's end, records it, then answers
// `reply` (if any) and closes with close_notify: the answer only after the client's end, so a
// proxy that does not honour half-closed connections never delivers it.
class RecordingServer {
public:
    // The acceptor binds port 0 and listens inside the constructor, so port() is valid before any
    // client connects. The accept thread starts last, after the certificate and key are loaded
    // into the context.
    RecordingServer(const tls::testing::CertFiles& cert, std::string reply = {})
        : context_(asio::ssl::context::tls_server), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          reply_(std::move(reply)) {
        context_.use_certificate_chain_file(cert.cert);
        context_.use_private_key_file(cert.key, asio::ssl::context::pem);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket makes the blocked accept() fail, so serve() returns and
    // can be joined. The workers finish on their own, because each one ends at the peer's close or
    // its 15 s socket time-out.
    ~RecordingServer() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
        for (auto& t : workers_) t.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // The next finished connection, waiting at most 15 s.
    std::optional<Arrival> next() {
        std::unique_lock l(mu_);
        if (!cv_.wait_for(l, 15s, [&] { return !done_.empty(); })) return std::nullopt;
        Arrival a = std::move(done_.front());
        done_.pop_front();
        return a;
    }

    // This counts TCP accepts, including connections whose TLS handshake later fails.
    int connections() {
        std::lock_guard l(mu_);
        return accepted_;
    }

private:
    // Each accepted socket gets its own thread. workers_ is touched only by this thread, and by
    // the destructor after this thread has been joined, so it needs no lock.
    void serve() {
        while (true) {
            error_code ec;
            tcp::socket s(io_);
            acceptor_.accept(s, ec);
            if (ec) return;
            {
                std::lock_guard l(mu_);
                ++accepted_;
            }
            workers_.emplace_back([this, s = std::move(s)]() mutable { handle(std::move(s)); });
        }
    }

    // The time-out is set before the handshake, so a proxy that never speaks TLS still produces an
    // Arrival after 15 s.
    void handle(tcp::socket s) {
        set_timeout(s.native_handle(), 15s);
        asio::ssl::stream<tcp::socket> tls(std::move(s), context_);
        Arrival a;
        error_code ec;
        tls.handshake(asio::ssl::stream_base::server, ec);
        a.handshake_ok = !ec;
        if (a.handshake_ok) {
            char buf[65536];
            while (true) {
                const std::size_t n = tls.read_some(asio::buffer(buf), ec);
                // The bytes are appended before the error check, so nothing returned together with
                // the final status is lost.
                a.received.append(buf, n);
                if (ec) break;
            }
            // Only a clean end (eof) earns the reply; a truncated stream or a time-out gets none.
            // A proxy that drops the way back when the client half-closes therefore never sees the
            // reply.
            if (ec == asio::error::eof && !reply_.empty()) asio::write(tls, asio::buffer(reply_), ec);
            tls.shutdown(ec);
        }
        // Failed handshakes are recorded too, with handshake_ok false and nothing received, so the
        // untrusted-server cases still get an Arrival from next().
        std::lock_guard l(mu_);
        done_.push_back(std::move(a));
        cv_.notify_all();
    }

    asio::io_context io_;
    asio::ssl::context context_;
    tcp::acceptor acceptor_;
    std::string reply_;
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Arrival> done_;
    int accepted_ = 0;
};

// What the local client saw: everything the proxy sent back, and whether the proxy closed.
struct Seen {
    std::string received;
    // false means the read failed some other way, for example with the time-out set by
    // set_timeout.
    bool closed = false;  // end of stream or reset, not the 20 s receive time-out
};

// Connects to the proxy, sends `bytes`, ends its sending half unless `keep_open`, and reads until
// the proxy closes.
Seen talk(std::uint16_t port, const std::string& bytes, bool keep_open = false) {
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // 20 s is longer than every default proxy deadline (15 s), so a close seen here comes from the
    // proxy and not from this client's own time-out.
    set_timeout(s.native_handle(), 20s);
    asio::write(s, asio::buffer(bytes));
    // Half-closing tells the proxy the request is complete. With keep_open the proxy itself must
    // end the connection, which is how the deadline and trust tests see the proxy's close.
    if (!keep_open) s.shutdown(tcp::socket::shutdown_send);
    Seen seen;
    char buf[65536];
    while (true) {
        error_code ec;
        const std::size_t n = s.read_some(asio::buffer(buf), ec);
        seen.received.append(buf, n);
        if (ec) {
            seen.closed = ec == asio::error::eof || ec == asio::error::connection_reset;
            return seen;
        }
    }
}

class ProxyTest : public ::testing::Test {
protected:
    ProxyTest()
        : server_cert(pki.self_signed("server", KeyKind::ec, tls::testing::server_spec("127.0.0.1", {"IP:127.0.0.1"}))),
          other_cert(pki.self_signed("other", KeyKind::ec, tls::testing::server_spec("127.0.0.1", {"IP:127.0.0.1"}))),
          server_pin(*pin::pin_of_cert(pki.der(server_cert.cert))),
          other_pin(*pin::pin_of_cert(pki.der(other_cert.cert))) {}

    // A started listener towards the server on `port`, trusting `pins` (the root verifier when
    // there are none).
    std::unique_ptr<ProxyListener> proxy(std::uint16_t port, std::optional<pin::PinList> pins, ProxyDeadlines d = {}) {
        // EXPECT is used instead of ASSERT because gtest's ASSERT needs a void function. Returning
        // nullptr lets the caller's ASSERT_TRUE(p) stop the test.
        auto config = tls_config::tls_client_config(pins);
        EXPECT_TRUE(config) << config.error();
        auto listener = ProxyListener::bind();
        EXPECT_TRUE(listener) << listener.error();
        if (!config || !listener) return nullptr;
        const std::string authority = "127.0.0.1:" + std::to_string(port);
        (*listener)->serve({*config, *tls::parse_server_name("127.0.0.1"), authority, host_value, d});
        return std::move(*listener);
    }

    tls::testing::TestPki pki;
    tls::testing::CertFiles server_cert, other_cert;
    std::string server_pin, other_pin;
};

TEST_F(ProxyTest, HeadReachesTheServerWithOnlyTheHostLinesRewritten) {
    const std::string big = pattern(40000, 7);
    // 40000 'a' bytes with no blank line mean the head never ends within the 32767-byte limit, so
    // the proxy must forward everything unchanged.
    const std::string no_end = std::string(big.size(), 'a');
    struct Case {
        const char* name;
        std::string sent;
        std::string expected;
    } cases[] = {
        {"host replaced, other bytes kept",
         "GET /rtc?access_token=x HTTP/1.1\r\nHost: 127.0.0.1:50000\r\nUpgrade: websocket\r\n\r\n",
         "GET /rtc?access_token=x HTTP/1.1\r\nHost: media.example.test\r\nUpgrade: websocket\r\n\r\n"},
        {"blanks around the name, upper case", "GET / HTTP/1.1\r\n  HOST  : 127.0.0.1\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\n"},
        {"X-Host kept", "GET / HTTP/1.1\r\nX-Host: a\r\nhost:b\r\n\r\n",
         "GET / HTTP/1.1\r\nX-Host: a\r\nHost: media.example.test\r\n\r\n"},
        {"request line with ':' kept", "Host: /a:b HTTP/1.1\r\nHost: a\r\n\r\n",
         "Host: /a:b HTTP/1.1\r\nHost: media.example.test\r\n\r\n"},
        {"no Host line, none added", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n",
         "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"},
        {"two Host lines, both replaced", "GET / HTTP/1.1\r\nHost: a\r\nAccept: */*\r\nhOsT: b\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: media.example.test\r\nAccept: */*\r\nHost: media.example.test\r\n\r\n"},
        {"no end within 32767 bytes: passed unchanged", "Host: x\r\n" + no_end, "Host: x\r\n" + no_end},
        {"bytes after the head unchanged", "GET / HTTP/1.1\r\nHost: a\r\n\r\nHost: b\r\n\r\n" + big,
         "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\nHost: b\r\n\r\n" + big},
        {"non-UTF-8 byte in another header kept", "GET / HTTP/1.1\r\nX-Name: \xff\xc3(\r\nHost: a\r\n\r\n",
         "GET / HTTP/1.1\r\nX-Name: \xff\xc3(\r\nHost: media.example.test\r\n\r\n"},
    };
    RecordingServer server(server_cert);
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    // One server and listener serve every case. talk() returns only after the proxy closes, so
    // each server.next() pairs with the case just sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = talk(p->port(), c.sent);
        EXPECT_TRUE(seen.closed);
        const auto arrival = server.next();
        ASSERT_TRUE(arrival);
        EXPECT_TRUE(arrival->handshake_ok);
        // The size check first gives a readable message; the equality check prints only the first
        // 200 bytes instead of 40 KB.
        EXPECT_EQ(arrival->received.size(), c.expected.size());
        EXPECT_TRUE(arrival->received == c.expected) << arrival->received.substr(0, 200);
    }
}

TEST_F(ProxyTest, ClientThatClosesBeforeItsHeadEndsSendsNothingUpstream) {
    RecordingServer server(server_cert);
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    // The head has no closing blank line before the client half-closes.
    const Seen seen = talk(p->port(), "GET /rtc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received, "");
    // An Arrival still appears, so the proxy did reach the server, but no byte of the incomplete
    // head was forwarded.
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->received, "");
}

TEST_F(ProxyTest, PinnedServerCarriesFiveMegabytesEachWayAcrossAHalfClose) {
    // 5 << 20 is 5 242 880 bytes of body after a 27-byte head.
    const std::string up = "GET / HTTP/1.1\r\nHost: a\r\n\r\n" + pattern(5 << 20, 1);
    const std::string down = pattern(5 << 20, 2);
    RecordingServer server(server_cert, down);
    // The server's pin is second in the list, so a match on any listed pin is enough.
    auto p = proxy(server.port(), pin::PinList{other_pin, server_pin});
    ASSERT_TRUE(p);
    const Seen seen = talk(p->port(), up);
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    // substr(27) skips the original head: "GET / HTTP/1.1\r\n" is 16 bytes, "Host: a\r\n" is 9 and
    // the final "\r\n" is 2.
    const std::string expected_up = "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\n" + up.substr(27);
    EXPECT_EQ(arrival->received.size(), expected_up.size());
    EXPECT_EQ(digest(arrival->received), digest(expected_up));
    // down is sent only after the server sees the client's end, so receiving all of it proves the
    // proxy carried the half-close up while keeping the way back open.
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received.size(), down.size());
    EXPECT_EQ(digest(seen.received), digest(down));
}

TEST_F(ProxyTest, UntrustedServerIsClosedWithNothingSent) {
    struct Case {
        const char* name;
        std::optional<pin::PinList> pins;
    } cases[] = {
        {"pinned, the server has another key", pin::PinList{other_pin}},
        {"root verifier, self-signed server", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case keeps each Arrival with its own case; the "answer" reply
        // must never reach the client.
        RecordingServer server(server_cert, "answer");
        auto p = proxy(server.port(), c.pins);
        ASSERT_TRUE(p);
        // keep_open means the only close can come from the proxy after the handshake fails.
        const Seen seen = talk(p->port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.received, "");
        const auto arrival = server.next();
        ASSERT_TRUE(arrival);
        EXPECT_FALSE(arrival->handshake_ok);
        EXPECT_EQ(arrival->received, "");
    }
}

TEST_F(ProxyTest, SilentClientIsClosedAtTheHeadDeadline) {
    RecordingServer server(server_cert);
    ProxyDeadlines d;
    // The head deadline is cut to 300 ms so the test does not wait the default 10 s.
    d.head = 300ms;
    auto p = proxy(server.port(), pin::PinList{server_pin}, d);
    ASSERT_TRUE(p);
    // Nothing is sent and the sending half stays open, so only the head deadline can end the
    // connection.
    const Seen seen = talk(p->port(), "", true);  // well within the 20 s receive time-out
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received, "");
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    // An upstream connection was still made, and it ended with nothing sent on it.
    EXPECT_EQ(arrival->received, "");
}

TEST_F(ProxyTest, ClosedListenerRefusesWhileOpenConnectionsFinish) {
    RecordingServer server(server_cert, "answer");
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    const std::uint16_t port = p->port();

    // A connection accepted before the close goes on to its end.
    asio::io_context io;
    tcp::socket open(io);
    open.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    set_timeout(open.native_handle(), 20s);
    // Half a head is sent, and the loop that follows waits until the server has accepted. This
    // proves the proxy accepted this connection before close() is called.
    asio::write(open, asio::buffer(std::string("GET / HTTP/1.1\r\n")));
    while (server.connections() == 0) std::this_thread::sleep_for(10ms);

    p->close();
    tcp::socket late(io);
    error_code ec;
    late.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    // A refused connect shows the listening socket is gone, not just ignored.
    EXPECT_EQ(ec, asio::error::connection_refused);

    // The head is finished after the close. The proxy rewrites it and carries the reply back, so
    // the open connection lives on.
    asio::write(open, asio::buffer(std::string("Host: a\r\n\r\n")));
    open.shutdown(tcp::socket::shutdown_send);
    std::string answer;
    char buf[256];
    while (true) {
        const std::size_t n = open.read_some(asio::buffer(buf), ec);
        answer.append(buf, n);
        if (ec) break;
    }
    EXPECT_EQ(answer, "answer");
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->received, "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\n");
}

}  // namespace
}  // namespace quorl::share_proxy
