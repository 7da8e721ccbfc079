/*
 * Maps a Windows virtual-key code to a binding key name. A table covers the specific keys, ranges
 * cover digits, letters, numpad digits and function keys, and a hex form covers every other code.
 * Every name is ASCII letters and digits, so parse_binding accepts each as a key.
 */
#include "hotkeys/key_names.h"

#include <cstdio>

namespace quorl::hotkeys {

std::string key_name(std::uint32_t code) {
    switch (code) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 19: return "Pause";
    case 20: return "CapsLock";
    case 27: return "Escape";
    case 32: return "Space";
    case 33: return "PageUp";
    case 34: return "PageDown";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "ArrowLeft";
    case 38: return "ArrowUp";
    case 39: return "ArrowRight";
    case 40: return "ArrowDown";
    case 44: return "PrintScreen";
    case 45: return "Insert";
    case 46: return "Delete";
    case 91: return "MetaLeft";
    case 92: return "MetaRight";
    case 106: return "NumpadMultiply";
    case 107: return "NumpadAdd";
    case 109: return "NumpadSubtract";
    case 110: return "NumpadDecimal";
    case 111: return "NumpadDivide";
    case 145: return "ScrollLock";
    case 160: return "ShiftLeft";
    case 161: return "ShiftRight";
    case 162: return "ControlLeft";
    case 163: return "ControlRight";
    case 164: return "AltLeft";
    case 165: return "AltRight";
    case 186: return "Semicolon";
    case 187: return "Equal";
    case 188: return "Comma";
    case 189: return "Minus";
    case 190: return "Period";
    case 191: return "Slash";
    case 192: return "Backquote";
    case 219: return "BracketLeft";
    case 220: return "Backslash";
    case 221: return "BracketRight";
    case 222: return "Quote";
    default: break;
    }
    // Top-row digits: code 53 gives "Digit5".
    if (code >= 48 && code <= 57) return "Digit" + std::to_string(code - 48);
    // Letter codes equal the ASCII capitals, so the code itself is the letter: 65 gives "KeyA".
    if (code >= 65 && code <= 90) return std::string("Key") + static_cast<char>(code);
    // Numpad digits: code 99 gives "Numpad3".
    if (code >= 96 && code <= 105) return "Numpad" + std::to_string(code - 96);
    // Function keys F1 to F24: code 123 gives "F12".
    if (code >= 112 && code <= 135) return "F" + std::to_string(code - 111);
    char buf[16];
    // At least two uppercase hex digits: code 144 gives "VK90", and code 7 gives "VK07".
    std::snprintf(buf, sizeof buf, "VK%02X", static_cast<unsigned>(code));
    return buf;
}

}  // namespace quorl::hotkeys
