#include "platform/input/x11_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <unordered_map>

namespace quorl::input {
namespace {

// Windows virtual-key codes used below.
enum : std::uint16_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
    VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
    VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F13 = 0x7C, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_VOLUME_MUTE = 0xAD,
    VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF, VK_MEDIA_NEXT_TRACK = 0xB0,
    VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2, VK_MEDIA_PLAY_PAUSE = 0xB3, VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};

// Scan codes of the two Shift keys: the only keys told apart by their scan code.
constexpr std::uint16_t kLeftShiftScan = 0x2A;
constexpr std::uint16_t kRightShiftScan = 0x36;

struct Key {
    std::uint16_t vkey;
    std::uint16_t flags = 0;  // kKeyE0 for the keys a PC keyboard sends with the E0 prefix
    std::uint16_t scan = 0;   // 0: the evdev code stands for the scan code
};

constexpr std::uint16_t E0 = kKeyE0;

const std::unordered_map<unsigned long, Key>& by_keysym() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<unsigned long, Key>{
            {XK_BackSpace, {VK_BACK}}, {XK_Tab, {VK_TAB}}, {XK_ISO_Left_Tab, {VK_TAB}},
            {XK_Return, {VK_RETURN}}, {XK_KP_Enter, {VK_RETURN, E0}}, {XK_Pause, {VK_PAUSE}},
            {XK_Break, {VK_PAUSE}}, {XK_Caps_Lock, {VK_CAPITAL}}, {XK_Escape, {VK_ESCAPE}},
            {XK_space, {VK_SPACE}},
            {XK_Prior, {VK_PRIOR, E0}}, {XK_Next, {VK_NEXT, E0}}, {XK_End, {VK_END, E0}},
            {XK_Home, {VK_HOME, E0}}, {XK_Left, {VK_LEFT, E0}}, {XK_Up, {VK_UP, E0}},
            {XK_Right, {VK_RIGHT, E0}}, {XK_Down, {VK_DOWN, E0}}, {XK_Print, {VK_SNAPSHOT, E0}},
            {XK_Sys_Req, {VK_SNAPSHOT}}, {XK_Insert, {VK_INSERT, E0}}, {XK_Delete, {VK_DELETE, E0}},
            {XK_Super_L, {VK_LWIN, E0}}, {XK_Super_R, {VK_RWIN, E0}},
            {XK_Meta_L, {VK_LWIN, E0}}, {XK_Meta_R, {VK_RWIN, E0}}, {XK_Menu, {VK_APPS, E0}},
            // Keypad: the same key whatever Num Lock says.
            {XK_KP_Insert, {VK_NUMPAD0}}, {XK_KP_End, {VK_NUMPAD0 + 1}},
            {XK_KP_Down, {VK_NUMPAD0 + 2}}, {XK_KP_Next, {VK_NUMPAD0 + 3}},
            {XK_KP_Left, {VK_NUMPAD0 + 4}}, {XK_KP_Begin, {VK_NUMPAD0 + 5}},
            {XK_KP_Right, {VK_NUMPAD0 + 6}}, {XK_KP_Home, {VK_NUMPAD0 + 7}},
            {XK_KP_Up, {VK_NUMPAD0 + 8}}, {XK_KP_Prior, {VK_NUMPAD0 + 9}},
            {XK_KP_Multiply, {VK_MULTIPLY}}, {XK_KP_Add, {VK_ADD}},
            {XK_KP_Separator, {VK_SEPARATOR}}, {XK_KP_Subtract, {VK_SUBTRACT}},
            {XK_KP_Decimal, {VK_DECIMAL}}, {XK_KP_Delete, {VK_DECIMAL}},
            {XK_KP_Divide, {VK_DIVIDE, E0}},
            {XK_Num_Lock, {VK_NUMLOCK}}, {XK_Scroll_Lock, {VK_SCROLL}},
            // Modifiers: the generic code, the side in the scan code (Shift) or the E0 flag.
            {XK_Shift_L, {VK_SHIFT, 0, kLeftShiftScan}}, {XK_Shift_R, {VK_SHIFT, 0, kRightShiftScan}},
            {XK_Control_L, {VK_CONTROL}}, {XK_Control_R, {VK_CONTROL, E0}},
            {XK_Alt_L, {VK_MENU}}, {XK_Alt_R, {VK_MENU, E0}}, {XK_ISO_Level3_Shift, {VK_MENU, E0}},
            // Punctuation of the US layout.
            {XK_semicolon, {VK_OEM_1}}, {XK_equal, {VK_OEM_PLUS}}, {XK_comma, {VK_OEM_COMMA}},
            {XK_minus, {VK_OEM_MINUS}}, {XK_period, {VK_OEM_PERIOD}}, {XK_slash, {VK_OEM_2}},
            {XK_grave, {VK_OEM_3}}, {XK_bracketleft, {VK_OEM_4}}, {XK_backslash, {VK_OEM_5}},
            {XK_bracketright, {VK_OEM_6}}, {XK_apostrophe, {VK_OEM_7}}, {XK_less, {VK_OEM_102}},
            // Media keys.
            {XF86XK_AudioMute, {VK_VOLUME_MUTE, E0}}, {XF86XK_AudioLowerVolume, {VK_VOLUME_DOWN, E0}},
            {XF86XK_AudioRaiseVolume, {VK_VOLUME_UP, E0}}, {XF86XK_AudioNext, {VK_MEDIA_NEXT_TRACK, E0}},
            {XF86XK_AudioPrev, {VK_MEDIA_PREV_TRACK, E0}}, {XF86XK_AudioStop, {VK_MEDIA_STOP, E0}},
            {XF86XK_AudioPlay, {VK_MEDIA_PLAY_PAUSE, E0}},
        };
        for (unsigned long c = 0; c < 26; ++c) {
            (*t)[XK_a + c] = {static_cast<std::uint16_t>('A' + c)};
            (*t)[XK_A + c] = {static_cast<std::uint16_t>('A' + c)};
        }
        for (unsigned long c = 0; c < 10; ++c) {
            (*t)[XK_0 + c] = {static_cast<std::uint16_t>('0' + c)};
            (*t)[XK_KP_0 + c] = {static_cast<std::uint16_t>(VK_NUMPAD0 + c)};
        }
        for (unsigned long c = 0; c < 24; ++c) (*t)[XK_F1 + c] = {static_cast<std::uint16_t>(VK_F1 + c)};
        return t;
    }();
    return *table;
}

