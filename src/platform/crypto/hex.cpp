/*
 * Turns each byte into its high and then its low nibble as lower-case digits, for example 0x3A
 * into "3a"; empty input gives an empty string.
 */
#include "platform/crypto/hex.h"

namespace quorl::crypto {

std::string hex_lower(ByteView data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace quorl::crypto
