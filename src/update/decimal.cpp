/*
 * parse_u64 drops one leading '+', rejects empty text, and accumulates digit by digit. Overflow is
 * checked before each multiply-add.
 */
#include "update/decimal.h"

#include <limits>

namespace quorl::update {

std::optional<std::uint64_t> parse_u64(std::string_view text, unsigned base) {
    // Only one '+' is dropped: "+" alone becomes empty and fails, "++1" fails on the second '+',
    // and '-' or white space is never a digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        // Rejects a decimal digit that is not below the base, such as '9' in base 8.
        if (digit >= base) return std::nullopt;
        // The check is value * base + digit <= max, rearranged so nothing overflows. In base 10,
        // "18446744073709551615" passes because 1844674407370955161 is not above (max - 5) / 10 =
        // 1844674407370955161. A final '6' fails because the limit becomes 1844674407370955160.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

}  // namespace quorl::update
