/*
 * Cuts pin text at commas and trims each piece. The text comes from the environment variable when
 * env_text yields one, else from the built-in pins.
 */
#include "connect/pin/pins.h"

#include "core/text.h"

namespace quorl::pin {

PinList parse_pin_list(std::string_view text) {
    PinList pins;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view piece = trim_unicode_space(text.substr(0, comma));
        if (!piece.empty()) pins.emplace_back(piece);
        // Example: "a, ,b" gives a and b. The piece after the last comma is taken before the loop
        // ends.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pins;
}

PinList load_pins() {
    if (auto text = env_text(kTestPinsVar)) return parse_pin_list(*text);
    return parse_pin_list(kBuiltinPin);
}

}  // namespace quorl::pin
