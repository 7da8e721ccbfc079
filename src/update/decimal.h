// Unsigned 64-bit numbers written in text, as HTTP heads and version texts carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorl::update {

// An optional leading '+', then one or more digits of the base (10 or 16, either letter case),
// the value fitting in 64 bits unsigned; anything else is no number.
std::optional<std::uint64_t> parse_u64(std::string_view text, unsigned base);

}  // namespace quorl::update
