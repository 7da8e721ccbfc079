/*
 * Builds source ids of the form kind, colon, decimal handle, and parses them back. Parsing splits
 * at the first colon, keeps the kind text as it is, accepts one '+' before the digits and rejects
 * anything else that is not a digit.
 */
#include "share/source_id.h"

#include <limits>

namespace quorl::share {

std::string monitor_source_id(std::uint64_t handle) { return "m:" + std::to_string(handle); }
std::string window_source_id(std::uint64_t handle) { return "w:" + std::to_string(handle); }

std::optional<SourceId> parse_source_id(std::string_view id) {
    auto colon = id.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = id.substr(colon + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // n * 10 + d fits only while n <= (max - d) / 10, so an id one above the uint64 maximum
        // gets nothing instead of wrapping.
        if (n > (max - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return SourceId{id.substr(0, colon), n};
}

}  // namespace quorl::share
