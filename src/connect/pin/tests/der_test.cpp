/*
 * Tests the DER walk in three ways. der_header is checked against hand-written header bytes.
 * spki_of_cert is checked against certificate-shaped structures built with tlv and cat. Keys and
 * pins are checked against what the openssl command line derives from real self-signed
 * certificates made by TestPki. The crafted structures only have to get tags and lengths right,
 * since only the layout is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "connect/pin/der.h"
#include "platform/tls/testing/test_pki.h"

namespace quorl::pin {
namespace {

using tls::testing::KeyKind;
using tls::testing::run_shell;
using tls::testing::shell_quote;
using tls::testing::TestPki;

// One DER element; `long_form` writes the length with that many length bytes (0: shortest form).
Bytes tlv(std::uint8_t tag, const Bytes& content, int long_form = 0) {
    Bytes out = {tag};
    const std::size_t n = content.size();
    // Short form: one length byte, used when no long form is asked and the length is below 128.
    if (long_form == 0 && n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        // Otherwise the fewest bytes that hold n, or exactly long_form bytes, which lets tests
        // write non-minimal lengths such as 81 01.
        const int bytes = long_form ? long_form : (n < 0x100 ? 1 : n < 0x10000 ? 2 : 3);
        out.push_back(static_cast<std::uint8_t>(0x80 | bytes));
        // The length bytes are big-endian: long_form = 4 with n = 1 gives 84 00 00 00 01.
        for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Der, HeaderForms) {
    struct Case {
        Bytes data;
        std::size_t pos;
        std::optional<std::tuple<std::size_t, int, std::size_t>> want;  // start, tag, length
    };
    // Each want is content start, tag and length. The failing cases are empty data, a lone tag,
    // pos at or past the end, the indefinite form, five length bytes, missing length bytes, and
    // content past the end. The last of these uses a length of 0xffffffff.
    const Case cases[] = {
        {{0x30, 0x00}, 0, {{2, 0x30, 0}}},
        {{0x04, 0x02, 0xaa, 0xbb}, 0, {{2, 0x04, 2}}},
        {{0xff, 0x02, 0x00}, 1, {{3, 0x02, 0}}},
        {{0x04, 0x81, 0x01, 0xaa}, 0, {{3, 0x04, 1}}},                    // long form below 128
        {{0x04, 0x84, 0x00, 0x00, 0x00, 0x01, 0xaa}, 0, {{6, 0x04, 1}}},  // four length bytes
        {{}, 0, std::nullopt},
        {{0x30}, 0, std::nullopt},
        {{0x30, 0x00}, 1, std::nullopt},
        {{0x30, 0x00}, 7, std::nullopt},
        {{0x04, 0x80, 0xaa, 0x00, 0x00}, 0, std::nullopt},                    // indefinite form
        {{0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0xaa}, 0, std::nullopt},  // five length bytes
        {{0x04, 0x82, 0x00}, 0, std::nullopt},                                // length bytes missing
        {{0x04, 0x03, 0xaa, 0xbb}, 0, std::nullopt},                          // content runs past the end
        {{0x04, 0x84, 0xff, 0xff, 0xff, 0xff, 0x00}, 0, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto h = der_header(c.data, c.pos);
        // ASSERT ends the test on a presence mismatch, so a missing header is never dereferenced
        // below.
        ASSERT_EQ(h.has_value(), c.want.has_value()) << "case " << i;
        if (h) {
            EXPECT_EQ(h->content_start, std::get<0>(*c.want)) << "case " << i;
            EXPECT_EQ(h->tag, std::get<1>(*c.want)) << "case " << i;
            EXPECT_EQ(h->content_length, std::get<2>(*c.want)) << "case " << i;
        }
    }
}

// A certificate-shaped structure; only its layout matters to the key extraction.
struct Parts {
    // False leaves out the explicit [0] version field, giving the version 1 layout.
    bool version = true;
    // Passed to tlv as long_form for the subject element.
    int subject_long_form = 0;
    // Tag of the key element; anything but 0x30 must be refused.
    std::uint8_t spki_tag = 0x30;
    std::ptrdiff_t tbs_length_delta = 0;  // declared TBSCertificate length minus its real length
    Bytes tbs_tail;                      // bytes after the key inside the TBSCertificate
    Bytes after_cert;                    // bytes after the Certificate element
};

// Content of the key element. The whole element, this content under a 0x30 header, is exactly what
// the extraction must return.
const Bytes kSpkiContent = cat({tlv(0x30, {0x06, 0x01, 0x2a}), tlv(0x03, {0x00, 0x04, 0x01, 0x02})});

Bytes make_cert(const Parts& p) {
    Bytes tbs_content = cat({
        p.version ? tlv(0xa0, tlv(0x02, {0x02})) : Bytes{},
        tlv(0x02, {0x01, 0x23}),                          // serialNumber
        tlv(0x30, tlv(0x06, {0x2a, 0x03})),               // signature
        tlv(0x30, tlv(0x31, tlv(0x30, {0x06, 0x00}))),    // issuer
        tlv(0x30, cat({tlv(0x17, {0x30}), tlv(0x17, {0x31})})),  // validity
        tlv(0x30, tlv(0x31, {0x05, 0x00}), p.subject_long_form),  // subject
        tlv(p.spki_tag, kSpkiContent),
        p.tbs_tail,
    });
    // The TBSCertificate header always has two length bytes, so a declared length off by
    // tbs_length_delta still encodes.
    Bytes tbs = {0x30, 0x82};
    const std::size_t declared = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tbs_content.size()) + p.tbs_length_delta);
    tbs.push_back(static_cast<std::uint8_t>(declared >> 8));
    tbs.push_back(static_cast<std::uint8_t>(declared));
    tbs.insert(tbs.end(), tbs_content.begin(), tbs_content.end());
    // The outer Certificate also gets two length bytes, and wraps a dummy signature algorithm and
    // signature after the TBSCertificate.
    return cat({tlv(0x30, cat({tbs, tlv(0x30, tlv(0x06, {0x2a})), tlv(0x03, {0x00, 0x01})}), 2), p.after_cert});
}

TEST(Der, KeyExtractionFromCraftedCertificates) {
    const Bytes spki = tlv(0x30, kSpkiContent);
    struct Case {
        const char* what;
        Parts parts;
        bool found;
    };
    // Builds a default Parts and lets the lambda change one thing in it.
    const auto parts = [](auto change) {
        Parts p;
        change(p);
        return p;
    };
    // With tbs_length_delta = -1 the key is the TBSCertificate's last element. It then ends one
    // byte past the declared end and is refused, while the outer element still holds enough bytes.
    const Case cases[] = {
        {"version 3 layout", Parts{}, true},
        {"version 1 layout", parts([](Parts& p) { p.version = false; }), true},
        {"four length bytes", parts([](Parts& p) { p.subject_long_form = 4; }), true},
        {"trailing bytes", parts([](Parts& p) { p.tbs_tail = tlv(0xa3, {0x05, 0x00}); p.after_cert = {0xde, 0xad}; }), true},
        {"key not a SEQUENCE", parts([](Parts& p) { p.spki_tag = 0x31; }), false},
        {"key runs past the TBSCertificate", parts([](Parts& p) { p.tbs_length_delta = -1; }), false},
    };
    for (const auto& c : cases) {
        const Bytes cert = make_cert(c.parts);
        const auto got = spki_of_cert(cert);
        ASSERT_EQ(got.has_value(), c.found) << c.what;
        if (got) {
            // The found view must be exactly the key element, header included.
            EXPECT_EQ(Bytes(got->begin(), got->end()), spki) << c.what;
        }
    }

    // Length bytes 0x80 and 0x85 anywhere on the path break the extraction.
    for (std::uint8_t bad : {0x80, 0x85}) {
        Parts long_subject;
        long_subject.subject_long_form = 1;
        // With long form 1 the subject's header is 30 81. No earlier element uses that form, so
        // the first 30 81 in the bytes is the subject.
        Bytes cert = make_cert(long_subject);
        const Bytes subject_start = {0x30, 0x81};
        auto at = std::search(cert.begin(), cert.end(), subject_start.begin(), subject_start.end());
        ASSERT_NE(at, cert.end());
        *(at + 1) = bad;
        EXPECT_FALSE(spki_of_cert(cert)) << int(bad);
        Bytes outer = make_cert({});
        // Byte 1 is the outer Certificate's length byte, so the walk fails at its very first
        // header.
        outer[1] = bad;
        EXPECT_FALSE(spki_of_cert(outer)) << int(bad);
    }
}

TEST(Der, KeysAndPinsOfRealCertificatesMatchOpenssl) {
    TestPki pki;
    struct Case {
        const char* name;
        KeyKind kind;
        bool version1;
    };
    // Version 1 and version 3 layouts, each with an RSA and an EC key, so skipping the optional
    // version field is exercised on real encodings.
    for (const Case& c : {Case{"v1-rsa", KeyKind::rsa, true}, Case{"v1-ec", KeyKind::ec, true},
                          Case{"v3-rsa", KeyKind::rsa, false}, Case{"v3-ec", KeyKind::ec, false}}) {
        SCOPED_TRACE(c.name);
        auto spec = tls::testing::server_spec("localhost", {"DNS:localhost"});
        spec.version1 = c.version1;
        const auto files = pki.self_signed(c.name, c.kind, spec);
        const Bytes der = pki.der(files.cert);
        const auto tbs = der_header(der, der_header(der, 0)->content_start);
        // Reads the TBSCertificate header of the real certificate to confirm it has the layout
        // asked for.
        ASSERT_EQ(der[tbs->content_start] == 0xa0, !c.version1);  // the explicit version field, or not

        const std::string key_der = pki.path(std::string(c.name) + ".spki");
        // openssl writes the public key as DER, which is the SubjectPublicKeyInfo element, for a
        // byte-for-byte comparison with spki_of_cert.
        ASSERT_EQ(run_shell("openssl x509 -in " + shell_quote(files.cert) + " -pubkey -noout | openssl pkey -pubin -outform der -out " +
                            shell_quote(key_der)).status, 0);
        const auto want_key = run_shell("cat " + shell_quote(key_der));
        const auto key = spki_of_cert(der);
        ASSERT_TRUE(key);
        EXPECT_EQ(std::string(as_text(*key)), want_key.output);

        const auto want_pin = run_shell("openssl x509 -in " + shell_quote(files.cert) +
                                        " -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64");
        ASSERT_EQ(want_pin.status, 0);
        // base64 ends its output with a newline, hence the appended "\n".
        EXPECT_EQ(pin_of_cert(der).value_or("") + "\n", want_pin.output);
        // 44 characters: Base64 of a 32-byte SHA-256 digest, with one '=' of padding.
        EXPECT_EQ(pin_of_cert(der)->size(), 44u);
    }
}

}  // namespace
}  // namespace quorl::pin
