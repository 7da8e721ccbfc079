// The signalling proxy against a real TLS server on 127.0.0.1 that records what reaches it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "connect/pin/der.h"
#include "platform/crypto/digest.h"
#include "platform/tls/testing/test_pki.h"
#include "share/proxy/proxy.h"
#include "connect/tls_config/tls_client_config.h"

namespace quorl::share_proxy {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using boost::system::error_code;
using tls::testing::KeyKind;

const std::string host_value = "media.example.test";

std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

std::array<std::uint8_t, 32> digest(const std::string& s) { return crypto::sha256(std::string_view(s)); }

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

// A TLS server that sends `greeting` (if any) after the handshake, reads each connection until
// the client's end, records it, then answers `reply` (if any) and closes with close_notify: the
// answer only after the client's end, so a proxy that does not honour half-closed connections
// never delivers it.
class RecordingServer {
public:
    RecordingServer(const tls::testing::CertFiles& cert, std::string reply = {}, std::string greeting = {})
        : context_(asio::ssl::context::tls_server), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          reply_(std::move(reply)), greeting_(std::move(greeting)) {
        context_.use_certificate_chain_file(cert.cert);
        context_.use_private_key_file(cert.key, asio::ssl::context::pem);
        thread_ = std::thread([this] { serve(); });
    }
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

    int connections() {
        std::lock_guard l(mu_);
        return accepted_;
    }

private:
    void serve() {
        while (true) {
            error_code ec;
            tcp::socket s(io_);
            acceptor_.accept(s, ec);
            // A test may leave the process without descriptors for a moment.
            if (ec == asio::error::no_descriptors) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            if (ec) return;
            {
                std::lock_guard l(mu_);
                ++accepted_;
            }
            workers_.emplace_back([this, s = std::move(s)]() mutable { handle(std::move(s)); });
        }
    }

    void handle(tcp::socket s) {
        set_timeout(s.native_handle(), 15s);
        asio::ssl::stream<tcp::socket> tls(std::move(s), context_);
        Arrival a;
        error_code ec;
        tls.handshake(asio::ssl::stream_base::server, ec);
        a.handshake_ok = !ec;
        if (a.handshake_ok && !greeting_.empty()) asio::write(tls, asio::buffer(greeting_), ec);
        if (a.handshake_ok) {
            char buf[65536];
            while (true) {
                const std::size_t n = tls.read_some(asio::buffer(buf), ec);
                a.received.append(buf, n);
                if (ec) break;
            }
            if (ec == asio::error::eof && !reply_.empty()) asio::write(tls, asio::buffer(reply_), ec);
            tls.shutdown(ec);
        }
        std::lock_guard l(mu_);
        done_.push_back(std::move(a));
        cv_.notify_all();
    }

    asio::io_context io_;
    asio::ssl::context context_;
    tcp::acceptor acceptor_;
    std::string reply_;
    std::string greeting_;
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
    bool closed = false;  // end of stream or reset, not the 20 s receive time-out
};

// Reads until the peer closes, or for at most the 20 s receive time-out. Plain recv: Asio's own
// blocking read would wait on past the time-out.
Seen read_to_end(tcp::socket& s) {
    Seen seen;
    char buf[65536];
    while (true) {
        const ssize_t n = ::recv(s.native_handle(), buf, sizeof buf, 0);
        if (n > 0) {
            seen.received.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        seen.closed = n == 0 || errno == ECONNRESET;
        return seen;
    }
}

tcp::socket connect_to(asio::io_context& io, std::uint16_t port) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    set_timeout(s.native_handle(), 20s);
    return s;
}

// Connects to the proxy, sends `bytes`, ends its sending half unless `keep_open`, and reads until
// the proxy closes. A proxy that closes early may cut the sending short.
Seen talk(std::uint16_t port, const std::string& bytes, bool keep_open = false) {
    asio::io_context io;
    tcp::socket s = connect_to(io, port);
    error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
    if (!keep_open) s.shutdown(tcp::socket::shutdown_send, ec);
    return read_to_end(s);
}

// Connections to the proxy that never send a byte, as a local user who wants the share's media
// client kept out would hold them: `count` are open from the construction on, and each one the
// proxy closes is replaced by a new one at once.
class SilentCrowd {
public:
    SilentCrowd(std::uint16_t port, std::size_t count) : port_(port) {
        for (std::size_t i = 0; i < count; ++i) held_.push_back(connect_to(io_, port_));
        thread_ = std::thread([this] { renew(); });
    }
    ~SilentCrowd() {
        stop_ = true;
        thread_.join();
    }

