// Byte sequences as the crypto and TLS layers pass them around.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorl {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, without copying.
inline ByteView as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A text holding exactly these bytes.
inline std::string_view as_text(ByteView b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace quorl
