/*
 * Tests the chain verifier directly on DER certificates, with no network. SetUp builds a root, an
 * intermediate and several server certificates that each differ in one way. check wraps one of
 * them in a CertCheck with a parsed server name and a time. Only the root is an anchor, so the
 * intermediate must come from the list passed to check. Every refusal must carry the "invalid peer
 * certificate: " prefix.
 */
#include <gtest/gtest.h>

#include "platform/tls/chain_verifier.h"
#include "platform/tls/testing/test_pki.h"

namespace quorl::tls {
namespace {

using testing::CertSpec;
using testing::KeyKind;
using testing::TestPki;

// A root, an intermediate and server certificates under them, checked directly (no network).
class ChainVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root is valid for 60 days and the others for 30, so a time 45 days ahead expires the
        // leaf and the intermediate but not the root.
        auto root = pki.self_signed("root", KeyKind::ec, testing::ca_spec("Test Root", 60));
        auto inter = pki.issued("inter", KeyKind::ec, testing::ca_spec("Test Inter"), root);
        auto leaf = pki.issued("leaf", KeyKind::ec, testing::server_spec("localhost", {"DNS:localhost", "IP:127.0.0.1"}), inter);
        // cn_only has no alternative names, only the common name localhost.
        auto cn_only = pki.issued("cn-only", KeyKind::ec, testing::server_spec("localhost"), inter);
        auto weak_spec = testing::server_spec("localhost", {"DNS:localhost"});
        weak_spec.digest = "sha1";
        // weak differs from leaf only in the SHA-1 signature of its issuer.
        auto weak = pki.issued("weak", KeyKind::ec, weak_spec, inter);
        // stray names localhost but does not chain to the root.
        auto stray = pki.self_signed("stray", KeyKind::ec, testing::server_spec("localhost", {"DNS:localhost"}));
        root_der = pki.der(root.cert);
        inter_der = pki.der(inter.cert);
        leaf_der = pki.der(leaf.cert);
        cn_only_der = pki.der(cn_only.cert);
        stray_der = pki.der(stray.cert);
        weak_der = pki.der(weak.cert);
        const ByteView anchors[] = {root_der};
        auto v = make_chain_verifier(anchors);
        ASSERT_TRUE(v) << v.error();
        verifier = *v;
    }

    Status check(const Bytes& leaf, std::vector<ByteView> intermediates, const std::string& host,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
        // The host is dereferenced after parsing, so every host used here must be a valid server
        // name.
        CertCheck c{leaf, std::move(intermediates), *parse_server_name(host), {}, now};
        return verifier->verify_server_cert(c);
    }

    TestPki pki;
    Bytes root_der, inter_der, leaf_der, cn_only_der, stray_der, weak_der;
    VerifierRef verifier;
};

TEST_F(ChainVerifierTest, AcceptsOnlyAChainToAnAnchorThatNamesTheServer) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(check(leaf_der, {inter_der}, "localhost"));
    EXPECT_TRUE(check(leaf_der, {inter_der}, "127.0.0.1"));
    // A chain that also contains the anchor itself must still pass.
    EXPECT_TRUE(check(leaf_der, {inter_der, root_der}, "localhost"));  // anchor sent along: fine

    const auto refused = [](const Status& s) { return !s.ok() && s.error().starts_with("invalid peer certificate: "); };
    EXPECT_TRUE(refused(check(leaf_der, {}, "localhost")));                      // intermediate missing
    EXPECT_TRUE(refused(check(leaf_der, {inter_der}, "other.example")));          // name mismatch
    EXPECT_TRUE(refused(check(leaf_der, {inter_der}, "127.0.0.2")));              // address mismatch
    EXPECT_TRUE(refused(check(cn_only_der, {inter_der}, "localhost")));           // common name never counts
    EXPECT_TRUE(refused(check(stray_der, {}, "localhost")));                      // self-signed
    EXPECT_TRUE(refused(check(weak_der, {inter_der}, "localhost")));              // SHA-1 signature
    EXPECT_TRUE(refused(check(leaf_der, {inter_der}, "localhost", std::chrono::system_clock::now() + 24h * 45)));
    // Bytes that are not a certificate must lead to a refusal, not a crash.
    const Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_TRUE(refused(check(garbage, {}, "localhost")));
    EXPECT_EQ(verifier->describe(), "ChainVerifier { anchors: 1 }");
}

TEST_F(ChainVerifierTest, BuildingFailsWithoutUsableAnchors) {
    EXPECT_EQ(make_chain_verifier({}).error(), "no trust anchors were given");
    const Bytes garbage = {0x30, 0x00};
    const ByteView anchors[] = {root_der, garbage};
    // The anchor index counts from zero, so the bad second anchor is "trust anchor 1".
    EXPECT_EQ(make_chain_verifier(anchors).error(), "trust anchor 1 is not a certificate");
}

}  // namespace
}  // namespace quorl::tls
