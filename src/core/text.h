// Small text helpers shared by the parsers: Unicode white space, UTF-8 validity, numbers, ASCII
// case, environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8 text: each maximal invalid subsequence (the longest start of a character
// that cannot be completed, or else one byte) becomes one U+FFFD, as the usual decoders do.
std::string utf8_lossy(std::string_view s);

// Removes, from both ends, every character with the Unicode White_Space property (U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode_space(std::string_view s);

// The pieces of text between runs of White_Space characters (no empty pieces); invalid bytes
// belong to the pieces.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// The variable's value when it is set and valid Unicode text (the empty value included).
std::optional<std::string> env_text(const char* name);

// True when the variable exists, whatever its value (the empty value included).
bool env_is_set(const char* name);

// The value of a hexadecimal digit (either letter case); -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An optional leading '+', then one or more digits of the base (10 or 16, either letter case),
// the value fitting in 64 bits unsigned; anything else (blanks and '-' included) is no number.
std::optional<std::uint64_t> parse_u64(std::string_view text, unsigned base = 10);

// A port as addresses and the environment write it: parse_u64's decimal form, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// A-Z as a-z; every other byte (those of UTF-8 characters included) as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);

// True when the texts are the same once A-Z are taken as a-z (protocol names, file suffixes).
bool ascii_iequals(std::string_view a, std::string_view b);

// The parts one after another, `separator` between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace quorl
