// Ed25519 signature checks (RFC 8032).
#pragma once

#include "platform/crypto/bytes.h"

namespace quorl::crypto {

// True when `signature` (64 bytes) is a valid Ed25519 signature of `message` under
// `public_key` (32 bytes). Keys or signatures of any other length are simply not valid.
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace quorl::crypto
