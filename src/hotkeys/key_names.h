// Names of keys and mouse buttons: the vocabulary of the hotkey bindings.
#pragma once

#include <cstdint>
#include <string>

namespace quorl::hotkeys {

// The name of a key by its Windows virtual-key code ("KeyA", "ShiftLeft", "F13", "VK90", ...).
std::string key_name(std::uint32_t code);

// The two extra mouse buttons; no other mouse button has a name.
inline constexpr const char* kMouse4 = "Mouse4";
inline constexpr const char* kMouse5 = "Mouse5";

}  // namespace quorl::hotkeys
