// The three verifiers in real TLS handshakes against openssl s_server on 127.0.0.1.
#include <gtest/gtest.h>

#include "connect/pin/capture.h"
#include "connect/pin/der.h"
#include "connect/pin/pinned.h"
#include "connect/pin/root_verifier.h"
#include "platform/tls/blocking_tls.h"
#include "platform/tls/testing/openssl_server.h"
#include "platform/tls/testing/test_pki.h"

namespace quorl::pin {
namespace {

using namespace std::chrono_literals;
using tls::testing::CertFiles;
using tls::testing::KeyKind;
using tls::testing::OpensslServer;
using tls::testing::TestPki;

// An anchor table entry for a test root, laid out like the built-in ones.
TrustAnchor anchor_of(ByteView cert) {
    // Walks the TBS part: it skips the optional [0] version element, then the serial number,
    // signature algorithm, issuer and validity, to reach the subject. Header lookups are
    // dereferenced unchecked, so the input must be a well-formed certificate.
    const auto outer = der_header(cert, 0);
    const auto tbs = der_header(cert, outer->content_start);
    std::size_t pos = tbs->content_start;
    if (cert[pos] == 0xa0) pos = der_header(cert, pos)->content_start + der_header(cert, pos)->content_length;
    for (int i = 0; i < 4; ++i) pos = der_header(cert, pos)->content_start + der_header(cert, pos)->content_length;
    const auto subject = der_header(cert, pos);
    // The subject view spans both its header and its content, and the name constraints stay empty.
    return {cert.subspan(pos, subject->content_start + subject->content_length - pos), *spki_of_cert(cert), {}, cert};
}

class VerifierHandshakeTest : public ::testing::Test {
protected:
    // Creates three self-signed server certificates, one RSA and expired, plus a root, an
    // intermediate it issued, and a localhost leaf issued by that intermediate. Only the root
    // becomes an anchor.
    void SetUp() override {
        pinned = pki.self_signed("pinned", KeyKind::ec, tls::testing::server_spec("pinned.test", {"DNS:pinned.test"}));
        expired = pki.self_signed("expired", KeyKind::rsa, tls::testing::server_spec("expired.test", {}, -1));
        other = pki.self_signed("other", KeyKind::ec, tls::testing::server_spec("localhost", {"DNS:localhost"}));
        root = pki.self_signed("root", KeyKind::ec, tls::testing::ca_spec("Quorl Test Root"));
        inter = pki.issued("inter", KeyKind::ec, tls::testing::ca_spec("Quorl Test Intermediate"), root);
        leaf = pki.issued("leaf", KeyKind::ec, tls::testing::server_spec("localhost", {"DNS:localhost", "IP:127.0.0.1"}), inter);
        root_der = pki.der(root.cert);
        anchors = {anchor_of(root_der)};
    }

    // Serves `cert` (with `chain` as intermediates) for the rest of the test.
    std::uint16_t serve(const CertFiles& cert, const std::string& chain = "") {
        // Each server writes its own log, named by its index. A failed start is recorded and
        // returns 0, which the tests check before connecting, and a started server lives in
        // servers until the fixture is destroyed.
        auto s = OpensslServer::start({cert.cert, cert.key, chain, {}}, pki.path("server" + std::to_string(servers.size()) + ".log"));
        EXPECT_TRUE(s) << s.error();
        if (!s) return 0;
        servers.push_back(std::move(*s));
        return servers.back()->port();
    }

    // One handshake from a client configuration with `verifier` towards `name`.
    static Status handshake(tls::VerifierRef verifier, std::uint16_t port, const std::string& name) {
        auto config = tls::make_client_config(std::move(verifier));
        if (!config) return std::move(config).take_error();
        // Connect and receive time-outs of 5 seconds keep a stalled server from hanging the test.
        // The first failing step's error becomes the result.
        auto fd = tls::tcp_connect("127.0.0.1", port, 5s);
        if (!fd) return std::move(fd).take_error();
        if (auto st = tls::set_receive_timeout(fd->get(), 5s); !st) return st;
        auto client = tls::BlockingTlsClient::start(*config, std::move(*fd), *tls::parse_server_name(name));
        if (!client) return std::move(client).take_error();
        return client->handshake();
    }

    std::string pin_of(const CertFiles& c) { return *pin_of_cert(pki.der(c.cert)); }

