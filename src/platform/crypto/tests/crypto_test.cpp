/*
 * Tests the crypto helpers against fixed expected outputs: SHA-256 digests whole and in pieces,
 * Base64 round trips and refusals of non-canonical text, Ed25519 checks on known-good inputs and
 * on altered ones, and the length and distinctness of random bytes.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/hex.h"
#include "platform/crypto/random.h"
#include "platform/crypto/signature.h"

namespace quorl::crypto {
namespace {

// Parses hex digit pairs into bytes for the expected values below; a trailing odd digit is dropped
// because the loop needs two characters.
Bytes from_hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Crypto, Sha256KnownDigestsInLowerHex) {
    EXPECT_EQ(hex_lower(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_lower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Shows that hex_lower keeps each byte's leading zero, so byte 0x00 gives "00".
    EXPECT_EQ(hex_lower(from_hex("00ff10")), "00ff10");

    // In pieces: the same digest, and finishing starts afresh.
    Sha256 pieces;
    pieces.update(as_bytes("a"));
    pieces.update(as_bytes(""));
    pieces.update(as_bytes("bc"));
    EXPECT_EQ(hex_lower(pieces.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A second finish with no updates in between must give the empty-input digest, so finish
    // leaves the hasher reset.
    EXPECT_EQ(hex_lower(pieces.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, Base64RoundTripsEveryPaddingLength) {
    // Inputs of lengths 0 to 4 give every padding case (two, one or no '='), and the last case
    // makes the encoder emit '+' and '/'.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
        auto back = base64_decode(encoded);
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(as_text(*back), plain);
    }
}

TEST(Crypto, Base64DecodeRefusesAnythingButCanonicalStandardText) {
    using namespace std::literals;
    // Each string breaks one rule: padding missing, extra or mid-text; whitespace; the URL-safe
    // alphabet; data after padding; set bits in the unused low bits ("Zh==", "Zm9="); a trailing
    // NUL, kept only because the sv literal counts it.
    for (std::string_view bad : {"Zg"sv, "Zg="sv, "Zg==="sv, "Z==="sv, "===="sv, "Zm9v\n"sv, " Zm9v"sv, "Zm-_"sv,
                                 "Zm=v"sv, "Zg==Zm9v"sv, "Zh=="sv, "Zm9="sv, "Zm8=\0"sv}) {
        EXPECT_FALSE(base64_decode(bad)) << bad;
    }
}

TEST(Crypto, Ed25519VerifiesRfc8032VectorsAndNothingElse) {
    const auto pk1 = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto sig1 = from_hex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
        "f0595bbe24655141438e7a100b");
    const auto pk2 = from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto sig2 = from_hex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2e"
        "aeb4302aeeb00d291612bb0c00");
    const Bytes msg2 = {0x72};
    // {} is an empty message, which must still verify.
    EXPECT_TRUE(ed25519_verify(pk1, {}, sig1));
    EXPECT_TRUE(ed25519_verify(pk2, msg2, sig2));

    EXPECT_FALSE(ed25519_verify(pk1, msg2, sig1));  // other message
    EXPECT_FALSE(ed25519_verify(pk2, msg2, sig1));  // other signature
    EXPECT_FALSE(ed25519_verify(pk1, msg2, sig2));  // other key
    auto flipped = sig2;
    // A single flipped bit anywhere in the signature must make it fail.
    flipped[10] ^= 1;
    EXPECT_FALSE(ed25519_verify(pk2, msg2, flipped));
    // Keys of 31 bytes and signatures of 63 bytes are refused by the length check before OpenSSL
    // is called.
    EXPECT_FALSE(ed25519_verify(ByteView(pk2).first(31), msg2, sig2));
    EXPECT_FALSE(ed25519_verify(pk2, msg2, ByteView(sig2).first(63)));
}

TEST(Crypto, RandomBytesHaveTheAskedLengthAndDiffer) {
    std::set<Bytes> seen;
    for (int i = 0; i < 4; ++i) {
        auto r = random_bytes(24);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->size(), 24u);
        seen.insert(*r);
    }
    // Four 24-byte draws must all differ; with 192 random bits each, a repeat would point to a
    // broken source.
    EXPECT_EQ(seen.size(), 4u);
    // Zero bytes skip the loop entirely and still succeed with an empty buffer.
    auto none = random_bytes(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quorl::crypto
