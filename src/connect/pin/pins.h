// Certificate pins: the Base64 text of the SHA-256 digest of a certificate's whole
// SubjectPublicKeyInfo element. Pins are compared as texts, byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorl::pin {

using PinList = std::vector<std::string>;

// The environment variable that replaces the built-in pin.
inline constexpr const char* kTestPinsVar = "QUORL_DESKTOP_TEST_PINS";

// The pins of the service's server keys, as the build was configured (QUORL_PINS; see
// cmake/QuorlServiceAddresses.cmake), joined with ','. A test build has a placeholder.
extern const std::string_view kBuiltinPin;

// The pins in force, read afresh on every call: the variable's text when it is set and valid
// Unicode (even when empty), else the built-in pin; cut at ',', each piece trimmed of Unicode
// white space, empty pieces dropped. The texts are not checked: a malformed pin never matches.
PinList load_pins();

// The same cutting and trimming applied to any text.
PinList parse_pin_list(std::string_view text);

}  // namespace quorl::pin
