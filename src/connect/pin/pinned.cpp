/*
 * Checks a presented certificate by computing its key's pin and searching the fixed list. A
 * certificate whose key cannot be found fails with the same text as a mismatch.
 */
#include "connect/pin/pinned.h"

#include <algorithm>

#include "connect/pin/der.h"

namespace quorl::pin {

Status Pinned::pinned_verify_cert(const tls::CertCheck& check) const {
    if (const auto pin = pin_of_cert(check.end_entity)) {
        if (std::find(pins_.begin(), pins_.end(), *pin) != pins_.end()) return {};
    }
    return fail(std::string(kPinMismatchText));
}

std::string Pinned::describe() const {
    std::string out = "Pinned { pins: [";
    for (std::size_t i = 0; i < pins_.size(); ++i) out += (i ? ", \"" : "\"") + pins_[i] + "\"";
    return out + "] }";
}

}  // namespace quorl::pin
