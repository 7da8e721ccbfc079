/*
 * Tests the text helpers: trimming and splitting at Unicode White_Space, UTF-8 validation and
 * lossy repair, strict parsing of unsigned numbers and ports, ASCII-only case folding, and join.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_space(" \t a b \n"), "a b");
    // No-break space, ideographic space, line separator and next line are all White_Space, so they
    // are trimmed from both ends.
    EXPECT_EQ(trim_unicode_space("\u00A0\u3000x\u2028\u0085"), "x");
    EXPECT_EQ(trim_unicode_space("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode_space("   "), "");
    // The invalid byte 0xFF stops trimming, but the space after it is still removed from the end.
    EXPECT_EQ(trim_unicode_space("\xff "), "\xff");
}

TEST(Text, Utf8Validity) {
    EXPECT_TRUE(is_valid_utf8("ключ"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xe2\x82"));          // cut short
}

TEST(Text, Utf8LossyReplacesEachMaximalBadSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(utf8_lossy("ключ"), "ключ");
    EXPECT_EQ(utf8_lossy("plain ёж €"), "plain ёж €");
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a" + fffd + "b");
    // C0 never starts a character and AF is a lone continuation byte, so each byte gets its own
    // replacement.
    EXPECT_EQ(utf8_lossy("a\xc0\xaf" "b"), "a" + fffd + fffd + "b");  // an overlong: no start of a character
    EXPECT_EQ(utf8_lossy("\xE2\x82"), fffd);                          // cut short at the end
    EXPECT_EQ(utf8_lossy("\xE2\x82x"), fffd + "x");
    // F0 9F 98 is the maximal prefix of a four-byte character, so it becomes one replacement, and
    // E2 82 AC then decodes as the euro sign.
    EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\xE2\x82\xAC"), fffd + "€");    // cut short before another one
    // After ED the second byte may be at most 9F, so A0 ends the prefix after one byte; each of
    // the three bytes is replaced.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), fffd + fffd + fffd);          // a surrogate
    // After F4 the second byte may be at most 8F, so 90 fails and each of the four bytes is
    // replaced.
    EXPECT_EQ(utf8_lossy("\xF4\x90\x80\x80"), fffd + fffd + fffd + fffd);  // above U+10FFFF
    // NUL is well-formed UTF-8 and is kept as it is.
    EXPECT_EQ(utf8_lossy(std::string("\0\"error\"", 8)), std::string("\0\"error\"", 8));
}

TEST(Text, SplitsAtUnicodeWhiteSpace) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(split_unicode_space("  HTTP/1.1\t200 \u00A0OK\r\n"), (V{"HTTP/1.1", "200", "OK"}));
    EXPECT_EQ(split_unicode_space("a\u3000b\u200Bc"), (V{"a", "b\u200Bc"}));  // zero-width space is not White_Space
    // Invalid bytes are not white space, so they stay inside their pieces.
    EXPECT_EQ(split_unicode_space("x\xff y\xc2"), (V{"x\xff", "y\xc2"}));
    EXPECT_EQ(split_unicode_space(" \n "), V{});
}

TEST(Text, UnsignedNumbers) {
    EXPECT_EQ(parse_u64("0"), 0u);
    EXPECT_EQ(parse_u64("+12"), 12u);
    EXPECT_EQ(parse_u64("007"), 7u);
    EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(parse_u64("fF", 16), 255u);
    EXPECT_EQ(parse_u64("+ffffffffffffffff", 16), 18446744073709551615u);
    // The last entry is a non-ASCII digit; only ASCII digits are read.
    for (const char* bad : {"", "+", "-1", "++1", " 1", "1 ", "1_000", "18446744073709551616", "a", "٣"})
        EXPECT_EQ(parse_u64(bad), std::nullopt) << bad;
    // Seventeen hex digits need more than 64 bits.
    EXPECT_EQ(parse_u64("10000000000000000", 16), std::nullopt);
    EXPECT_EQ(parse_u64("0x1", 16), std::nullopt);

    EXPECT_EQ(parse_port("+443"), 443u);
    EXPECT_EQ(parse_port("65535"), 65535u);
    EXPECT_EQ(parse_port("0"), 0u);
    // parse_port reads base 10 only, so "ff" is refused.
    for (const char* bad : {"65536", "", "+", "99999999999999999999", "8443/", "ff"})
        EXPECT_EQ(parse_port(bad), std::nullopt) << bad;
}

TEST(Text, AsciiCaseOnly) {
    EXPECT_EQ(ascii_lower("Content-LENGTH: Ключ"), "content-length: Ключ");
    EXPECT_EQ(ascii_lower('@'), '@');
    EXPECT_EQ(ascii_lower('['), '[');
    EXPECT_TRUE(ascii_iequals("SteamPath", "STEAMpath"));
    EXPECT_TRUE(ascii_iequals("", ""));
    EXPECT_FALSE(ascii_iequals("close", "closed"));
    EXPECT_FALSE(ascii_iequals("Ключ", "ключ"));  // only A-Z fold
    EXPECT_FALSE(ascii_iequals("a@", "a`"));        // the bytes beside A-Z and a-z stay apart
}

TEST(Text, Join) {
    EXPECT_EQ(join({}, ","), "");
    EXPECT_EQ(join({"a"}, ","), "a");
    EXPECT_EQ(join({"a", "", "b"}, " and "), "a and  and b");
}

}  // namespace
}  // namespace quorl
