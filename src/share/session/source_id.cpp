/*
 * Makes source ids from handles and splits them back into kind and handle.
 */
#include "share/session/source_id.h"

#include "core/text.h"

namespace quorl::share {

std::string monitor_source_id(std::uint64_t handle) { return "m:" + std::to_string(handle); }
std::string window_source_id(std::uint64_t handle) { return "w:" + std::to_string(handle); }

std::optional<SourceId> parse_source_id(std::string_view id) {
    auto colon = id.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto n = parse_u64(id.substr(colon + 1));
    if (!n) return std::nullopt;
    // The kind is a view into `id`, so it must not outlive the caller's string.
    return SourceId{id.substr(0, colon), *n};
}

}  // namespace quorl::share
