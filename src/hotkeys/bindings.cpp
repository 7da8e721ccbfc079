/*
 * Turns a combo such as "Ctrl+Shift+KeyA" into a HotkeyBinding. The text is split at every '+'.
 * Every part except the last must be a modifier word, and the last part is taken as the key name.
 * Any failed check rejects the whole binding.
 */
#include "hotkeys/bindings.h"

#include <vector>

namespace quorl::hotkeys {
namespace {

constexpr std::size_t kMaxKeyBytes = 32;

// Comparison is exact and case-sensitive, so "ctrl" is no modifier; the index found equals the
// ModifierGroup value.
std::optional<int> modifier_word(std::string_view part) {
    for (int g = 0; g < 4; ++g)
        if (part == kModifierWords[g]) return g;
    return std::nullopt;
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<int> modifier_group(std::string_view name) {
    // Both sides map to one group, so ShiftLeft and ShiftRight satisfy the same Shift flag.
    if (name == "ControlLeft" || name == "ControlRight") return kControl;
    if (name == "ShiftLeft" || name == "ShiftRight") return kShift;
    if (name == "AltLeft" || name == "AltRight") return kAlt;
    if (name == "MetaLeft" || name == "MetaRight") return kMeta;
    return std::nullopt;
}

std::optional<HotkeyBinding> parse_binding(const BindIn& in) {
    // Every '+' splits, so empty parts stay visible ("Ctrl++" has two empty parts).
    std::vector<std::string_view> parts;
    std::string_view rest = in.combo;
    for (;;) {
        auto plus = rest.find('+');
        if (plus == std::string_view::npos) {
            parts.push_back(rest);
            break;
        }
        parts.push_back(rest.substr(0, plus));
        rest.remove_prefix(plus + 1);
    }

    bool flags[4] = {};
    // A repeated word only sets its flag again, so "Ctrl+Ctrl+KeyA" is accepted.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto g = modifier_word(parts[i]);
        if (!g) return std::nullopt;
        flags[*g] = true;
    }
    const std::string_view key = parts.back();
    // An empty key, as in "Ctrl+" or an empty combo, passes these checks and yields a binding that
    // never matches.
    if (key.size() > kMaxKeyBytes) return std::nullopt;
    for (char c : key)
        if (!is_ascii_alnum(c)) return std::nullopt;
    // A modifier word as the key is refused, so "Ctrl+Shift" is invalid, while key names like
    // "ShiftLeft" pass.
    if (modifier_word(key)) return std::nullopt;

    return HotkeyBinding{in.action, std::string(key), flags[kControl], flags[kShift], flags[kAlt], flags[kMeta]};
}

}  // namespace quorl::hotkeys
