/*
 * Splits version texts at dots into numbers and compares the two lists lexicographically.
 */
#include "connect/update/version.h"

#include <algorithm>

#include "core/text.h"

namespace quorl::update {

std::vector<std::uint64_t> version_parts(std::string_view version) {
    std::vector<std::uint64_t> parts;
    while (true) {
        const auto dot = version.find('.');
        // Example: "1..x" gives 1, 0, 0, and an empty text gives a single 0.
        parts.push_back(parse_u64(version.substr(0, dot), 10).value_or(0));
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return parts;
}

bool is_newer_version(std::string_view offered, std::string_view running) {
    const auto a = version_parts(offered);
    const auto b = version_parts(running);
    // The arguments are swapped, so the result is true when running sorts before offered. Example:
    // offered "0.16.0" against running "0.16" is newer.
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

}  // namespace quorl::update
