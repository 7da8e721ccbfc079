// SHA-256 digests.
#pragma once

#include <array>
#include <cstdint>

#include "platform/crypto/bytes.h"

namespace quorl::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

}  // namespace quorl::crypto
