// The game-state listener over real sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "games/gsi_listener.h"
#include "games_fixture.h"
#include "thread_names.h"

namespace quorl::games {
namespace {

using namespace std::chrono_literals;
using testing::FakeGames;

// The token the fixture stores in the settings. It is 32 bytes long, and posts carry it, or a
// variant of it, in auth.token.
const std::string kToken = "0123456789abcdef0123456789abcdef";
// These are the three exact answers the listener writes: acceptance, the refusal sent before any
// body is read, and the refusal sent after the body. The tests pin their byte lengths at 38, 64
// and 45.
const std::string k200(kGsiAccepted), k403Early(kGsiRefusedEarly), k403(kGsiRefused);

// A test client: sends bytes, reads what comes back until the server closes (or 5 s pass).
class Client {
public:
    // Connects at once. A failed connect is only recorded, so a test sees it through connected().
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{5, 0};
        // A 5 s receive time-out keeps a read from hanging when the server neither answers nor
        // closes.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    // Half-closes the connection: the server sees the end of the stream while this side can still
    // read the answer.
    void end_sending() { ::shutdown(fd_, SHUT_WR); }
    bool connected() const { return connected_; }

    void send(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
            // SIGPIPE and ending the test process.
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may close before it read everything
            off += static_cast<std::size_t>(n);
        }
    }
    // Everything until the server closes; `closed` tells whether it did within 5 s.
    std::string read_to_end(bool* closed = nullptr) {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // recv returns 0 on an orderly close, and -1 with ECONNRESET when the server dropped
            // unread data. A time-out returns -1 with another errno and leaves closed false.
            if (closed) *closed = n == 0 || errno == ECONNRESET;
            return out;
        }
    }
    // Exactly n bytes (or fewer when the server closes first).
    std::string read_n(std::size_t n) {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            // Never asks for more than is still missing, so bytes of a later answer on a
            // keep-alive connection stay unread.
            ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// For example, body_with("t", R"(,"x":1)") gives {"auth":{"token":"t"},"x":1}. The extra part must
// begin with a comma, and the token is inserted without JSON escaping.
std::string body_with(const std::string& token, const std::string& extra = "") {
    return R"({"auth":{"token":")" + token + R"("})" + extra + "}";
}

// Each extra header must end in CRLF. The extra headers come before Content-Length, which always
// equals the body's byte size.
std::string post(const std::string& body, const std::string& headers = "") {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:47650\r\nContent-Type: application/json\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A listener on a free loopback port, served on a thread of the test.
class Listener : public ::testing::Test {
protected:
    // Runs before each test. It turns the integration on with kToken and installs the sending end
    // of a fresh wake channel in the cells, keeping the receiving end so that wakes() can count.
    void SetUp() override {
        GamesSettings s;
        s.dota_gsi = true;
        s.gsi_token = kToken;
        g.set_settings(s);
        auto channel = make_wake_channel();
        g.cells().games_wake.set(std::move(channel.first));
        wakes_.emplace(std::move(channel.second));
    }
    void start() {
        // Port 0 lets the system pick a free loopback port, which is read back through port().
        auto l = net::TcpListener::bind("127.0.0.1", 0, 128);
        ASSERT_TRUE(l) << l.error();
        listener_.emplace(std::move(l).value());
        // The listener is served on its own thread with that thread's stop token. Tests that never
        // call start() leave thread_ unjoinable.
        thread_ = std::jthread([this](std::stop_token stop) { serve_gsi_listener(*g.ctx, *listener_, stop); });
    }
    void TearDown() override {
        // Only a started listener is stopped. Both the stop request and the listener shutdown come
        // before join, which waits for serve_gsi_listener to return.
        if (thread_.joinable()) {
            thread_.request_stop();
            listener_->shut_down();
            thread_.join();
        }
    }
    std::uint16_t port() const { return listener_->port(); }
    // Drains the channel, so each call counts only the wakes since the previous call.
    int wakes() {
        int n = 0;
        while (wakes_->try_take()) ++n;
        return n;
    }
    std::optional<GsiSnapshot> snapshot() {
        // Reads the stored snapshot under the same mutex that guards the shared state.
        std::lock_guard l(g.cells().mu);
        return g.cells().state.gsi;
    }
    // One connection, one exchange, the whole answer.
    std::string exchange(const std::string& bytes, bool* closed = nullptr) {
        // Opens a fresh connection for each call. The answer ends when the server closes, or after
        // the client's 5 s time-out.
        Client c(port());
        EXPECT_TRUE(c.connected());
        c.send(bytes);
        return c.read_to_end(closed);
    }

    FakeGames g;
    std::optional<WakeReceiver> wakes_;
    std::optional<net::TcpListener> listener_;
    std::jthread thread_;
};

// The answer is read by its exact length because the connection stays open without Connection:
// close. The stored numbers show the clamping: 1500 kills become 999, and the fractional deaths
// and the string assists become 0.
TEST_F(Listener, AcceptedPostIsStoredAndAnsweredExactly) {
    start();
    Client c(port());
    c.send(post(body_with(kToken, R"(,"map":{"clock_time":-45,"game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},)"
                                  R"("hero":{"name":"npc_dota_hero_antimage"},"player":{"kills":1500,"deaths":2.5,"assists":"7"})")));
    EXPECT_EQ(c.read_n(k200.size()), k200);
    EXPECT_EQ(k200.size(), 38u);
    auto s = snapshot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->clock_time, -45);
    EXPECT_EQ(s->hero, "npc_dota_hero_antimage");
    EXPECT_EQ(s->kills, 999);
    EXPECT_EQ(s->deaths, 0);
    EXPECT_EQ(s->assists, 0);
    EXPECT_EQ(wakes(), 1);
}