// Keys by their position on a PC keyboard: evdev codes (linux/input-event-codes.h).
const std::unordered_map<unsigned, Key>& by_position() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<unsigned, Key>{
            {1, {VK_ESCAPE}}, {12, {VK_OEM_MINUS}}, {13, {VK_OEM_PLUS}}, {14, {VK_BACK}},
            {15, {VK_TAB}}, {26, {VK_OEM_4}}, {27, {VK_OEM_6}}, {28, {VK_RETURN}},
            {29, {VK_CONTROL}}, {39, {VK_OEM_1}}, {40, {VK_OEM_7}}, {41, {VK_OEM_3}},
            {42, {VK_SHIFT, 0, kLeftShiftScan}}, {43, {VK_OEM_5}}, {51, {VK_OEM_COMMA}},
            {52, {VK_OEM_PERIOD}}, {53, {VK_OEM_2}}, {54, {VK_SHIFT, 0, kRightShiftScan}},
            {55, {VK_MULTIPLY}}, {56, {VK_MENU}}, {57, {VK_SPACE}}, {58, {VK_CAPITAL}},
            {69, {VK_NUMLOCK}}, {70, {VK_SCROLL}}, {74, {VK_SUBTRACT}}, {78, {VK_ADD}},
            {83, {VK_DECIMAL}}, {86, {VK_OEM_102}}, {87, {VK_F1 + 10}}, {88, {VK_F1 + 11}},
            {96, {VK_RETURN, E0}}, {97, {VK_CONTROL, E0}}, {98, {VK_DIVIDE, E0}},
            {99, {VK_SNAPSHOT, E0}}, {100, {VK_MENU, E0}}, {102, {VK_HOME, E0}},
            {103, {VK_UP, E0}}, {104, {VK_PRIOR, E0}}, {105, {VK_LEFT, E0}},
            {106, {VK_RIGHT, E0}}, {107, {VK_END, E0}}, {108, {VK_DOWN, E0}},
            {109, {VK_NEXT, E0}}, {110, {VK_INSERT, E0}}, {111, {VK_DELETE, E0}},
            {119, {VK_PAUSE}}, {125, {VK_LWIN, E0}}, {126, {VK_RWIN, E0}}, {127, {VK_APPS, E0}},
        };
        // Digit row 1..9, 0.
        for (unsigned i = 0; i < 10; ++i) (*t)[2 + i] = {static_cast<std::uint16_t>(i == 9 ? '0' : '1' + i)};
        // Letter rows.
        const std::array<std::pair<unsigned, const char*>, 3> rows{
            {{16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}}};
        for (const auto& [first, letters] : rows)
            for (unsigned i = 0; letters[i]; ++i) (*t)[first + i] = {static_cast<std::uint16_t>(letters[i])};
        for (unsigned i = 0; i < 10; ++i) (*t)[59 + i] = {static_cast<std::uint16_t>(VK_F1 + i)};
        for (unsigned i = 0; i < 12; ++i) (*t)[183 + i] = {static_cast<std::uint16_t>(VK_F13 + i)};
        // Keypad digits.
        const std::array<std::pair<unsigned, unsigned>, 10> keypad{
            {{82, 0}, {79, 1}, {80, 2}, {81, 3}, {75, 4}, {76, 5}, {77, 6}, {71, 7}, {72, 8}, {73, 9}}};
        for (const auto& [code, digit] : keypad) (*t)[code] = {static_cast<std::uint16_t>(VK_NUMPAD0 + digit)};
        return t;
    }();
    return *table;
}

}  // namespace

