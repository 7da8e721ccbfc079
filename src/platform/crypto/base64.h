// Standard Base64 (alphabet A-Z a-z 0-9 + /, '=' padding), strict in both directions.
#pragma once

#include <optional>
#include <string>

#include "platform/crypto/bytes.h"

namespace quorl::crypto {

std::string base64_encode(ByteView data);

// The decoded bytes, or nothing when the text is not canonical padded standard Base64: a length
// that is not a multiple of 4, a character outside the alphabet (white space included), padding
// anywhere but at the end or more than two '=', or non-zero bits left over in the last symbol.
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace quorl::crypto
