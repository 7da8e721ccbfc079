// Unicode case mapping of UTF-8 texts: the full mappings (one character may become several) and
// the word-final form of capital sigma, as the usual string libraries do it without a locale.
#pragma once

#include <string>
#include <string_view>

namespace quorl::games {

// The lower-case form of a UTF-8 text. Bytes that are not well-formed UTF-8 pass unchanged.
std::string unicode_lower(std::string_view text);

// The upper-case form of one character (may be several characters, e.g. "ß" gives "SS").
std::string unicode_upper_char(char32_t c);

// Decodes the UTF-8 character at text[i]; on success sets `len` to its byte length. A malformed
// byte decodes as itself with len 1 and returns false.
bool decode_utf8_at(std::string_view text, std::size_t i, char32_t& c, std::size_t& len);

void append_utf8(std::string& out, char32_t c);

}  // namespace quorl::games
