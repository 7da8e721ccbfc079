#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include "platform/pin_relay/pin_relay.h"
#include "platform/shell/tls_pin.h"
#include "platform/tls/testing/test_pki.h"

namespace quorl::shell {
namespace {

using tls::testing::CertFiles;
using tls::testing::KeyKind;
using tls::testing::TestPki;

// The pin of a PEM certificate, worked out by the openssl command.
std::string openssl_pin(const std::string& cert_pem) {
    auto r = tls::testing::run_shell("openssl x509 -in " + tls::testing::shell_quote(cert_pem) +
                                     " -noout -pubkey | openssl pkey -pubin -outform DER"
                                     " | openssl dgst -sha256 -binary | base64 -w0");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// The DER form of a PEM certificate file.
std::string der_of(const std::string& cert_pem) {
    std::FILE* f = std::fopen(cert_pem.c_str(), "r");
    EXPECT_TRUE(f) << cert_pem;
    if (!f) return {};
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    EXPECT_TRUE(x) << cert_pem;
    unsigned char* der = nullptr;
    int len = x ? i2d_X509(x, &der) : 0;
    std::string out(reinterpret_cast<char*>(der), len > 0 ? std::size_t(len) : 0);
    OPENSSL_free(der);
    X509_free(x);
    return out;
}

TEST(TlsPin, OnlyTheEndCertificatesKeyCounts) {
    TestPki pki;
    // The service's public self-signed certificate, and a man in the middle's end certificate
    // issued under the service's name by a key of his own, with the genuine one appended.
    CertFiles genuine = pki.self_signed("genuine", KeyKind::ec, tls::testing::server_spec("quorl-service"));
    CertFiles fake_ca = pki.self_signed("fake", KeyKind::ec, tls::testing::ca_spec("quorl-service"));
    CertFiles attacker = pki.issued("attacker", KeyKind::ec, tls::testing::server_spec("127.0.0.1"), fake_ca);
    // An ordinary server certificate from a certification authority.
    CertFiles ca = pki.self_signed("ca", KeyKind::rsa, tls::testing::ca_spec("Test CA"));
    CertFiles server = pki.issued("server", KeyKind::ec, tls::testing::server_spec("chat.example"), ca);

    const std::string genuine_pin = openssl_pin(genuine.cert);
    const std::string attacker_pin = openssl_pin(attacker.cert);
    const std::string server_pin = openssl_pin(server.cert);
    const std::string ca_pin = openssl_pin(ca.cert);
    ASSERT_EQ(genuine_pin.size(), 44u);

    // Chains as the engine hands them over: the server's own certificate first.
    const CertificateChain genuine_cert{der_of(genuine.cert)};
    const CertificateChain forged{der_of(attacker.cert), der_of(genuine.cert)};
    const CertificateChain issued{der_of(server.cert), der_of(ca.cert)};
    const CertificateChain none;

    EXPECT_EQ(end_certificate_pin(forged), attacker_pin);
    EXPECT_EQ(end_certificate_pin(genuine_cert), genuine_pin);
    EXPECT_EQ(end_certificate_pin(none), std::nullopt);
    EXPECT_EQ(end_certificate_pin(CertificateChain{"not a certificate"}), std::nullopt);

    struct Case {
        const char* what;
        const CertificateChain& cert;
        std::vector<std::string> pins;
        bool pinned;
    } cases[] = {
        {"forged chain, the genuine key pinned", forged, {genuine_pin}, false},
        {"forged chain, among other pins", forged, {server_pin, genuine_pin}, false},
        {"forged chain, his own key pinned", forged, {attacker_pin}, true},
        {"the genuine certificate", genuine_cert, {server_pin, genuine_pin}, true},
        {"issued certificate, its own key", issued, {server_pin}, true},
        {"issued certificate, only its issuer's key", issued, {ca_pin}, false},
        {"empty pin list", genuine_cert, {}, false},
        {"no certificate", none, {genuine_pin}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_pinned(c.cert, c.pins), c.pinned) << c.what;
}

// The key the engine is told to trust is the one of the certificate the relay shows after a
// pinned key, never the one of its refusal certificate.
TEST(TlsPin, TheRelaysPinIsThatOfTheCertificateItShowsForAPinnedKey) {
    auto relay = pin_relay::PinRelay::start({{"127.0.0.1:443", "chat.example:8443"}, nullptr, {}});
    ASSERT_TRUE(relay) << relay.error();
    const std::string& pin = (*relay)->certificate_pin();
    EXPECT_EQ(end_certificate_pin({(*relay)->certificate_der()}), pin);
    EXPECT_NE(end_certificate_pin({(*relay)->refusal_der()}), pin);
    // Made afresh for each run.
    auto next = pin_relay::PinRelay::start({{"127.0.0.1:443"}, nullptr, {}});
    ASSERT_TRUE(next) << next.error();
    EXPECT_NE((*next)->certificate_pin(), pin);
}

}  // namespace
}  // namespace quorl::shell