    // How many the proxy has closed so far.
    std::size_t renewed() const { return renewed_.load(); }

private:
    void renew() {
        while (!stop_) {
            std::vector<pollfd> fds;
            for (auto& s : held_) fds.push_back({s.native_handle(), POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            for (std::size_t i = 0; i < held_.size(); ++i) {
                if (fds[i].revents == 0) continue;  // the proxy sends a silent connection nothing but its end
                error_code ec;
                held_[i].close(ec);
                held_[i].connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
                renewed_.fetch_add(1);
            }
        }
    }

    asio::io_context io_;
    std::uint16_t port_;
    std::vector<tcp::socket> held_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> renewed_{0};
    std::thread thread_;
};

// "/" and the listener's secret: the path the media client's requests begin with.
std::string secret_path(const ProxyListener& p) {
    const std::string url = p.client_url();
    const std::string prefix = "ws://127.0.0.1:" + std::to_string(p.port());
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    return url.substr(prefix.size());
}

const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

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

TEST_F(ProxyTest, HeadReachesTheServerWithoutTheSecretAndWithOnlyTheHostLinesRewritten) {
    RecordingServer server(server_cert);
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    const std::string S = secret_path(*p);
    ASSERT_GE(S.size(), 33u);  // "/" and at least 128 bits of hexadecimal text

    const std::string big = pattern(40000, 7);
    const std::string no_end = std::string(big.size(), 'a');
    struct Case {
        const char* name;
        std::string sent;
        std::string expected;
    } cases[] = {
        {"host replaced, other bytes kept",
         "GET " + S + "/rtc?access_token=x HTTP/1.1\r\nHost: 127.0.0.1:50000\r\nUpgrade: websocket\r\n\r\n",
         "GET /rtc?access_token=x HTTP/1.1\r\nHost: media.example.test\r\nUpgrade: websocket\r\n\r\n"},
        {"secret then a query", "GET " + S + "?a=" + S.substr(1) + " HTTP/1.1\r\nHost: a\r\n\r\n",
         "GET /?a=" + S.substr(1) + " HTTP/1.1\r\nHost: media.example.test\r\n\r\n"},
        {"secret alone", "GET " + S + " HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"},
        {"blanks around the name, upper case", "GET " + S + "/ HTTP/1.1\r\n  HOST  : 127.0.0.1\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\n"},
        {"X-Host kept", "GET " + S + "/ HTTP/1.1\r\nX-Host: a\r\nhost:b\r\n\r\n",
         "GET / HTTP/1.1\r\nX-Host: a\r\nHost: media.example.test\r\n\r\n"},
        {"request line with ':' kept", "Host: " + S + "/a:b HTTP/1.1\r\nHost: a\r\n\r\n",
         "Host: /a:b HTTP/1.1\r\nHost: media.example.test\r\n\r\n"},
        {"no Host line, none added", "GET " + S + "/ HTTP/1.1\r\nUpgrade: websocket\r\n\r\n",
         "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"},
        {"two Host lines, both replaced", "GET " + S + "/ HTTP/1.1\r\nHost: a\r\nAccept: */*\r\nhOsT: b\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: media.example.test\r\nAccept: */*\r\nHost: media.example.test\r\n\r\n"},
        {"no end within 32767 bytes: passed unchanged", "GET " + S + "/x HTTP/1.1\r\nHost: x\r\n" + no_end,
         "GET /x HTTP/1.1\r\nHost: x\r\n" + no_end},
        {"bytes after the head unchanged", "GET " + S + "/ HTTP/1.1\r\nHost: a\r\n\r\nHost: b\r\n\r\n" + S + big,
         "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\nHost: b\r\n\r\n" + S + big},
        {"non-UTF-8 byte in another header kept", "GET " + S + "/ HTTP/1.1\r\nX-Name: \xff\xc3(\r\nHost: a\r\n\r\n",
         "GET / HTTP/1.1\r\nX-Name: \xff\xc3(\r\nHost: media.example.test\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = talk(p->port(), c.sent);
        EXPECT_TRUE(seen.closed);
        const auto arrival = server.next();
        ASSERT_TRUE(arrival);
        EXPECT_TRUE(arrival->handshake_ok);
        EXPECT_EQ(arrival->received.size(), c.expected.size());
        EXPECT_TRUE(arrival->received == c.expected) << arrival->received.substr(0, 200);
    }
}

TEST_F(ProxyTest, RequestWithoutTheSecretIsRefusedAndNeverReachesTheServer) {
    RecordingServer server(server_cert, "answer");
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    const std::string S = secret_path(*p);
    std::string wrong = S;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string sent;
    } cases[] = {
        {"no secret", "GET /rtc?access_token=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"wrong secret", "GET " + wrong + "/rtc HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"secret one character short", "GET " + S.substr(0, S.size() - 1) + "/rtc HTTP/1.1\r\n\r\n"},
        {"secret followed by more of the segment", "GET " + S + "0/rtc HTTP/1.1\r\n\r\n"},
        {"secret only in the query", "GET /rtc?" + S.substr(1) + " HTTP/1.1\r\n\r\n"},
        {"secret without the slash", "GET " + S.substr(1) + "/rtc HTTP/1.1\r\n\r\n"},
        {"secret in a later line", "GET /rtc HTTP/1.1\r\nX: GET " + S + "/rtc HTTP/1.1\r\n\r\n"},
        {"no request target", "GET\r\n\r\n"},
        {"empty request line", "\r\n" + S + "\r\n\r\n"},
        {"request line without end", std::string(40000, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = talk(p->port(), c.sent);
        EXPECT_TRUE(seen.closed);
        // The answer may be lost to the reset of a close with unread bytes.
        EXPECT_TRUE(seen.received.empty() || seen.received == forbidden) << seen.received;
    }
    // One proper request afterwards: the only connection the server ever sees.
    const Seen seen = talk(p->port(), "GET " + S + "/rtc HTTP/1.1\r\n\r\n");
    EXPECT_EQ(seen.received, "answer");
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->received, "GET /rtc HTTP/1.1\r\n\r\n");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ProxyTest, NothingGoesUpstreamBeforeTheHeadHasArrived) {
    RecordingServer server(server_cert);
    ProxyDeadlines d;
    d.head = 300ms;
    auto p = proxy(server.port(), pin::PinList{server_pin}, d);
    ASSERT_TRUE(p);
    const std::string S = secret_path(*p);
    struct Case {
        const char* name;
        std::string sent;
        bool keep_open;
    } cases[] = {
        {"client closes before its head ends", "GET " + S + "/rtc HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
        {"silent client, closed at the head deadline", "", true},
        {"head never ends, closed at the head deadline", "GET " + S + "/rtc HTTP/1.1\r\nHost: a\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = talk(p->port(), c.sent, c.keep_open);  // the deadline is well within the 20 s receive time-out
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.received, "");
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(ProxyTest, PinnedServerCarriesFiveMegabytesEachWayAcrossAHalfClose) {
    const std::string down = pattern(5 << 20, 2);
    RecordingServer server(server_cert, down);
    auto p = proxy(server.port(), pin::PinList{other_pin, server_pin});
    ASSERT_TRUE(p);
    const std::string body = pattern(5 << 20, 1);
    const Seen seen = talk(p->port(), "GET " + secret_path(*p) + "/ HTTP/1.1\r\nHost: a\r\n\r\n" + body);
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    const std::string expected_up = "GET / HTTP/1.1\r\nHost: media.example.test\r\n\r\n" + body;
    EXPECT_EQ(arrival->received.size(), expected_up.size());
    EXPECT_EQ(digest(arrival->received), digest(expected_up));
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
        RecordingServer server(server_cert, "answer");
        auto p = proxy(server.port(), c.pins);
        ASSERT_TRUE(p);
        const Seen seen = talk(p->port(), "GET " + secret_path(*p) + "/ HTTP/1.1\r\nHost: a\r\n\r\n", true);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(seen.received, "");
        const auto arrival = server.next();
        ASSERT_TRUE(arrival);
        EXPECT_FALSE(arrival->handshake_ok);
        EXPECT_EQ(arrival->received, "");
    }
}

TEST_F(ProxyTest, ClosedListenerRefusesAndEndsItsOpenTunnels) {
    RecordingServer server(server_cert, "answer", "hello");
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    const std::uint16_t port = p->port();

    // A tunnel that is up: the server's greeting came through it.
    asio::io_context io;
    tcp::socket open = connect_to(io, port);
    asio::write(open, asio::buffer("GET " + secret_path(*p) + "/rtc HTTP/1.1\r\nHost: a\r\n\r\n"));
    std::string greeting(5, '\0');
    asio::read(open, asio::buffer(greeting));
    EXPECT_EQ(greeting, "hello");

    p->close();
    tcp::socket late(io);
    error_code ec;
    late.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    EXPECT_EQ(ec, asio::error::connection_refused);

    // The tunnel ends without the client ending it (it would wait for "answer" otherwise).
    const Seen seen = read_to_end(open);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received, "");
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->received, "GET /rtc HTTP/1.1\r\nHost: media.example.test\r\n\r\n");
}

TEST_F(ProxyTest, ConnectionsBeyondTheCapAreClosedAtOnceUntilOneEnds) {
    RecordingServer server(server_cert, "answer");
    ProxyDeadlines d;
    d.head = 10min;  // the held connections stay while the test runs
    auto p = proxy(server.port(), pin::PinList{server_pin}, d);
    ASSERT_TRUE(p);
    const std::string S = secret_path(*p);
    const std::string request = "GET " + S + "/rtc HTTP/1.1\r\nHost: a\r\n\r\n";

    // The cap's worth of connections, each inside its head.
    asio::io_context io;
    std::vector<tcp::socket> held;
    for (std::size_t i = 0; i < max_open_connections; ++i) {
        held.push_back(connect_to(io, p->port()));
        asio::write(held.back(), asio::buffer("GET " + S + "/rtc HTTP/1.1\r\n"));
    }
    // Each takes its place once the proxy has read its request line.
    for (int i = 0; i < 1500 && p->open_connections() < max_open_connections; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(p->open_connections(), max_open_connections);
    // Accepted after them: closed as soon as its request line has shown the secret, though its
    // head is whole and the client waits.
    const Seen beyond = talk(p->port(), request, true);
    EXPECT_TRUE(beyond.closed);
    EXPECT_EQ(beyond.received, "");
    EXPECT_EQ(server.connections(), 0);

    // Once one of them ends, its place serves a new connection.
    held.front().close();
    Seen served;
    for (int i = 0; i < 1500 && served.received.empty(); ++i) {
        served = talk(p->port(), request);
        if (served.received.empty()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(served.received, "answer");
    const auto arrival = server.next();
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->received, "GET /rtc HTTP/1.1\r\nHost: media.example.test\r\n\r\n");
}

TEST_F(ProxyTest, SilentConnectionsHeldAndRenewedLeaveTheMediaClientItsPlaces) {
    RecordingServer server(server_cert, "answer");
    ProxyDeadlines d;
    d.head = 10min;  // only the request line's own deadline ends a silent connection
    d.request_line = 200ms;
    auto p = proxy(server.port(), pin::PinList{server_pin}, d);
    ASSERT_TRUE(p);
    const std::string request = "GET " + secret_path(*p) + "/rtc HTTP/1.1\r\nHost: a\r\n\r\n";

    // As many silent connections as the share has places, all accepted before the client's.
    SilentCrowd crowd(p->port(), max_open_connections);
    ASSERT_EQ(talk(p->port(), request).received, "answer");

    // The proxy ends each at the request line's deadline and the crowd comes back; the media
    // client resumes all the same.
    for (int i = 0; i < 1500 && crowd.renewed() < max_open_connections; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(crowd.renewed(), max_open_connections);
    EXPECT_EQ(talk(p->port(), request).received, "answer");
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(ProxyTest, TooManyWaitingConnectionsEndTheOldestAndTheClientIsStillCarried) {
    RecordingServer server(server_cert, "answer");
    ProxyDeadlines d;
    d.head = 10min;  // no deadline ends a silent connection while the test runs
    d.request_line = 10min;
    auto p = proxy(server.port(), pin::PinList{server_pin}, d);
    ASSERT_TRUE(p);

    constexpr std::size_t beyond = 3;
    asio::io_context io;
    std::vector<tcp::socket> silent;
    for (std::size_t i = 0; i < max_waiting_connections + beyond; ++i) silent.push_back(connect_to(io, p->port()));
    // The client's connection, the newest, ends one more of the oldest.
    ASSERT_EQ(talk(p->port(), "GET " + secret_path(*p) + "/rtc HTTP/1.1\r\n\r\n").received, "answer");

    for (std::size_t i = 0; i < silent.size(); ++i) {
        SCOPED_TRACE(i);
        if (i <= beyond) {
            const Seen seen = read_to_end(silent[i]);
            EXPECT_TRUE(seen.closed);
            EXPECT_EQ(seen.received, "");
        } else {
            pollfd still_open{silent[i].native_handle(), POLLIN, 0};
            EXPECT_EQ(::poll(&still_open, 1, 0), 0);
        }
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ProxyTest, AcceptLoopOutlivesRunningOutOfDescriptors) {
    RecordingServer server(server_cert, "answer");
    auto p = proxy(server.port(), pin::PinList{server_pin});
    ASSERT_TRUE(p);
    asio::io_context io;
    tcp::socket client(io);
    client.open(tcp::v4());  // its descriptor exists before the limit drops

    // The limit drops to the lowest free descriptor: the proxy's next accept finds none.
    rlimit normal{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &normal), 0);
    const int lowest = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit low = normal;
    low.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    error_code ec;
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p->port()), ec);
    bool refused = false;
    for (int i = 0; i < 3000 && !refused && !ec; ++i) {
        refused = p->refused_accepts() > 0;
        if (!refused) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &normal), 0);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(refused);

    // With descriptors back, the same waiting connection is served.
    set_timeout(client.native_handle(), 20s);
    asio::write(client, asio::buffer("GET " + secret_path(*p) + "/rtc HTTP/1.1\r\n\r\n"), ec);
    client.shutdown(tcp::socket::shutdown_send, ec);
    const Seen seen = read_to_end(client);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.received, "answer");
}

}  // namespace
}  // namespace quorl::share_proxy