RawKeyboard translate_x11_key(unsigned long keysym, unsigned keycode, bool pressed) {
    const unsigned evdev = keycode >= 8 ? keycode - 8 : 0;
    RawKeyboard out;
    out.make_code = static_cast<std::uint16_t>(evdev);
    out.flags = pressed ? 0 : kKeyBreak;
    const Key* key = nullptr;
    if (keysym != 0) {
        auto it = by_keysym().find(keysym);
        if (it != by_keysym().end()) key = &it->second;
    }
    if (!key) {
        auto it = by_position().find(evdev);
        if (it != by_position().end()) key = &it->second;
    }
    if (!key) return out;  // vkey stays kUnknownKey
    out.vkey = key->vkey;
    out.flags |= key->flags;
    if (key->scan != 0) out.make_code = key->scan;
    return out;
}

std::optional<RawMouse> translate_x11_button(unsigned button, bool pressed) {
    switch (button) {
    case 1: return RawMouse{pressed ? kLeftDown : kLeftUp};
    case 2: return RawMouse{pressed ? kMiddleDown : kMiddleUp};
    case 3: return RawMouse{pressed ? kRightDown : kRightUp};
    case 4: case 5: if (pressed) return RawMouse{kWheel}; return std::nullopt;
    case 6: case 7: if (pressed) return RawMouse{kHWheel}; return std::nullopt;
    case 8: return RawMouse{pressed ? kButton4Down : kButton4Up};
    case 9: return RawMouse{pressed ? kButton5Down : kButton5Up};
    default: return std::nullopt;
    }
}

}  // namespace quorl::input