    TestPki pki;
    CertFiles pinned, expired, other, root, inter, leaf;
    Bytes root_der;
    std::vector<TrustAnchor> anchors;
    std::vector<std::unique_ptr<OpensslServer>> servers;
};

TEST_F(VerifierHandshakeTest, PinnedAcceptsOnlyPinnedKeysWhateverTheCertificate) {
    const std::uint16_t pinned_port = serve(pinned), expired_port = serve(expired), other_port = serve(other);
    ASSERT_TRUE(pinned_port && expired_port && other_port);
    // A non-matching first entry does not hide the pins after it.
    auto verifier = std::make_shared<Pinned>(PinList{"not-a-pin", pin_of(pinned), pin_of(expired)});

    // Self-signed, expired, and named for another host: the key alone decides.
    EXPECT_TRUE(handshake(verifier, pinned_port, "localhost"));
    // The expired certificate is named expired.test and has no SAN, yet it passes when addressed
    // as 127.0.0.1.
    EXPECT_TRUE(handshake(verifier, expired_port, "127.0.0.1"));

    const std::string mismatch(kPinMismatchText);
    EXPECT_EQ(handshake(verifier, other_port, "localhost").error(), mismatch);
    EXPECT_EQ(handshake(std::make_shared<Pinned>(PinList{}), pinned_port, "localhost").error(), mismatch);
    // Pins are compared as texts: a pin that differs only in letter case does not match.
    std::string lowered = pin_of(pinned);
    for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Guards that the pin contains letters, so lower-casing really changes it.
    ASSERT_NE(lowered, pin_of(pinned));
    EXPECT_EQ(handshake(std::make_shared<Pinned>(PinList{lowered}), pinned_port, "localhost").error(), mismatch);
}

TEST_F(VerifierHandshakeTest, CaptureRecordsTheCertificateEvenWhenRefused) {
    const std::uint16_t self_port = serve(other), chain_port = serve(leaf, inter.cert);
    ASSERT_TRUE(self_port && chain_port);
    const tls::VerifierRef test_roots = build_root_verifier(anchors);

    // With no inner verifier, the self-signed certificate is accepted and recorded without a
    // refusal.
    auto open = std::make_shared<Capture>(nullptr);
    EXPECT_TRUE(handshake(open, self_port, "localhost"));
    EXPECT_EQ(open->cert(), pki.der(other.cert));
    EXPECT_FALSE(open->rejected());

    auto refused = std::make_shared<Capture>(test_roots);
    const auto st = handshake(refused, self_port, "localhost");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().starts_with("invalid peer certificate: ")) << st.error();
    // take_cert moves the recorded certificate out and leaves cert() empty, while the refusal flag
    // stays set.
    EXPECT_EQ(refused->take_cert(), pki.der(other.cert));
    EXPECT_FALSE(refused->cert());  // taken out
    EXPECT_TRUE(refused->rejected());

    auto accepted = std::make_shared<Capture>(test_roots);
    EXPECT_TRUE(handshake(accepted, chain_port, "localhost"));
    // The record holds the leaf, not the intermediate sent with it.
    EXPECT_EQ(accepted->cert(), pki.der(leaf.cert));
    EXPECT_FALSE(accepted->rejected());
    // A later refusal sticks, and the record follows the newest certificate.
    EXPECT_FALSE(handshake(accepted, chain_port, "other.test"));
    EXPECT_TRUE(accepted->rejected());
    EXPECT_TRUE(handshake(accepted, chain_port, "localhost"));
    EXPECT_TRUE(accepted->rejected());
}

TEST_F(VerifierHandshakeTest, RootVerifierWantsAChainToAnAnchorThatNamesTheServer) {
    const std::uint16_t self_port = serve(other), chain_port = serve(leaf, inter.cert);
    ASSERT_TRUE(self_port && chain_port);
    const tls::VerifierRef test_roots = build_root_verifier(anchors);

    EXPECT_TRUE(handshake(test_roots, chain_port, "localhost"));
    EXPECT_TRUE(handshake(test_roots, chain_port, "127.0.0.1"));
    EXPECT_FALSE(handshake(test_roots, self_port, "localhost"));    // self-signed
    EXPECT_FALSE(handshake(test_roots, chain_port, "other.test"));  // host name mismatch
    EXPECT_FALSE(handshake(test_roots, chain_port, "127.0.0.2"));   // address mismatch (no such SAN)
    // The built-in public roots do not know the test root.
    EXPECT_FALSE(handshake(root_verifier(), chain_port, "localhost"));
}

}  // namespace
}  // namespace quorl::pin
