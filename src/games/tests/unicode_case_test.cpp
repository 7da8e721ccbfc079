/*
 * Tests the Unicode case mapping. Lower-casing uses full mappings that may lengthen the text,
 * applies the word-final sigma rule and passes invalid bytes through. Upper-casing one character
 * may yield several.
 */
#include <gtest/gtest.h>

#include "games/unicode_case.h"

namespace quorl::games {
namespace {

TEST(UnicodeCase, LowerUsesFullMappingsAndFinalSigma) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Σ becomes ς only after a cased letter with no cased letter following. A combining accent in
    // between is skipped, and a lone Σ stays σ.
    for (Case c : {Case{"Game.EXE", "game.exe"}, Case{"ИГРА.exe", "игра.exe"},
                   Case{"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                 // İ gives i + combining dot
                   Case{"ΟΔΟΣ", "οδος"}, Case{"ΟΔΟΣ.EXE", "οδοσ.exe"},        // "." is skipped: not word-final
                   Case{"ΣΑ", "σα"}, Case{"Σ", "σ"}, Case{"A\xCC\x81Σ", "a\xCC\x81ς"},
                   Case{"ǅ", "ǆ"}, Case{"\xFF" "AB", "\xFF" "ab"}}) {
        EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
    }
}

TEST(UnicodeCase, UpperOfOneCharacterMayBeSeveral) {
    EXPECT_EQ(unicode_upper_char(U'a'), "A");
    EXPECT_EQ(unicode_upper_char(U'ß'), "SS");
    EXPECT_EQ(unicode_upper_char(U'ж'), "Ж");
    EXPECT_EQ(unicode_upper_char(U'1'), "1");
    EXPECT_EQ(unicode_upper_char(U'ŉ'), "ʼN");
}

}  // namespace
}  // namespace quorl::games