TEST_F(Listener, RefusalsBeforeTheBody) {
    start();
    EXPECT_EQ(k403Early.size(), 64u);
    struct Case {
        const char* what;
        std::string request;
    };
    const std::string body = body_with(kToken);
    // Each request is refused before any body is read. The causes are: a method that is not
    // exactly "POST"; a request line without target and version; any Origin header, even empty and
    // in lower case; a length one byte over kGsiMaxBody; and lengths that are negative, a lone
    // sign, empty, or one more than the largest 64-bit unsigned value. In the last case the second
    // Content-Length, which cannot be parsed, is the one used.
    const std::vector<Case> cases = {
        {"GET", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"},
        {"lower-case post", "post / HTTP/1.1\r\n\r\n"},
        {"short line", "POST\r\n\r\n"},
        {"Origin", "POST / HTTP/1.1\r\norigin:\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"too long", "POST / HTTP/1.1\r\nContent-Length: 262145\r\n\r\n"},
        {"negative", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
        {"lone plus", "POST / HTTP/1.1\r\nContent-Length: +\r\n\r\n"},
        {"empty", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n"},
        {"overflow", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"},
        {"last counts", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: x\r\n\r\n{}"},
    };
    for (const auto& c : cases) {
        bool closed = false;
        // Each refusal is followed by a close, which read_to_end reports.
        EXPECT_EQ(exchange(c.request, &closed), k403Early) << c.what;
        EXPECT_TRUE(closed) << c.what;
    }
    // None of the refused requests reached the stored state.
    EXPECT_FALSE(snapshot());
}

TEST_F(Listener, LengthLimitsAndForms) {
    start();
    // Exactly 262144 bytes of body are read (JSON padded with blanks).
    std::string big = body_with(kToken);
    // Pads with spaces to exactly kGsiMaxBody bytes, the largest accepted length; one byte more is
    // refused in RefusalsBeforeTheBody.
    big.append(kGsiMaxBody - big.size(), ' ');
    // Connection: close lets exchange end on the server's close instead of waiting out the 5 s
    // time-out. The header value is matched without regard to case, as the CLOSE below shows.
    EXPECT_EQ(exchange(post(big, "Connection: close\r\n")), k200);
    // "+12"-style lengths mean the number.
    const std::string body = body_with(kToken);
    EXPECT_EQ(exchange("POST / HTTP/1.1\r\nContent-Length: +" + std::to_string(body.size()) +
                       "\r\nConnection: CLOSE\r\n\r\n" + body),
              k200);
    // No Content-Length: an empty body, which is no JSON.
    EXPECT_EQ(exchange("POST / HTTP/1.1\r\n\r\n"), k403);
    // A later valid header wins over an earlier bad one.
    EXPECT_EQ(exchange("POST / HTTP/1.1\r\ncontent-length: x\r\nCONTENT-LENGTH : " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body),
              k200);
}

TEST_F(Listener, RefusalsAfterTheBody) {
    start();
    EXPECT_EQ(k403.size(), 45u);
    // These requests pass the header checks and are refused only after the body is parsed. The
    // causes are: invalid or trailing JSON, a token that differs in one byte or in length, auth or
    // token of the wrong type, no auth, and invalid UTF-8.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"bad JSON", post("{\"auth\":")},
        {"trailing text", post(body_with(kToken) + " x")},
        {"wrong token", post(body_with("0123456789abcdef0123456789abcdeX"))},
        {"shorter token", post(body_with(kToken.substr(1)))},
        {"token not a string", post(R"({"auth":{"token":5}})")},
        {"auth not an object", post(R"({"auth":"x"})")},
        {"no auth", post("{}")},
        {"bad UTF-8 in the body", post("{\"auth\":{\"token\":\"\xff\"}}")},
    };
    for (const auto& [what, request] : cases) {
        bool closed = false;
        EXPECT_EQ(exchange(request, &closed), k403) << what;
        EXPECT_TRUE(closed) << what;
    }
    // Refused posts neither store a snapshot nor wake detection.
    EXPECT_FALSE(snapshot());
    EXPECT_EQ(wakes(), 0);
}

TEST_F(Listener, ShortStoredTokenOrIntegrationOffRefusesEveryPost) {
    start();
    // Settings changed after start() take effect for the next request. A 15-byte stored token
    // refuses even a post that carries it. With the integration off, both the correct token and an
    // empty one are refused.
    GamesSettings s;
    s.dota_gsi = true;
    s.gsi_token = "0123456789abcde";  // 15 bytes
    g.set_settings(s);
    EXPECT_EQ(exchange(post(body_with(s.gsi_token))), k403);
    s.gsi_token = kToken;
    s.dota_gsi = false;
    g.set_settings(s);
    EXPECT_EQ(exchange(post(body_with(kToken))), k403);
    EXPECT_EQ(exchange(post(body_with(""))), k403);
}

TEST_F(Listener, ClosesWithoutAnswerOnBadHeadsAndShortBodies) {
    start();
    std::string many_headers = "POST / HTTP/1.1\r\n";
    while (many_headers.size() < 16385) many_headers += "X-A: b\r\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"oversize header", "POST / HTTP/1.1\r\nX-Pad: " + std::string(16384, 'a') + "\r\n\r\n"},
        {"oversize request line", "POST /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n"},
        {"many headers", many_headers + "\r\n"},
        {"bad UTF-8 request line", "POST /\xff HTTP/1.1\r\n\r\n"},
        {"bad UTF-8 header", "POST / HTTP/1.1\r\nX: \xc0\xaf\r\n\r\n"},
        // The client stops sending (end of its stream) before the request is whole.
        {"short body", "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n{}"},
        {"no end of headers", "POST / HTTP/1.1\r\nContent-Length: 2\r\n"},
        {"nothing", ""},
    };
    for (const auto& [what, request] : cases) {
        Client c(port());
        // end_sending half-closes the connection, so incomplete requests end with end of stream
        // rather than a wait.
        c.send(request);
        c.end_sending();
        bool closed = false;
        // Each case gets no bytes back, followed by a close.
        EXPECT_EQ(c.read_to_end(&closed), "") << what;
        EXPECT_TRUE(closed) << what;
    }
    // The listener still serves the next client.
    EXPECT_EQ(exchange(post(body_with(kToken), "Connection: close\r\n")), k200);
}

TEST_F(Listener, KeepAliveServesSixtyFourRequests) {
    start();
    std::string all;
    // Sends 65 posts pipelined on one connection. Only 64 answers arrive; the 65th post is not
    // answered and the server closes.
    for (int i = 0; i < 65; ++i) all += post(body_with(kToken));
    bool closed = false;
    std::string got = exchange(all, &closed);
    std::string want;
    for (int i = 0; i < 64; ++i) want += k200;
    EXPECT_EQ(got, want);
    EXPECT_TRUE(closed);
    EXPECT_EQ(wakes(), 1);  // a stream of posts wakes detection once
}

TEST_F(Listener, WakesAtMostOncePerInterval) {
    start();
    // Two posts in a row are both stored, as the second's kills show, but only the first wakes
    // detection.
    EXPECT_EQ(exchange(post(body_with(kToken), "Connection: close\r\n")), k200);
    EXPECT_EQ(exchange(post(body_with(kToken, R"(,"player":{"kills":4})"), "Connection: close\r\n")), k200);
    EXPECT_EQ(wakes(), 1);
    EXPECT_EQ(snapshot()->kills, 4);  // both stored
    {
        // Moving the recorded time of the last wake 16 s into the past, under its own mutex, makes
        // the interval count as elapsed, so the third post wakes again. The count is 1 because
        // wakes() already drained the earlier wake.
        std::lock_guard l(g.cells().last_wake_mu);
        *g.cells().gsi_last_wake -= 16s;
    }
    EXPECT_EQ(exchange(post(body_with(kToken), "Connection: close\r\n")), k200);
    EXPECT_EQ(wakes(), 1);
}

TEST_F(Listener, DeadlineEndsTheConnection) {
    // Sets a 400 ms deadline before start(), so the served context uses it. Each case below waits
    // 500 ms to pass it.
    g.ctx->gsi.deadline = 400ms;
    start();
    {
        // Between keep-alive requests: the check before the next request line closes.
        Client c(port());
        c.send(post(body_with(kToken)));
        EXPECT_EQ(c.read_n(k200.size()), k200);
        std::this_thread::sleep_for(500ms);
        c.send(post(body_with(kToken)));
        bool closed = false;
        // The second request gets no answer at all.
        EXPECT_EQ(c.read_to_end(&closed), "");
        EXPECT_TRUE(closed);
    }
    {
        // After a header line: no answer even though the request completes.
        Client c(port());
        c.send("POST / HTTP/1.1\r\nX-A: 1\r\n");
        std::this_thread::sleep_for(500ms);
        c.send("\r\n");
        bool closed = false;
        EXPECT_EQ(c.read_to_end(&closed), "");
        EXPECT_TRUE(closed);
    }
    {
        // A client that sends nothing is dropped at the deadline, not after the 5-second time-out.
        Client c(port());
        const auto t0 = std::chrono::steady_clock::now();
        bool closed = false;
        EXPECT_EQ(c.read_to_end(&closed), "");
        EXPECT_TRUE(closed);
        // The close came well under the client's 5 s time-out, so it came from the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    }
}

TEST_F(Listener, PortAlreadyTaken) {
    auto taken = net::TcpListener::bind("127.0.0.1", 0, 16);
    ASSERT_TRUE(taken);
    static FakeGames* g2 = new FakeGames;  // the listener thread may outlive the test
    // Points this second context at the port that `taken` still holds, so the bind fails.
    g2->ctx->gsi.port = taken->port();
    ::testing::internal::CaptureStderr();
    start_gsi_listener(*g2->ctx);
    // Polls for up to 5 s (500 × 10 ms) until gsi_started drops back to false after the failed
    // bind.
    for (int i = 0; i < 500 && g2->cells().gsi_started; ++i) std::this_thread::sleep_for(10ms);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g2->cells().gsi_started);
    EXPECT_FALSE(g2->cells().gsi_bound);
    // The error goes to stderr as one line naming the port and the system's error text.
    EXPECT_EQ(err, "Dota GSI: порт " + std::to_string(taken->port()) + " занят: Address already in use\n");
}

TEST_F(Listener, StartedListenerBindsOnceAndServes) {
    std::uint16_t free_port;
    {
        // Binding port 0 and closing the probe at the end of its scope yields a port that was free
        // a moment earlier.
        auto probe = net::TcpListener::bind("127.0.0.1", 0, 1);
        ASSERT_TRUE(probe);
        free_port = probe->port();
    }
    static FakeGames* g3 = new FakeGames;
    GamesSettings s;
    s.dota_gsi = true;
    s.gsi_token = kToken;
    g3->set_settings(s);
    g3->ctx->gsi.port = free_port;
    start_gsi_listener(*g3->ctx);
    start_gsi_listener(*g3->ctx);  // already started: nothing
    // Polls for up to 5 s for the bind, then checks the serving thread's system name and serves
    // one post on that port.
    for (int i = 0; i < 500 && !g3->cells().gsi_bound; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(g3->cells().gsi_bound);
    EXPECT_TRUE(testing::has_thread_named("quorl-dota-gsi"));
    Client c(free_port);
    c.send(post(body_with(kToken), "Connection: close\r\n"));
    EXPECT_EQ(c.read_to_end(), k200);
}

TEST(LoopbackPeer, OnlyLocalAddresses) {
    net::IpAddress v4;
    v4.bytes = {127, 8, 9, 1};
    EXPECT_TRUE(is_loopback_peer(v4));
    v4.bytes = {10, 0, 0, 1};
    EXPECT_FALSE(is_loopback_peer(v4));
    net::IpAddress v6;
    v6.family = net::IpAddress::Family::v6;
    v6.bytes[15] = 1;
    EXPECT_TRUE(is_loopback_peer(v6));
    v6.bytes[0] = 0xfe;
    EXPECT_FALSE(is_loopback_peer(v6));
}

}  // namespace
}  // namespace quorl::games
