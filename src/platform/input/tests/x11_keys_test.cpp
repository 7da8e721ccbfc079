#include "platform/input/x11_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace quorl::input {
namespace {

constexpr std::uint16_t E0 = kKeyE0;

struct KeyCase {
    const char* what;
    unsigned long keysym;
    unsigned keycode;  // evdev code + 8 on the usual keymaps
    RawKeyboard want;  // as pressed
};

TEST(TranslateX11Key, KnownSymbols) {
    const KeyCase cases[] = {
        {"a", XK_a, 38, {30, 0, 'A'}},
        {"Z", XK_Z, 52, {44, 0, 'Z'}},
        {"0", XK_0, 19, {11, 0, '0'}},
        {"9", XK_9, 18, {10, 0, '9'}},
        {"F1", XK_F1, 67, {59, 0, 0x70}},
        {"F12", XK_F12, 96, {88, 0, 0x7B}},
        {"F13 by symbol", XK_F13, 191, {183, 0, 0x7C}},
        {"F24", XK_F24, 202, {194, 0, 0x87}},
        {"left Shift", XK_Shift_L, 50, {0x2A, 0, 16}},
        {"right Shift", XK_Shift_R, 62, {0x36, 0, 16}},
        {"right Shift on another key", XK_Shift_R, 66, {0x36, 0, 16}},
        {"left Control", XK_Control_L, 37, {29, 0, 17}},
        {"right Control", XK_Control_R, 105, {97, E0, 17}},
        {"left Alt", XK_Alt_L, 64, {56, 0, 18}},
        {"right Alt", XK_Alt_R, 108, {100, E0, 18}},
        {"AltGr", XK_ISO_Level3_Shift, 108, {100, E0, 18}},
        {"left Super", XK_Super_L, 133, {125, E0, 0x5B}},
        {"right Super", XK_Super_R, 134, {126, E0, 0x5C}},
        {"Meta", XK_Meta_L, 64, {56, E0, 0x5B}},
        {"Menu", XK_Menu, 135, {127, E0, 0x5D}},
        {"Num Lock", XK_Num_Lock, 77, {69, 0, 0x90}},
        {"Return", XK_Return, 36, {28, 0, 0x0D}},
        {"keypad Enter", XK_KP_Enter, 104, {96, E0, 0x0D}},
        {"keypad 7 without Num Lock", XK_KP_Home, 79, {71, 0, 0x67}},
        {"keypad 7 by digit", XK_KP_7, 79, {71, 0, 0x67}},
        {"keypad 0", XK_KP_Insert, 90, {82, 0, 0x60}},
        {"keypad decimal", XK_KP_Delete, 91, {83, 0, 0x6E}},
        {"keypad divide", XK_KP_Divide, 106, {98, E0, 0x6F}},
        {"keypad add", XK_KP_Add, 86, {78, 0, 0x6B}},
        {"Home", XK_Home, 110, {102, E0, 0x24}},
        {"Left", XK_Left, 113, {105, E0, 0x25}},
        {"Page Down", XK_Next, 117, {109, E0, 0x22}},
        {"Delete", XK_Delete, 119, {111, E0, 0x2E}},
        {"Print", XK_Print, 107, {99, E0, 0x2C}},
        {"Pause", XK_Pause, 127, {119, 0, 0x13}},
        {"Caps Lock", XK_Caps_Lock, 66, {58, 0, 0x14}},
        {"grave", XK_grave, 49, {41, 0, 0xC0}},
        {"apostrophe", XK_apostrophe, 48, {40, 0, 0xDE}},
        {"less (102nd key)", XK_less, 94, {86, 0, 0xE2}},
        {"volume up", XF86XK_AudioRaiseVolume, 123, {115, E0, 0xAF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate_x11_key(c.keysym, c.keycode, true), c.want) << c.what;
        RawKeyboard up = c.want;
        up.flags |= kKeyBreak;
        EXPECT_EQ(translate_x11_key(c.keysym, c.keycode, false), up) << c.what << " released";
    }
}

TEST(TranslateX11Key, UnknownSymbolsFallBackToThePosition) {
    const KeyCase cases[] = {
        {"Cyrillic ef on the A key", XK_Cyrillic_ef, 38, {30, 0, 'A'}},
        {"Cyrillic ha on the [ key", XK_Cyrillic_ha, 34, {26, 0, 0xDB}},
        {"u diaeresis on the [ key", XK_udiaeresis, 34, {26, 0, 0xDB}},
        {"no symbol on the digit 1 key", 0, 10, {2, 0, '1'}},
        {"vendor symbol on the F13 key", XF86XK_Tools, 191, {183, 0, 0x7C}},
        {"vendor symbol on the F24 key", 0, 202, {194, 0, 0x87}},
        {"no symbol on the right Shift key", 0, 62, {0x36, 0, 16}},
        {"no symbol on the right Control key", 0, 105, {97, E0, 17}},
        {"unknown key", XF86XK_Launch1, 156, {148, 0, kUnknownKey}},
        {"keycode below 8", 0, 3, {0, 0, kUnknownKey}},
    };
    for (const auto& c : cases) EXPECT_EQ(translate_x11_key(c.keysym, c.keycode, true), c.want) << c.what;
}

TEST(TranslateX11Button, ExtraButtonsAreFourAndFive) {
    EXPECT_EQ(translate_x11_button(8, true), RawMouse{kButton4Down});
    EXPECT_EQ(translate_x11_button(8, false), RawMouse{kButton4Up});
    EXPECT_EQ(translate_x11_button(9, true), RawMouse{kButton5Down});
    EXPECT_EQ(translate_x11_button(9, false), RawMouse{kButton5Up});
    EXPECT_EQ(translate_x11_button(1, true), RawMouse{kLeftDown});
    EXPECT_EQ(translate_x11_button(3, false), RawMouse{kRightUp});
    EXPECT_EQ(translate_x11_button(4, true), RawMouse{kWheel});
    EXPECT_EQ(translate_x11_button(4, false), std::nullopt);
    EXPECT_EQ(translate_x11_button(10, true), std::nullopt);
}

}  // namespace
}  // namespace quorl::input
