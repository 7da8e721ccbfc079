/*
 * Checks the generated table of built-in trust anchors for internal consistency and that the
 * shared root verifier is built once even under concurrent first use. Also checks that an empty
 * anchor list is fatal and that the generator script reports name constraints.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "connect/pin/der.h"
#include "connect/pin/root_verifier.h"
#include "platform/tls/testing/test_pki.h"
#include "test_support/file_text.h"

namespace quorl::pin {
namespace {

using tls::testing::run_shell;
using tls::testing::shell_quote;

// Compares addresses, so it holds only when part is a view into the same buffer as whole, not an
// equal copy.
bool inside(ByteView part, ByteView whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The DER element that `part` claims to be: one header whose content ends exactly at its end.
bool is_element(ByteView part, std::uint8_t tag) {
    const auto h = der_header(part, 0);
    return h && h->tag == tag && h->content_start + h->content_length == part.size();
}

TEST(TrustAnchors, BuiltInTableIsConsistent) {
    const auto anchors = trust_anchors();
    ASSERT_GT(anchors.size(), 100u);
    std::set<std::string> pins;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const auto& a = anchors[i];
        SCOPED_TRACE(i);
        // Each entry's subject, key and optional name constraints must be views into its own
        // certificate bytes, and each must be a complete SEQUENCE. The key check compares data
        // pointers, so a copy of the right bytes would fail.
        ASSERT_TRUE(is_element(a.certificate, 0x30));
        EXPECT_TRUE(inside(a.subject, a.certificate) && is_element(a.subject, 0x30));
        const auto key = spki_of_cert(a.certificate);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->data(), a.spki.data());
        EXPECT_EQ(key->size(), a.spki.size());
        if (!a.name_constraints.empty()) {
            EXPECT_TRUE(inside(a.name_constraints, a.certificate) && is_element(a.name_constraints, 0x30));
        }
        pins.insert(pin_of_spki(a.spki));
    }
    EXPECT_GT(pins.size(), 100u);  // distinct roots, not one entry repeated
    // The table must also build a verifier, whose description reports the anchor count.
    auto verifier = try_build_root_verifier(anchors);
    ASSERT_TRUE(verifier) << verifier.error();
    EXPECT_EQ((*verifier)->describe(), "ChainVerifier { anchors: " + std::to_string(anchors.size()) + " }");
}

TEST(TrustAnchors, SharedRootVerifierIsBuiltOnce) {
    std::vector<tls::VerifierRef> seen(8);
    std::vector<std::thread> threads;
    // Eight threads make the first call at the same time, and each must receive the same verifier
    // object, as must a later call.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = root_verifier(); });
    for (auto& t : threads) t.join();
    for (const auto& v : seen) EXPECT_EQ(v.get(), seen[0].get());
    EXPECT_EQ(root_verifier().get(), seen[0].get());
}

TEST(TrustAnchorsDeathTest, BuildingWithoutAnchorsStopsTheProgram) {
    // Unlike try_build_root_verifier, which returns its error, this builder ends the process when
    // given no anchors.
    EXPECT_DEATH(build_root_verifier({}), "корневые сертификаты: no trust anchors were given");
}

// The generator finds name constraints where a root carries them.
TEST(TrustAnchors, GeneratorRecordsNameConstraints) {
    tls::testing::TestPki pki;
    const auto plain = pki.self_signed("plain", tls::testing::KeyKind::ec, tls::testing::ca_spec("Plain Root"));
    const std::string config = pki.path("nc.cnf");
    std::ofstream(config) << "[req]\ndistinguished_name=dn\n[dn]\n[v3]\n"
                             "basicConstraints=critical,CA:TRUE\nnameConstraints=critical,permitted;DNS:.example\n";
    const std::string dir = pki.path("roots");
    // Puts two roots in one directory: a constrained CA made by openssl from the plain root's key
    // and the config above, and a copy of the plain root. The generator should therefore count two
    // anchors, one of them constrained.
    const auto made = run_shell("mkdir " + shell_quote(dir) + " && openssl req -x509 -key " + shell_quote(plain.key) +
                                " -subj /CN=Constrained -days 30 -config " + shell_quote(config) +
                                " -extensions v3 -out " + shell_quote(dir + "/nc.crt") + " && cp " +
                                shell_quote(plain.cert) + " " + shell_quote(dir + "/plain.crt"));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string out = pki.path("anchors.cpp");
    const auto gen = run_shell(std::string(QUORL_SOURCE_DIR) + "/scripts/gen-trust-anchors --source " + shell_quote(dir) +
                               " --output " + shell_quote(out));
    ASSERT_EQ(gen.status, 0) << gen.output;
    const std::string text = test_support::read_text(out);
    EXPECT_NE(text.find("// 2 trust anchors, 1 with name constraints."), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("// CN=Constrained"), std::string::npos);
}

}  // namespace
}  // namespace quorl::pin
