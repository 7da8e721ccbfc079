// Hotkey bindings: what the page sends (BindIn) and what the dispatch thread matches
// (HotkeyBinding).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record.h"

namespace quorl::hotkeys {

// One binding as the page sends it: an object {"action", "combo"} or an array of two strings.
// `combo` is the words Ctrl, Shift, Alt, Meta and one key name joined by '+'.
struct BindIn {
    std::string action;
    std::string combo;
};

struct HotkeyBinding {
    std::string action;
    std::string key;  // a key name; the empty key never matches
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    bool operator==(const HotkeyBinding&) const = default;
};

// The modifier groups, in this order, and their words in a combo.
enum ModifierGroup { kControl = 0, kShift = 1, kAlt = 2, kMeta = 3 };
inline constexpr const char* kModifierWords[4] = {"Ctrl", "Shift", "Alt", "Meta"};

// The group of a modifier key name (ControlLeft, ShiftRight, ...); nothing for other names.
std::optional<int> modifier_group(std::string_view key_name);

// Parses one binding; nothing when the combo is not valid.
std::optional<HotkeyBinding> parse_binding(const BindIn& in);

}  // namespace quorl::hotkeys

namespace quorl {
template <>
struct RecordSpec<hotkeys::BindIn> {
    static constexpr const char* name = "BindIn";
    static auto fields() {
        return std::tuple{field("action", &hotkeys::BindIn::action), field("combo", &hotkeys::BindIn::combo)};
    }
};
}  // namespace quorl
