// The probe against real TLS servers on loopback (probe_peer.py).
#include <gtest/gtest.h>

#include <cstdlib>

#include "connect/pin/der.h"
#include "connect/pin/pins.h"
#include "connect/pin/server_probe.h"
#include "connect/pin/tests/probe_peer.h"
#include "platform/tls/testing/test_pki.h"
#include "test_support/file_text.h"

namespace quorl::pin {
namespace {

using testing::PeerOptions;
using testing::ProbePeer;
using tls::testing::KeyKind;
using tls::testing::server_spec;
using tls::testing::TestPki;

class ServerProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki = new TestPki();
        cert = new tls::testing::CertFiles(pki->self_signed(
            "server", KeyKind::ec, server_spec("localhost", {"DNS:localhost", "IP:127.0.0.1", "IP:::1"})));
        pin = new std::string(*pin_of_cert(pki->der(cert->cert)));
    }
    static void TearDownTestSuite() {
        delete pin;
        delete cert;
        delete pki;
    }
    // The list puts a non-matching pin first and a space before the real one, so a match needs the
    // entries trimmed and the whole list searched.
    void SetUp() override { ::setenv(kTestPinsVar, ("other-pin=, " + *pin).c_str(), 1); }
    void TearDown() override { ::unsetenv(kTestPinsVar); }

    // A failed start is recorded here but still returns null, so each caller asserts on the result
    // before using it.
    std::unique_ptr<ProbePeer> peer(const std::string& mode, const std::string& bind = "127.0.0.1",
                                    const std::string& record = "") {
        PeerOptions o;
        o.cert = cert->cert;
        o.key = cert->key;
        o.mode = mode;
        o.bind = bind;
        o.record = record;
        auto p = ProbePeer::start(o);
        EXPECT_TRUE(p) << "probe peer did not start";
        return p;
    }
    static std::string local(const ProbePeer& p) { return "https://127.0.0.1:" + std::to_string(p.port()); }

    static TestPki* pki;
    static tls::testing::CertFiles* cert;
    static std::string* pin;
};

TestPki* ServerProbe::pki = nullptr;
tls::testing::CertFiles* ServerProbe::cert = nullptr;
std::string* ServerProbe::pin = nullptr;

TEST_F(ServerProbe, PinnedServerAnsweringLikeTheApiIsOkAndGetsTheExactRequest) {
    const std::string record = pki->path("request-1");
    auto p = peer("api", "127.0.0.1", record);
    ASSERT_TRUE(p);
    // true is the pin flag. The path in the URL is dropped: the recorded request always asks for
    // /api/me, with Host set to the URL's authority.
    auto r = run_server_probe(local(*p) + "/ignored/path", true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->pin, *pin);
    EXPECT_TRUE(r->trusted);
    EXPECT_TRUE(r->api);
    EXPECT_EQ(test_support::read_text(record), "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p->port()) +
                                     "\r\nConnection: close\r\nUser-Agent: QuorlDesktop\r\n\r\n");

    // The second peer, named for a clean close, must still be recognised as the API.
    auto clean_close = peer("api-notify");
    ASSERT_TRUE(clean_close);
    auto r2 = run_server_probe(local(*clean_close), true);
    ASSERT_TRUE(r2) << r2.error();
    EXPECT_TRUE(r2->api);
}

