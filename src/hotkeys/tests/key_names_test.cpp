/*
 * Checks key_name against a table of codes and expected names, covering both ends of each named
 * range and the neighbouring codes that fall back to a VK name.
 */
#include "hotkeys/key_names.h"

#include <gtest/gtest.h>

namespace quorl::hotkeys {
namespace {

TEST(KeyName, NamesEveryRangeAndItsEdges) {
    // Codes without a name become VK followed by the code in uppercase hex of at least two digits:
    // 5 gives VK05, 47 gives VK2F and 255 gives VKFF. Codes past one byte still get a name, as 256
    // gives VK100.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {8, "Backspace"}, {9, "Tab"}, {13, "Enter"}, {19, "Pause"}, {20, "CapsLock"}, {27, "Escape"},
        {32, "Space"}, {33, "PageUp"}, {34, "PageDown"}, {35, "End"}, {36, "Home"}, {37, "ArrowLeft"},
        {38, "ArrowUp"}, {39, "ArrowRight"}, {40, "ArrowDown"}, {44, "PrintScreen"}, {45, "Insert"},
        {46, "Delete"}, {47, "VK2F"}, {48, "Digit0"}, {57, "Digit9"}, {58, "VK3A"}, {64, "VK40"},
        {65, "KeyA"}, {77, "KeyM"}, {90, "KeyZ"}, {91, "MetaLeft"}, {92, "MetaRight"}, {93, "VK5D"},
        {96, "Numpad0"}, {105, "Numpad9"}, {106, "NumpadMultiply"}, {107, "NumpadAdd"}, {108, "VK6C"},
        {109, "NumpadSubtract"}, {110, "NumpadDecimal"}, {111, "NumpadDivide"}, {112, "F1"},
        {124, "F13"}, {135, "F24"}, {136, "VK88"}, {144, "VK90"}, {145, "ScrollLock"},
        {160, "ShiftLeft"}, {161, "ShiftRight"}, {162, "ControlLeft"}, {163, "ControlRight"},
        {164, "AltLeft"}, {165, "AltRight"}, {186, "Semicolon"}, {187, "Equal"}, {188, "Comma"},
        {189, "Minus"}, {190, "Period"}, {191, "Slash"}, {192, "Backquote"}, {219, "BracketLeft"},
        {220, "Backslash"}, {221, "BracketRight"}, {222, "Quote"}, {226, "VKE2"},
        {0, "VK00"}, {5, "VK05"}, {255, "VKFF"}, {256, "VK100"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(key_name(code), name) << "code " << code;
}

}  // namespace
}  // namespace quorl::hotkeys
