#include "core/text.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode_space(" \t a b \n"), "a b");
    EXPECT_EQ(trim_unicode_space("\u00A0\u3000x\u2028\u0085"), "x");
    EXPECT_EQ(trim_unicode_space("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode_space("   "), "");
    EXPECT_EQ(trim_unicode_space("\xff "), "\xff");
}

TEST(Text, Utf8Validity) {
    EXPECT_TRUE(is_valid_utf8("ключ"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xe2\x82"));          // cut short
}

TEST(Text, Utf8LossyReplacesEachBadByte) {
    EXPECT_EQ(utf8_lossy("ключ"), "ключ");
    EXPECT_EQ(utf8_lossy("a\xc0\xaf" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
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

}  // namespace
}  // namespace quorl