TEST_F(ServerProbe, HostLineKeepsTheAuthorityAsWritten) {
    struct Case {
        std::string bind, url_host, port_prefix;
    };
    // The cases write the authority three ways: a bracketed IPv6 literal, a host name, and a port
    // with a leading plus sign. The Host line must repeat each one unchanged.
    const Case cases[] = {{"::1", "[::1]", ""}, {"127.0.0.1", "localhost", ""}, {"127.0.0.1", "127.0.0.1", "+"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string record = pki->path("request-host-" + std::to_string(n++));
        auto p = peer("api", c.bind, record);
        ASSERT_TRUE(p);
        const std::string authority = c.url_host + ":" + c.port_prefix + std::to_string(p->port());
        auto r = run_server_probe("https://" + authority + "/x", true);
        ASSERT_TRUE(r) << authority << ": " << r.error();
        EXPECT_TRUE(r->api) << authority;
        EXPECT_NE(test_support::read_text(record).find("\r\nHost: " + authority + "\r\n"), std::string::npos) << authority;
    }
}

TEST_F(ServerProbe, UntrustedKeysStillReportTheirPin) {
    auto p = peer("api");
    ASSERT_TRUE(p);
    // Pinned endpoint, key not in the list (and an empty list).
    for (const char* pins : {"some-other-pin", ""}) {
        ::setenv(kTestPinsVar, pins, 1);
        // Neither a foreign pin nor an empty list trusts the key, and the untrusted server is not
        // reported as the API, yet its pin is still read from its certificate.
        auto r = run_server_probe(local(*p), true);
        ASSERT_TRUE(r) << r.error();
        EXPECT_FALSE(r->trusted) << pins;
        EXPECT_FALSE(r->api) << pins;
        EXPECT_EQ(r->pin, *pin);
    }
    // Endpoint without the pin flag: the self-signed chain is refused by the root verifier, and
    // that refusal is a result, not an error.
    auto r = run_server_probe(local(*p), false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->trusted);
    EXPECT_FALSE(r->api);
    EXPECT_EQ(r->pin, *pin);
}

TEST_F(ServerProbe, RepliesThatAreNotTheApi) {
    struct Case {
        const char* mode;
        bool api;
    };
    // Every peer serves the pinned key, so all of them are trusted; only the big-api reply passes
    // the API check.
    for (const Case c : {Case{"ok200", false}, Case{"noerror", false}, Case{"big-cut", false}, Case{"big-api", true}}) {
        auto p = peer(c.mode);
        ASSERT_TRUE(p);
        auto r = run_server_probe(local(*p), true);
        ASSERT_TRUE(r) << c.mode << ": " << r.error();
        EXPECT_TRUE(r->trusted) << c.mode;
        EXPECT_EQ(r->api, c.api) << c.mode;
    }
}

TEST_F(ServerProbe, ServerThatNeverRepliesIsNotTheApi) {
    auto p = peer("silent");
    ASSERT_TRUE(p);
    auto r = run_server_probe(local(*p), true);  // ends after the receive time-out
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->trusted);
    EXPECT_FALSE(r->api);
    // Latency includes the wait for the receive time-out, so here it is at least 4 seconds.
    EXPECT_GE(r->latency_ms, 4000u);
}

TEST_F(ServerProbe, ErrorsBeforeAnyCertificate) {
    // Nothing listens on this port, so the connect fails and the error starts with a fixed prefix.
    auto closed = run_server_probe("https://127.0.0.1:" + std::to_string(testing::closed_port()), true);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().rfind("Сервер недоступен: ", 0), 0u) << closed.error();

    auto tcp_only = peer("tcp-silent");
    ASSERT_TRUE(tcp_only);
    // The tcp-silent peer delivers no certificate, so the probe ends in an error instead of a
    // result.
    auto silent = run_server_probe(local(*tcp_only), true);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "Сервер не прислал сертификат");

    // "127.1" resolves without any lookup but is neither a dotted address nor a DNS name.
    auto p = peer("api");
    ASSERT_TRUE(p);
    auto bad_name = run_server_probe("https://127.1:" + std::to_string(p->port()), true);
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error(), "Неверное имя сервера");

    // Each URL fails in parsing before any connection. "https:" lacks the scheme prefix, an empty
    // port and 65536 are bad ports, and "[::1]" is split at its last colon into an invalid port.
    for (const char* url : {"https:", "https://127.0.0.1:", "https://127.0.0.1:65536", "https://[::1]"}) {
        auto r = run_server_probe(url, true);
        ASSERT_FALSE(r) << url;
        EXPECT_TRUE(r.error() == "Адрес должен начинаться с https://" || r.error() == "Неверный порт") << r.error();
    }
}

}  // namespace
}  // namespace quorl::pin
