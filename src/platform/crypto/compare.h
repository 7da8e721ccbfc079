// Comparison of secrets whose time does not depend on where they differ.
#pragma once

#include "platform/crypto/bytes.h"

namespace quorl::crypto {

// True when both hold the same bytes. For equal sizes the time taken does not depend on the
// contents; different sizes answer false at once (a secret's size is no secret).
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace quorl::crypto
