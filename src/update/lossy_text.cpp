/*
 * Turns arbitrary bytes into valid UTF-8 and splits such text at Unicode white space. Both
 * functions walk the input with sequence_at, which decodes one sequence and reports either its
 * length or how many bytes of a broken one to skip. utf8_lossy copies good sequences and emits one
 * U+FFFD for each broken prefix, while split_unicode_space cuts only at decoded white-space code
 * points.
 */
#include "update/lossy_text.h"

#include <cstdint>

namespace quorl::update {
namespace {

// The UTF-8 encoding of U+FFFD.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The length of the well-formed sequence at s[i] (1 to 4), or the negated length of the maximal
// prefix of one that is not (at least 1 byte is consumed).
int sequence_at(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len;
    // E0 and F0 raise the floor of the second byte to exclude overlong forms, ED lowers its
    // ceiling to exclude surrogates, and F4 lowers it so no code point exceeds U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // The bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence, so exactly one byte is
        // consumed.
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) return -k;
        const auto b = static_cast<unsigned char>(s[i + k]);
        // E0 80 80 gives three replacements: 80 is below A0, so -1 consumes only E0, and each lone
        // 80 is then rejected on its own.
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -k;
        cp = (cp << 6) | (b & 0x3F);
    }
    return len;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const int n = sequence_at(bytes, i, cp);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(replacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        char32_t cp;
        const int n = sequence_at(text, i, cp);
        const std::size_t len = static_cast<std::size_t>(n > 0 ? n : -n);
        // A broken sequence never counts as white space, so it stays inside a piece.
        if (n > 0 && is_white_space(cp)) {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + len;
        }
        i += len;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace quorl::update
