// The system's cryptographic random source.
#pragma once

#include <cstddef>

#include "core/result.h"
#include "platform/crypto/bytes.h"

namespace quorl::crypto {

// `count` bytes from the cryptographically secure generator, or OpenSSL's reason when the
// generator could not be seeded.
Result<Bytes> random_bytes(std::size_t count);

}  // namespace quorl::crypto
