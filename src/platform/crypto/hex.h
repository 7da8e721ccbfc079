// Hexadecimal text of bytes.
#pragma once

#include <string>

#include "platform/crypto/bytes.h"

namespace quorl::crypto {

// Two lower-case hexadecimal digits per byte.
std::string hex_lower(ByteView data);

}  // namespace quorl::crypto
