/*
 * Table-driven checks of combo parsing and of modifier grouping: each combo string goes through
 * parse_binding under the fixed action "act" and is compared with a whole HotkeyBinding, or with
 * nullopt for a refusal, and modifier_group is checked name by name.
 */
#include "hotkeys/bindings.h"

#include <gtest/gtest.h>

namespace quorl::hotkeys {
namespace {

TEST(ParseBinding, AcceptsAndRefusesCombos) {
    // These two strings mark the length edge from both sides: a 32-byte key name is accepted and a
    // 33-byte one is refused.
    const std::string k32(32, 'a'), k33(33, 'a');
    struct Case {
        std::string combo;
        std::optional<HotkeyBinding> want;
    };
    // The flags after the key are Ctrl, Shift, Alt, Meta. Prefixes are case-sensitive, may repeat
    // and must come before the key, and each plus needs something after it. A bare modifier name
    // such as "Shift" is refused as a key, while a side-specific key such as ShiftLeft is
    // accepted.
    const Case cases[] = {
        {"KeyM", HotkeyBinding{"act", "KeyM"}},
        {"Ctrl+Shift+KeyM", HotkeyBinding{"act", "KeyM", true, true, false, false}},
        {"Meta+Alt+F13", HotkeyBinding{"act", "F13", false, false, true, true}},
        {"Ctrl+Ctrl+KeyM", HotkeyBinding{"act", "KeyM", true}},
        {"Ctrl+ShiftLeft", HotkeyBinding{"act", "ShiftLeft", true}},
        {"Mouse4", HotkeyBinding{"act", "Mouse4"}},
        {"VK90", HotkeyBinding{"act", "VK90"}},
        {k32, HotkeyBinding{"act", k32}},
        {"", HotkeyBinding{"act", ""}},            // never fires
        {"Ctrl+", HotkeyBinding{"act", "", true}},  // never fires
        {"ctrl+KeyM", std::nullopt},
        {"Control+KeyM", std::nullopt},
        {"KeyM+Ctrl", std::nullopt},
        {"+KeyM", std::nullopt},
        {"Ctrl++", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"Meta", std::nullopt},
        {k33, std::nullopt},
        {"Key-M", std::nullopt},
        {"Key M", std::nullopt},
        {"Ctrl+KeyМ", std::nullopt},  // Cyrillic letter: not ASCII
        {"Ctrl+ KeyM", std::nullopt},
    };
    // The streamed combo names the failing case, since the table entries carry no label of their
    // own.
    for (const auto& c : cases) EXPECT_EQ(parse_binding({"act", c.combo}), c.want) << "combo \"" << c.combo << "\"";
}

// Only the eight side-specific names map to a group; the prefix spellings used in combos,
// lowercase variants and ordinary keys give nullopt.
TEST(ModifierGroup, OnlyTheEightModifierKeys) {
    EXPECT_EQ(modifier_group("ControlLeft"), kControl);
    EXPECT_EQ(modifier_group("ControlRight"), kControl);
    EXPECT_EQ(modifier_group("ShiftLeft"), kShift);
    EXPECT_EQ(modifier_group("ShiftRight"), kShift);
    EXPECT_EQ(modifier_group("AltLeft"), kAlt);
    EXPECT_EQ(modifier_group("AltRight"), kAlt);
    EXPECT_EQ(modifier_group("MetaLeft"), kMeta);
    EXPECT_EQ(modifier_group("MetaRight"), kMeta);
    for (const char* other : {"Ctrl", "Shift", "controlleft", "KeyM", "Mouse4", "CapsLock", ""})
        EXPECT_EQ(modifier_group(other), std::nullopt) << other;
}

}  // namespace
}  // namespace quorl::hotkeys
