// Source ids: "m:" or "w:" and the decimal value of the native monitor or window handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::share {

std::string monitor_source_id(std::uint64_t handle);
std::string window_source_id(std::uint64_t handle);

struct SourceId {
    std::string_view kind;  // the text before the first ':' ("m" for a monitor)
    std::uint64_t handle = 0;
};

// Splits an id at its first ':'. The rest must be an unsigned decimal number that fits 64 bits;
// a leading '+' is accepted, a '-' is not. Nothing when the id has no ':' or no such number.
std::optional<SourceId> parse_source_id(std::string_view id);

}  // namespace quorl::share
