// Translation of X key and button events into raw input records.
//
// A key is named by the symbol its key code carries in the first group at the first level (the
// unshifted symbol of the primary layout), so the left and right modifiers stay apart and
// keypad keys are keypad keys whatever the Num Lock state. When that symbol has no virtual-key
// code (a non-Latin primary layout, national letters, vendor keys on function keys), the key's
// position on a PC keyboard decides, from its evdev code (the X key code minus 8).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/input/raw_input.h"

namespace quorl::input {

// `keysym` is the key's symbol at group 0, level 0 (0 for none), `keycode` the X key code.
RawKeyboard translate_x11_key(unsigned long keysym, unsigned keycode, bool pressed);

// The mouse record of an X button change; nothing for a change that has no record (wheel
// releases, buttons above 9).
std::optional<RawMouse> translate_x11_button(unsigned button, bool pressed);

}  // namespace quorl::input
