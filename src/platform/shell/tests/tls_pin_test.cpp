#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/gobject_ptr.h"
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

// A certificate as the TLS library hands it over: `cert_pem` with `issuer` linked as its issuer,
// whether or not that issuer really signed it.
GObjectPtr<GTlsCertificate> certificate(const std::string& cert_pem, GTlsCertificate* issuer = nullptr) {
    gchar* text = nullptr;
    EXPECT_TRUE(g_file_get_contents(cert_pem.c_str(), &text, nullptr, nullptr));
    GCharPtr pem(text);
    GError* error = nullptr;
    auto* cert = g_initable_new(g_tls_backend_get_certificate_type(g_tls_backend_get_default()), nullptr, &error,
                                "certificate-pem", pem.get(), "issuer", issuer, nullptr);
    EXPECT_TRUE(cert) << (error ? error->message : "no certificate");
    if (error) g_error_free(error);
    return GObjectPtr<GTlsCertificate>::adopt(G_TLS_CERTIFICATE(cert));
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

    auto genuine_cert = certificate(genuine.cert);
    auto forged = certificate(attacker.cert, genuine_cert.get());
    auto ca_cert = certificate(ca.cert);
    auto issued = certificate(server.cert, ca_cert.get());
    ASSERT_EQ(g_tls_certificate_get_issuer(forged.get()), genuine_cert.get());

    EXPECT_EQ(end_certificate_pin(forged.get()), attacker_pin);
    EXPECT_EQ(end_certificate_pin(genuine_cert.get()), genuine_pin);
    EXPECT_EQ(end_certificate_pin(nullptr), std::nullopt);

    struct Case {
        const char* what;
        GTlsCertificate* cert;
        std::vector<std::string> pins;
        bool pinned;
    } cases[] = {
        {"forged chain, the genuine key pinned", forged.get(), {genuine_pin}, false},
        {"forged chain, among other pins", forged.get(), {server_pin, genuine_pin}, false},
        {"forged chain, his own key pinned", forged.get(), {attacker_pin}, true},
        {"the genuine certificate", genuine_cert.get(), {server_pin, genuine_pin}, true},
        {"issued certificate, its own key", issued.get(), {server_pin}, true},
        {"issued certificate, only its issuer's key", issued.get(), {ca_pin}, false},
        {"empty pin list", genuine_cert.get(), {}, false},
        {"no certificate", nullptr, {genuine_pin}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_pinned(c.cert, c.pins), c.pinned) << c.what;
}

}  // namespace
}  // namespace quorl::shell
